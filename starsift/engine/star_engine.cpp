/*
 * Runs the per-frame star pipeline and owns every image it uses. ProcessFrame checks the buffers
 * and borrows the caller's input and output. It turns the input into the gray frame, finds and
 * optionally fits the star, cuts it into the current ring slot, stacks the slots and draws the
 * results into the output. State carried between frames is the lock position and hold in
 * parameters_, the ring position, slotWritten_, measurement_, the fit's expected sigma and the
 * open occultation log. Images must be allocated for the frame size by ResizeAll before
 * CheckBuffers accepts frames.
 */
#include "star_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "background_stats.h"
#include "hot_pixel_map.h"
#include "matched_search.h"
#include "mode_flags.h"
#include "pixel_conversion.h"
#include "star_cutout.h"
#include "star_fit.h"
#include "star_search.h"

namespace starsift {
namespace {

// Gaussian FWHM over sigma, 2√(2 ln 2); a fitted sigma of 1.5 pixels gives a FWHM of about 3.53.
constexpr float kSigmaToFwhm = 2.35482f;

bool Has(uint32_t flags, uint32_t bit) {
    return (flags & bit) != 0;
}

}  // namespace

// random_ is seeded from environment_ after it has been moved in, which works because environment_
// is declared first. graySource_ has no memory yet, so ResizeAll allocates at the default size
// even though that size is unchanged.
StarEngine::StarEngine(EngineEnvironment environment)
    : environment_(std::move(environment)), random_(environment_.randomSeed) {
    stack_.Allocate(kStackSide, kStackSide, PixelType::GrayFloat, true);
    ResizeAll(parameters_.width, parameters_.height);
    ApplySourceDescription();
    RecomputeDiffractionProfile();
}

void StarEngine::RecomputeDiffractionProfile() {
    diffractionProfile_ = ComputeDiffractionProfile(parameters_.fNumber, parameters_.obstruction,
                                                    parameters_.pixelSize, parameters_.wavelength);
}

StarEngine::~StarEngine() = default;

// Without a clock the time is 0, so the seeing step and every occultation row see the same
// instant.
uint32_t StarEngine::NowMilliseconds() const {
    return environment_.milliseconds ? environment_.milliseconds() : 0u;
}

// A refused format leaves inputFormat_ and the source description as they were.
bool StarEngine::SetInputFormat(PixelFormat format, bool invertedRows) {
    if (invertedRows) {
        trace_(" CCCL this is inverted");
        if (!Has(parameters_.modeFlags, ModeFlags::AllowUpsideDown)) {
            trace_(" CCCL this is inverted and we expect a better one, so skipping");
            return false;
        }
    }
    inputFormat_ = format;
    trace_("%s", DescribeSource(format).traceText);
    ApplySourceDescription();
    return true;
}

// Allocate re-describes the source for the format's pixel type and packing. The pointer saved
// before the call is then restored and the image marked borrowed, because the pixels belong to the
// caller's frame.
void StarEngine::ApplySourceDescription() {
    const SourceDescription description = DescribeSource(inputFormat_);
    uint8_t* borrowedData = source_.data;
    source_.Allocate(parameters_.width, parameters_.height, description.pixelType, false);
    source_.ApplyPacking(description.packing);
    source_.data = borrowedData;
    source_.borrowed = true;
}

// Marking every slot unwritten tells the stacker that no slot holds a frame yet.
void StarEngine::ResetRing() {
    ringPosition_ = 0;
    slotWritten_.fill(false);
}

// Sizes are checked as absolute values, so a height of -480 means 480. The check comes before
// anything is released, so a refused size keeps the old images. Releasing graySource_ defeats
// ResizeAll's same-size shortcut, so everything is allocated again even at an unchanged size. Any
// allocation failure becomes E_OUTOFMEMORY.
HRESULT StarEngine::SetFrameSize(int width, int height) {
    const long long w = std::llabs(static_cast<long long>(width));
    const long long h = std::llabs(static_cast<long long>(height));
    if (w == 0 || h == 0 || w > kMaxFrameSide || h > kMaxFrameSide) {
        trace_("Frame size refused %lld %lld", w, h);
        return E_INVALIDARG;
    }
    for (CFrameImage& slot : starImages_) {
        slot.Release();
    }
    intImage_.Release();
    graySource_.Release();
    simulatedStar_.ReleaseNoise();
    const int rc = ResizeAll(static_cast<int>(w), static_cast<int>(h));
    ResetRing();
    return rc == 0 ? S_OK : E_OUTOFMEMORY;
}

// parameters_ takes the new size before any allocation, so after a failure the engine holds the
// new size. CheckBuffers then refuses frames only if the gray image, the stack or a slot lacks
// memory. Every allocation is still tried after a failure; note keeps only the first nonzero code.
int StarEngine::ResizeAll(int width, int height) {
    const long long absWidth = std::llabs(static_cast<long long>(width));
    const long long absHeight = std::llabs(static_cast<long long>(height));
    trace_("Allocate space %d %d %d %d", parameters_.width, parameters_.height, width, height);
    if (absWidth == 0 || absHeight == 0 || absWidth > kMaxFrameSide || absHeight > kMaxFrameSide) {
        trace_("Frame size refused %lld %lld", absWidth, absHeight);
        return kAllocateTooLarge;
    }
    const int w = static_cast<int>(absWidth);
    const int h = static_cast<int>(absHeight);
    // With the same size and an allocated gray image nothing is reallocated; the hot pixel map and
    // the star slots are kept.
    if (w == parameters_.width && h == parameters_.height && graySource_.HasBlock()) {
        trace_("Allocation not needed - same size %d %d", w, h);
        return 0;
    }
    trace_("Allocation needed: current %d %d new %d %d", parameters_.width, parameters_.height, w,
           h);
    parameters_.width = w;
    parameters_.height = h;
    // The matched search reserves for the frame width.
    matchedSearch_.Reserve(w);
    trace_("allocating space In, Out:  %d x %d ; %d x %d", w, h, w, h);

    int firstFailure = 0;
    const auto note = [&firstFailure](int rc) {
        if (rc != 0 && firstFailure == 0) {
            firstFailure = rc;
        }
    };
    for (size_t i = 0; i < starImages_.size(); ++i) {
        starImages_[i].Release();
        const int rc = starImages_[i].Allocate(kStackSide, kStackSide, PixelType::GrayInt, true);
        if (rc != 0) {
            trace_("Allocate all images failed for starimages[%d] with rc %d", static_cast<int>(i),
                   rc);
        }
        note(rc);
    }
    ResetRing();
    trace_("allocated star images");

    // Source and destination are marked borrowed; ProcessFrame points them at the caller's buffers
    // for each frame.
    source_.Allocate(w, h, PixelType::Rgb32, false);
    source_.borrowed = true;
    dest_.Allocate(w, h, PixelType::Rgb32, false);
    dest_.borrowed = true;
    trace_("allocated source and dest images");

    const SimulatedStar::AllocationResult simulated = simulatedStar_.Allocate();
    if (simulated.simstar != 0) {
        trace_("Allocate all images failed for simstar with rc %d", simulated.simstar);
    }
    if (simulated.simstarOffset != 0) {
        trace_("Allocate all images failed for simstaroffset with rc %d", simulated.simstarOffset);
    }
    if (simulated.simstarBinned != 0) {
        trace_("Allocate all images failed for simstarbinned with rc %d", simulated.simstarBinned);
    }
    note(simulated.simstar);
    note(simulated.simstarOffset);
    note(simulated.simstarBinned);
    trace_("allocated additional stars");

    int rc = intImage_.Allocate(w, h, PixelType::GrayFloat, true);
    if (rc != 0) {
        trace_("Allocate Int image failed at with rc %d", rc);
    }
    note(rc);
    rc = graySource_.Allocate(w, h, PixelType::GrayByte, true);
    if (rc != 0) {
        trace_("Allocate GraySource image failed at with rc %d", rc);
    }
    note(rc);
    trace_("freed gray");
    // A failed hot pixel map counts as kAllocateFailed, but the sequence goes on.
    if (!graySource_.CreateHotPixelMap()) {
        trace_("Allocate GraySource hot pixels failed");
        note(kAllocateFailed);
    }
    trace_("allocated hot");
    // The count starts from zero before the file is read for the new size.
    graySource_.hotPixelCount = 0;
    trace_("loading hot pixels");
    LoadHot(graySource_, HotFolder(environment_.documentsFolder, false), trace_);
    trace_("loaded hot");
    // The noise image is dropped so that the next simulated frame builds it at the new size.
    simulatedStar_.ReleaseNoise();
    trace_("freed background noise");
    // The sequence above described the source as 32-bit pixels; the input format still holds.
    ApplySourceDescription();
    return firstFailure;
}

// The hold makes MeasureStack stack only holdCount slots, one more after each frame in FollowLock.
// With nFrames 4 the first frame afterwards stacks 0 slots and the next ones 1, 2 and 3. Once
// holdCount reaches 4 the hold ends and the full depth is used. During the hold the lock position
// is not moved.
void StarEngine::SetLockPosition(int x, int y) {
    parameters_.lockX = x;
    parameters_.lockY = y;
    parameters_.holdStack = true;
    parameters_.holdCount = 0;
}

// The map is created if missing and detection runs on the current gray frame, so the result
// depends on the last processed frame.
int StarEngine::FindHotPixels(float nsigma) {
    if (!graySource_.HasHotPixelMap()) {
        graySource_.CreateHotPixelMap();
    }
    const int count = FindHot(graySource_, nsigma);
    trace_("Found %d hot pixels with nsigma %f", count, static_cast<double>(nsigma));
    SaveHot(graySource_, HotFolder(environment_.documentsFolder, true), trace_);
    measurement_.hotPixelCount = graySource_.hotPixelCount;
    return graySource_.hotPixelCount;
}

// measurement_ takes the new count at once rather than at the next frame.
int StarEngine::LoadHotPixels() {
    LoadHot(graySource_, HotFolder(environment_.documentsFolder, false), trace_);
    measurement_.hotPixelCount = graySource_.hotPixelCount;
    return graySource_.hotPixelCount;
}

// Only the gray image, the stack and every ring slot are required; the other images may lack
// memory and frames still run.
bool StarEngine::ImagesReady() const {
    if (!graySource_.HasBlock() || !stack_.HasBlock()) {
        return false;
    }
    return std::all_of(starImages_.begin(), starImages_.end(),
                       [](const CFrameImage& slot) { return slot.HasBlock(); });
}

// Checks run in order: output size, frame size, input size, memory. The output needs 4 bytes per
// pixel, so 640 x 480 needs 1,228,800 bytes. A required input size of 0 is refused like a buffer
// that is too small.
HRESULT StarEngine::CheckBuffers(const InputFrame& input, const OutputFrame& output) {
    const int width = parameters_.width;
    const int height = parameters_.height;
    const size_t needed = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    if (output.size < needed) {
        trace_("Destination buffer too small:  Need %zu, have %zu\n", needed, output.size);
        return E_INVALIDARG;
    }
    if (input.width != width || input.height != height) {
        trace_("Source frame size %d x %d differs from %d x %d\n", input.width, input.height, width,
               height);
        return E_INVALIDARG;
    }
    const size_t required = RequiredInputBytes(input.format, width, height, input.stride);
    if (required == 0 || input.size < required) {
        trace_("Source buffer too small:  Need %zu, have %zu\n", required, input.size);
        return E_INVALIDARG;
    }
    if (!ImagesReady()) {
        trace_("Images without memory, frame skipped\n");
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT StarEngine::ProcessFrame(const InputFrame& input, OutputFrame& output) {
    if (input.data == nullptr || output.data == nullptr) {
        trace_("Source or dest buffer is null\n");
        return E_POINTER;
    }
    if (firstFrame_) {
        trace_("First copy width %d height %d", parameters_.width, parameters_.height);
    }
    const HRESULT check = CheckBuffers(input, output);
    if (check != S_OK) {
        return check;
    }
    // A frame of another format switches the source description without the bottom-up check of
    // SetInputFormat.
    if (input.format != inputFormat_) {
        inputFormat_ = input.format;
        ApplySourceDescription();
    }

    source_.Borrow(const_cast<uint8_t*>(input.data));
    dest_.Borrow(output.data);
    ConvertToGray(source_, input.stride, graySource_);
    PrepareGray();

    const uint32_t flags = parameters_.modeFlags;
    const bool lockStar = Has(flags, ModeFlags::LockStar);
    // slotIndex stays fixed for the whole frame; the ring advances only near the end.
    const int slotIndex = std::clamp(ringPosition_, 0, kMaxStackDepth - 1);
    CFrameImage& slot = starImages_[static_cast<size_t>(slotIndex)];

    // The simulated frame replaces the gray content after PrepareGray, so flipping, hot pixel
    // removal and the negative do not apply to it. A failed simulation leaves the camera frame in
    // place.
    if (Has(flags, ModeFlags::Simulate) &&
        !simulatedStar_.SimulateFrame(graySource_, parameters_, random_)) {
        trace_("simulation skipped: no memory for its images");
    }

    // next starts as a copy of the last measurement, so fields this frame does not set carry over,
    // as does the seeing passed into Step.
    FrameMeasurement next = measurement_;
    DetectStar(lockStar);
    next.frameCounter = ++frameCounter_;

    trace_("findstar region");
    // The centroid box side depends on the stack mode. frameFitFwhm_ is then cleared so that a
    // frame without a converged fit reports 0.
    RegionCentroid(graySource_, CentroidBoxSide(StackModeOf(flags)));
    frameFitFwhm_ = 0.0f;
    if (FitModeOf(flags)) {
        FitStarPosition();
    }
    RecordFrameStar(next);
    // The cut-out comes after the fit, so the slot is centred on the fitted position when a fit
    // converged.
    CutOut(graySource_, slot);
    slotWritten_[static_cast<size_t>(slotIndex)] = true;
    trace_("imagerfx,y %f %f sig %f", static_cast<double>(slot.star.x),
           static_cast<double>(slot.star.y), static_cast<double>(slot.star.value));

    // The stack includes the slot just written.
    const float profileFwhm = MeasureStack(next);
    if (Has(flags, ModeFlags::CalcSeeing)) {
        trace_("get calc seeing");
        next.seeing =
            seeing_.Step(slot, NowMilliseconds() / 1000.0, parameters_.starThresh, next.seeing);
    } else {
        next.seeing = 0.0f;
    }

    trace_("find coma");
    renderer_.FindComa(stack_);
    trace_("copy");
    ConvertGrayToRgb32(graySource_, dest_);
    // The output rows stay in the gray image's top-down order: the picture, its coordinates
    // and every overlay keep the orientation the camera delivered. This is the one place the
    // output row order is decided.
    trace_("invert");
    next.x = stack_.star.x;
    next.y = stack_.star.y;
    // Profile widths are in stack pixels, 5 per camera pixel, so a profile FWHM of 15 gives 3
    // camera pixels.
    next.fwhm = profileFwhm / 5.0f;
    next.bkgnd = stack_.bkgMean;
    next.intens = stack_.peak;
    next.hotPixelCount = graySource_.hotPixelCount;
    trace_("drawstar");
    renderer_.DrawLiveView(dest_, MakeRenderInputs(next, slotIndex));
    if (!Has(flags, ModeFlags::CleanView)) {
        renderer_.DrawZoomAndPlots(dest_, MakeRenderInputs(next, slotIndex));
    }

    // The ring wraps at the current depth: with nFrames 3 the slots go 0, 1, 2, 0.
    ringPosition_ = (ringPosition_ + 1) % StackDepth();
    measurement_ = next;
    // FollowLock reads this frame's stack position after measurement_ is stored.
    FollowLock(next);
    trace_("imageptr lockframecount rollavg mx,y %d %d %d %f %f", ringPosition_,
           parameters_.holdCount, StackDepth(), static_cast<double>(next.x),
           static_cast<double>(next.y));
    WriteOccultationLog(next);

    // Clearing the request and the DumpImage flag first makes each request write one set of files.
    // They are written before the coma marker is drawn, so the dumped output lacks it.
    if (parameters_.dumpRequest) {
        parameters_.dumpRequest = false;
        parameters_.modeFlags &= ~ModeFlags::DumpImage;
        imageDump_.WriteImageFiles(MakeRenderInputs(next, slotIndex), dest_,
                                   environment_.outputDirectory, static_cast<int>(stack_.bkgMean),
                                   trace_);
    }
    const int stackMode = StackModeOf(flags);
    // The coma marker is drawn only when none of these four flags is set and the stack mode is 1
    // or 2.
    if (!Has(flags, ModeFlags::CleanView | ModeFlags::GuideView | ModeFlags::SeeingView |
                        ModeFlags::Simulate) &&
        (stackMode == 1 || stackMode == 2)) {
        renderer_.DrawComaMarker(dest_, MakeRenderInputs(next, slotIndex));
    }
    trace_("finale");
    firstFrame_ = false;
    // The borrowed pointers are dropped so that no caller buffer is kept past the call.
    source_.data = nullptr;
    dest_.data = nullptr;
    // The property copy decides the frame's result: a bad flag answer returns E_UNEXPECTED after
    // the output was already drawn.
    return CopySampleProperties(input.properties, output.properties);
}

// Rows are flipped when exactly one of AllowUpsideDown and UpsideDown is set; both set cancel out.
// Hot pixels are removed before the image is inverted.
void StarEngine::PrepareGray() {
    const uint32_t flags = parameters_.modeFlags;
    trace_("about to do invert");
    if (Has(flags, ModeFlags::AllowUpsideDown) != Has(flags, ModeFlags::UpsideDown)) {
        graySource_.FlipRows();
    }
    trace_("did invert");
    trace_("about to kill hot");
    if (Has(flags, ModeFlags::KillHotPixels) && graySource_.hotPixelCount > 0) {
        KillHot(graySource_);
    }
    trace_("killed hot");
    if (Has(flags, ModeFlags::NegativeImage)) {
        InvertGray(graySource_);
    }
}

// Background statistics and the threshold come first, because the searches after them use them. A
// lock searches within lockRadius of the lock position; otherwise the whole frame is searched. In
// fit mode the box search of side MatchedBoxSide(expectedSigma_) is used. Its result goes into
// detection_, which is refreshed only in fit mode, the same condition under which FitStarPosition
// reads it.
void StarEngine::DetectStar(bool lockStar) {
    trace_("check firsttime");
    BorderStats(graySource_);
    SetThreshold(graySource_, parameters_.starThresh);
    trace_("origrx,y %f %f lockstar %d", static_cast<double>(graySource_.star.x),
           static_cast<double>(graySource_.star.y), lockStar ? 1 : 0);
    trace_("check lockstar");
    const bool matched = FitModeOf(parameters_.modeFlags);
    const int side = MatchedBoxSide(expectedSigma_);
    if (lockStar) {
        if (matched) {
            matchedSearch_.FindLockedStar(graySource_, parameters_.lockX, parameters_.lockY,
                                          parameters_.lockRadius, side);
        } else {
            FindLockedStar(graySource_, parameters_.lockX, parameters_.lockY,
                           parameters_.lockRadius);
        }
        trace_("lockx,y, rad %d %d %d", parameters_.lockX, parameters_.lockY,
               parameters_.lockRadius);
    } else if (matched) {
        matchedSearch_.FindStar(graySource_, parameters_.starThresh, side);
    } else {
        FindStar(graySource_);
    }
    if (matched) {
        // The lock search takes the best box in its circle however faint; the fit only
        // follows a box whose light stands out of the noise as the free search demands.
        const double limit = graySource_.bkgMean + (parameters_.starThresh / 4.0) *
                                                       static_cast<double>(graySource_.bkgSd) /
                                                       side;
        detection_ =
            Detection{graySource_.star.x, graySource_.star.y, graySource_.star.value > limit};
    }
    // The threshold is set again after LocalStats, so it is computed from the image as LocalStats
    // leaves it.
    LocalStats(graySource_, kCutOutSize);
    SetThreshold(graySource_, parameters_.starThresh);
}

// Runs only in fit mode, after DetectStar refreshed detection_ for this frame.
void StarEngine::FitStarPosition() {
    StarRecord& star = graySource_.star;
    if (!detection_.significant) {
        // Thresholded pixels around an old position are noise, not a star.
        star.Set(-1.0f, -1.0f, 0.0f);
        star.signalPixels = 0;
        star.found = false;
        return;
    }
    // The centroid over the large box drifts towards noise pixels on faint stars; the box
    // search's position is then the better start.
    const float reach = 2.0f;
    // The centroid seeds the fit only when it found a star within 2 pixels of the box position on
    // both axes. A centroid at (101.5, 50.2) and a box at (100, 50) differ by 1.5 and 0.2, so the
    // centroid is used; a centroid at (103, 50) gives way to the box position.
    const bool centroidNear = star.found && std::abs(star.x - detection_.x) <= reach &&
                              std::abs(star.y - detection_.y) <= reach;
    const float seedX = centroidNear ? star.x : detection_.x;
    const float seedY = centroidNear ? star.y : detection_.y;
    const StarFitResult fit = FitGaussianStar(graySource_, seedX, seedY, expectedSigma_);
    lastFitOutcome_ = fit.outcome;
    // On failure the centroid position stays, frameFitFwhm_ stays 0 and expectedSigma_ is not
    // updated.
    if (fit.outcome != FitOutcome::Converged) {
        trace_("fit fell back to the centroid: %d", static_cast<int>(fit.outcome));
        return;
    }
    // signalPixels is saved around Set and put back, so the count survives the new position.
    const int pixels = star.signalPixels;
    star.Set(static_cast<float>(fit.star.x), static_cast<float>(fit.star.y),
             static_cast<float>(fit.star.flux));
    star.signalPixels = pixels;
    star.found = true;
    frameFitFwhm_ = kSigmaToFwhm * static_cast<float>(fit.star.sigma);
    // expectedSigma_ moves a fifth of the way towards each converged sigma, within 0.7 to 3: from
    // 1.5 with a fit of 2.5 it becomes 1.2 + 0.5 = 1.7.
    expectedSigma_ =
        std::clamp(0.8f * expectedSigma_ + 0.2f * static_cast<float>(fit.star.sigma), 0.7f, 3.0f);
}

// A frame without a found star reports -1, -1 and zero flux and width rather than stale values.
void StarEngine::RecordFrameStar(FrameMeasurement& next) const {
    const StarRecord& star = graySource_.star;
    next.frameFound = star.found ? 1 : 0;
    next.frameX = star.found ? star.x : -1.0f;
    next.frameY = star.found ? star.y : -1.0f;
    next.frameFlux = star.found ? star.value : 0.0f;
    next.frameFwhm = star.found ? frameFitFwhm_ : 0.0f;
}

// At least 1, so the ring modulo in ProcessFrame never divides by zero, and at most the number of
// slots.
int StarEngine::StackDepth() const {
    return std::clamp(parameters_.nFrames, 1, kMaxStackDepth);
}

float StarEngine::MeasureStack(FrameMeasurement& next) {
    trace_("do log avg");
    // During a hold only holdCount slots are stacked, starting at 0 right after SetLockPosition.
    const int n =
        parameters_.holdStack ? std::clamp(parameters_.holdCount, 0, kMaxStackDepth) : StackDepth();
    const StackSummary summary = stacker_.Stack(
        starImages_, slotWritten_, n, parameters_.acceptFraction, parameters_.modeFlags, stack_);
    trace_("ngood dith gam sig nact %d %d %d %f %d", summary.accepted,
           (parameters_.modeFlags & ModeFlags::Drizzle) != 0 ? 1 : 0,
           GammaOf(parameters_.modeFlags), static_cast<double>(summary.cut), n);
    trace_("nstars log avg %d finalsigma %f x, y %f %f", summary.accepted,
           static_cast<double>(stack_.bkgSd), static_cast<double>(stack_.star.x),
           static_cast<double>(stack_.star.y));

    StackStats(stack_, parameters_.starThresh);
    next.backgroundSd = stack_.bkgSd;
    trace_("did boundary stats");
    next.saturated = stack_.star.saturated ? 1 : 0;

    trace_("found fwhm");
    float background = 0.0f;
    const float profileFwhm = ProfileFwhm(stack_, rings_, background, false, stackProfile_);
    const int radius = ExtentRadius(stack_, 2);
    // The stack position is saved before GaussFwhm, which can move stack_.star, so that fit mode
    // can restore it.
    const float fittedX = stack_.star.x;
    const float fittedY = stack_.star.y;
    next.gaussFwhm =
        GaussFwhm(stack_, radius, kMagnification, summary.alignmentX, summary.alignmentY);
    if (FitModeOf(parameters_.modeFlags)) {
        // A moment centroid over the stack would put back the noise the fits kept out.
        stack_.star.x = fittedX;
        stack_.star.y = fittedY;
    }
    next.totIntens = stack_.star.value;
    next.snr = stack_.star.snr;
    next.nSignalPixels = stack_.star.signalPixels;
    return profileFwhm;
}

// During a hold the lock stays where SetLockPosition put it, and the hold ends once holdCount
// reaches the depth. Otherwise the lock follows each found stack star, truncated to whole pixels;
// an x of -1 means none, and the lock is left as it is.
void StarEngine::FollowLock(const FrameMeasurement& next) {
    if (parameters_.holdStack) {
        parameters_.holdCount += 1;
        if (parameters_.holdCount >= StackDepth()) {
            parameters_.holdStack = false;
        }
        return;
    }
    if (next.x > -1.0f) {
        parameters_.lockX = static_cast<int>(next.x);
        parameters_.lockY = static_cast<int>(next.y);
    }
}

// Turning the flag off closes the log; the next logged frame opens a new one stamped with the
// current time.
void StarEngine::WriteOccultationLog(const FrameMeasurement& next) {
    if (!Has(parameters_.modeFlags, ModeFlags::OccultationLog)) {
        occultationLog_.Close();
        return;
    }
    if (!occultationLog_.IsOpen()) {
        occultationLog_.Open(parameters_.userName, parameters_.scopeDesc,
                             environment_.outputDirectory, std::time(nullptr));
    }
    OccultationRow row;
    row.milliseconds = NowMilliseconds();
    row.x = next.x;
    row.y = next.y;
    row.background = stack_.bkgMean;
    row.peak = stack_.peak;
    row.flux = next.totIntens;
    row.fwhm = next.fwhm;
    row.stackMode = StackModeOf(parameters_.modeFlags);
    occultationLog_.Append(row);
}

// |slotIndex| is the slot this frame was cut into: the ring position has moved on by the time
// the image files and the coma marker are drawn.
RenderInputs StarEngine::MakeRenderInputs(const FrameMeasurement& next, int slotIndex) const {
    return RenderInputs{
        parameters_,     graySource_, stack_,        starImages_[static_cast<size_t>(slotIndex)],
        seeing_.image(), next,        stackProfile_, diffractionProfile_,
        intImage_};
}

// Times are copied only when the input has them; otherwise the output keeps its own. Flags are
// copied in order, and an answer other than S_OK or S_FALSE stops with E_UNEXPECTED. By then
// earlier flags are already copied and actualDataLength is left unset.
HRESULT StarEngine::CopySampleProperties(const SampleProperties& in, SampleProperties& out) const {
    if (in.hasTime) {
        out.hasTime = true;
        out.timeStart = in.timeStart;
        out.timeStop = in.timeStop;
    }
    if (in.hasMediaTime) {
        out.hasMediaTime = true;
        out.mediaTimeStart = in.mediaTimeStart;
        out.mediaTimeStop = in.mediaTimeStop;
    }
    for (const auto& [from, to] :
         {std::pair{in.syncPoint, &out.syncPoint}, std::pair{in.preroll, &out.preroll},
          std::pair{in.discontinuity, &out.discontinuity}}) {
        if (from != S_OK && from != S_FALSE) {
            return E_UNEXPECTED;
        }
        *to = from;
    }
    // The output holds 32-bit pixels whatever the input format was, so its data length is the
    // output frame's, not the input's.
    out.actualDataLength =
        static_cast<int64_t>(parameters_.width) * static_cast<int64_t>(parameters_.height) * 4;
    return S_OK;
}

}  // namespace starsift
