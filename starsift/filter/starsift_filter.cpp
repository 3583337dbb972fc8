/*
 * Implements the IStarsift calls and frame processing by forwarding each one to a single
 * StarEngine, with every public method holding filterLock_ for its whole run. Setters write fields
 * of the engine's parameters, and the optics and wavelength setters also rebuild the diffraction
 * profile. Getters check their output pointers, then copy from the current measurement or
 * parameters. Frames enter through ProcessFrame, or through ProcessStreamFrame, which first
 * reallocates when the frame's size differs. Both end in RunFrame, and a resize is always followed
 * by SetInputFormat.
 */
#include "starsift/filter/starsift_filter.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "starsift/engine/frame_image.h"
#include "starsift/engine/mode_flags.h"
#include "starsift/imagefiles/fits_writer.h"

namespace starsift {
namespace {

// At most kMaxObserverTextLength characters; never reads past them, so an unterminated
// caller buffer of that size is safe too.
std::string ObserverText(const char* text) {
    // A null text clears the field to an empty string rather than failing the call.
    if (text == nullptr) {
        return {};
    }
    // strnlen stops at the first NUL or at kMaxObserverTextLength, whichever comes first, so a
    // longer text is cut to that length without an error.
    return std::string(text, strnlen(text, kMaxObserverTextLength));
}

// Maps the engine's resize code: 0 is success, kAllocateTooLarge becomes E_INVALIDARG, and any
// other nonzero code becomes E_OUTOFMEMORY.
HRESULT AllocationResult(int rc) {
    if (rc == 0) {
        return S_OK;
    }
    return rc == kAllocateTooLarge ? E_INVALIDARG : E_OUTOFMEMORY;
}

}  // namespace

StarsiftFilter::StarsiftFilter(EngineEnvironment environment) : engine_(std::move(environment)) {
    // Hands the image dump the CFITSIO-based WriteFitsImage, so dump requests can produce FITS
    // files.
    engine_.imageDump().SetFitsWriter(WriteFitsImage);
}

StarsiftFilter::~StarsiftFilter() = default;

HRESULT StarsiftFilter::GetContrastLevel(int8_t* level) {
    std::lock_guard lock(filterLock_);
    if (level == nullptr) {
        return E_POINTER;
    }
    *level = engine_.parameters().contrastLevel;
    return S_OK;
}

// changeTime is ignored; the new level is stored at once and used from the next frame run under
// the lock.
HRESULT StarsiftFilter::SetContrastLevel(int8_t level, uint32_t /*changeTime*/) {
    std::lock_guard lock(filterLock_);
    engine_.parameters().contrastLevel = level;
    return S_OK;
}

HRESULT StarsiftFilter::ResetContrastLevel() {
    std::lock_guard lock(filterLock_);
    engine_.parameters().contrastLevel = 0;
    return S_OK;
}

HRESULT StarsiftFilter::SetModeFlags(uint32_t flags) {
    std::lock_guard lock(filterLock_);
    EngineParameters& parameters = engine_.parameters();
    // DumpImage acts as a one-shot request: it only raises dumpRequest and is stripped from the
    // stored flags. GetModeFlags therefore does not echo it back, and a later call without the bit
    // leaves a pending dump in place.
    if ((flags & ModeFlags::DumpImage) != 0) {
        parameters.dumpRequest = true;
    }
    parameters.modeFlags = flags & ~ModeFlags::DumpImage;
    return S_OK;
}

HRESULT StarsiftFilter::GetModeFlags(uint32_t* flags) {
    std::lock_guard lock(filterLock_);
    if (flags == nullptr) {
        return E_POINTER;
    }
    *flags = engine_.parameters().modeFlags;
    return S_OK;
}

HRESULT StarsiftFilter::SetDisplayLow(int32_t level) {
    std::lock_guard lock(filterLock_);
    engine_.parameters().displayLow = level;
    return S_OK;
}

HRESULT StarsiftFilter::SetDisplayHigh(int32_t level) {
    std::lock_guard lock(filterLock_);
    engine_.parameters().displayHigh = level;
    return S_OK;
}

HRESULT StarsiftFilter::SetOptics(float fNumber, float obstruction, float pixelSizeMicrometres,
                                  float apertureMillimetres, float airyFwhmArcsec) {
    std::lock_guard lock(filterLock_);
    EngineParameters& parameters = engine_.parameters();
    parameters.fNumber = fNumber;
    parameters.obstruction = obstruction;
    parameters.pixelSize = pixelSizeMicrometres;
    parameters.aperture = apertureMillimetres;
    parameters.airyFwhm = airyFwhmArcsec;
    // The diffraction profile is derived from these optics, so it is rebuilt here under the same
    // lock, before any later frame can use stale values.
    engine_.RecomputeDiffractionProfile();
    return S_OK;
}

HRESULT StarsiftFilter::GetStar(float* x, float* y, float* background, float* fwhm,
                                float* intensity) {
    std::lock_guard lock(filterLock_);
    if (x == nullptr || y == nullptr || background == nullptr || fwhm == nullptr ||
        intensity == nullptr) {
        return E_POINTER;
    }
    const FrameMeasurement& m = engine_.measurement();
    *x = m.x;
    *y = m.y;
    *background = m.bkgnd;
    *fwhm = m.fwhm;
    *intensity = m.intens;
    return S_OK;
}

HRESULT StarsiftFilter::SetStacking(int32_t stackLength, float acceptFraction,
                                    int32_t starThreshold, float frameRate) {
    std::lock_guard lock(filterLock_);
    EngineParameters& parameters = engine_.parameters();
    // A stack length of 0 or below becomes 1, and one above kMaxStackDepth becomes kMaxStackDepth;
    // the other three values are stored without checks.
    parameters.nFrames = std::clamp(stackLength, 1, kMaxStackDepth);
    parameters.acceptFraction = acceptFraction;
    parameters.starThresh = starThreshold;
    parameters.frameRate = frameRate;
    return S_OK;
}

HRESULT StarsiftFilter::GetVersion(int32_t guard, int32_t* major, int32_t* minor, int32_t* build) {
    std::lock_guard lock(filterLock_);
    if (major == nullptr || minor == nullptr || build == nullptr) {
        return E_POINTER;
    }
    // A wrong guard still returns S_OK, but reports version 0.0.0.
    const bool match = guard == VersionMagic;
    *major = match ? kVersionMajor : 0;
    *minor = match ? kVersionMinor : 0;
    *build = match ? kVersionBuild : 0;
    return S_OK;
}

HRESULT StarsiftFilter::SetObserverTexts(const char* userName, const char* scopeDescription,
                                         const char* location) {
    std::lock_guard lock(filterLock_);
    EngineParameters& parameters = engine_.parameters();
    parameters.userName = ObserverText(userName);
    parameters.scopeDesc = ObserverText(scopeDescription);
    parameters.location = ObserverText(location);
    return S_OK;
}

HRESULT StarsiftFilter::SetFrameSize(int32_t width, int32_t height) {
    std::lock_guard lock(filterLock_);
    // The engine's HRESULT is passed through unchanged; during a stream, ProcessStreamFrame later
    // replaces this size with the size of the arriving frames.
    return engine_.SetFrameSize(width, height);
}

HRESULT StarsiftFilter::SetLockRadius(int32_t radius) {
    std::lock_guard lock(filterLock_);
    engine_.parameters().lockRadius = radius;
    return S_OK;
}

HRESULT StarsiftFilter::SetLockPosition(int32_t x, int32_t y) {
    std::lock_guard lock(filterLock_);
    // Unlike the lock radius, the position is handed to the engine rather than written into the
    // parameters.
    engine_.SetLockPosition(x, y);
    return S_OK;
}

HRESULT StarsiftFilter::SetGuideTarget(int32_t x, int32_t y) {
    std::lock_guard lock(filterLock_);
    engine_.parameters().guideTargetX = x;
    engine_.parameters().guideTargetY = y;
    return S_OK;
}

HRESULT StarsiftFilter::SetAxisAngles(float westRadians, float northRadians) {
    std::lock_guard lock(filterLock_);
    engine_.parameters().westAngle = westRadians;
    engine_.parameters().northAngle = northRadians;
    return S_OK;
}

HRESULT StarsiftFilter::GetStarQuality(float* seeing, float* totalIntensity, float* gaussFwhm,
                                       int32_t* saturated, float* signalToNoise,
                                       int32_t* signalPixels, float* backgroundDeviation) {
    std::lock_guard lock(filterLock_);
    if (seeing == nullptr || totalIntensity == nullptr || gaussFwhm == nullptr ||
        saturated == nullptr || signalToNoise == nullptr || signalPixels == nullptr ||
        backgroundDeviation == nullptr) {
        return E_POINTER;
    }
    const FrameMeasurement& m = engine_.measurement();
    *seeing = m.seeing;
    *totalIntensity = m.totIntens;
    *gaussFwhm = m.gaussFwhm;
    *saturated = m.saturated;
    *signalToNoise = m.snr;
    *signalPixels = m.nSignalPixels;
    *backgroundDeviation = m.backgroundSd;
    return S_OK;
}

HRESULT StarsiftFilter::GetLockPosition(int32_t* x, int32_t* y) {
    std::lock_guard lock(filterLock_);
    if (x == nullptr || y == nullptr) {
        return E_POINTER;
    }
    *x = engine_.parameters().lockX;
    *y = engine_.parameters().lockY;
    return S_OK;
}

// Takes the lock like every other operation: the image files read these values while a frame
// is processed.
HRESULT StarsiftFilter::SetSkyPosition(float raHours, float decDegrees) {
    std::lock_guard lock(filterLock_);
    engine_.parameters().raHours = raHours;
    engine_.parameters().decDegrees = decDegrees;
    return S_OK;
}

HRESULT StarsiftFilter::GetHotPixelCount(int32_t* count) {
    std::lock_guard lock(filterLock_);
    if (count == nullptr) {
        return E_POINTER;
    }
    *count = engine_.graySource().hotPixelCount;
    return S_OK;
}

HRESULT StarsiftFilter::FindHotPixels(float nsigma) {
    std::lock_guard lock(filterLock_);
    engine_.FindHotPixels(nsigma);
    return S_OK;
}

HRESULT StarsiftFilter::LoadHotPixels(int32_t* count) {
    std::lock_guard lock(filterLock_);
    if (count == nullptr) {
        return E_POINTER;
    }
    *count = engine_.LoadHotPixels();
    return S_OK;
}

HRESULT StarsiftFilter::GetFrameCounter(int32_t* count) {
    std::lock_guard lock(filterLock_);
    if (count == nullptr) {
        return E_POINTER;
    }
    *count = engine_.measurement().frameCounter;
    return S_OK;
}

HRESULT StarsiftFilter::SetWavelength(float micrometres) {
    std::lock_guard lock(filterLock_);
    engine_.parameters().wavelength = micrometres;
    // Wavelength feeds the diffraction profile just as the optics do, so it is recomputed here
    // too.
    engine_.RecomputeDiffractionProfile();
    return S_OK;
}

HRESULT StarsiftFilter::ConfigureInput(PixelFormat format, int width, int height) {
    std::lock_guard lock(filterLock_);
    // The resize result is held back until the format has been set again, so even a failed
    // allocation leaves the source described.
    const HRESULT hr = AdoptFrameSize(width, height);
    // The reallocation leaves the source description at its default: describe it again.
    engine_.SetInputFormat(format);
    return hr;
}

HRESULT StarsiftFilter::ProcessFrame(const InputFrame& input, OutputFrame& output,
                                     FrameMeasurement* published) {
    std::lock_guard lock(filterLock_);
    return RunFrame(input, output, published);
}

HRESULT StarsiftFilter::ProcessStreamFrame(const InputFrame& input, OutputFrame& output,
                                           FrameMeasurement* published) {
    std::lock_guard lock(filterLock_);
    const EngineParameters& parameters = engine_.parameters();
    // Example: a stream set up at 640 x 480 receives an 800 x 600 frame. The change is traced, the
    // images are reallocated to 800 x 600, the format is reapplied, and then the frame runs.
    if (input.width != parameters.width || input.height != parameters.height) {
        engine_.trace()("Frame size %d x %d replaces %d x %d", input.width, input.height,
                        parameters.width, parameters.height);
        const HRESULT hr = AdoptFrameSize(input.width, input.height);
        engine_.SetInputFormat(input.format);
        // On a failed reallocation the frame is not processed, and the allocation error is
        // returned after the format has been restored.
        if (hr != S_OK) {
            return hr;
        }
    }
    return RunFrame(input, output, published);
}

// A copy taken under the lock, so all the fields come from the same frame.
FrameMeasurement StarsiftFilter::Measurement() const {
    std::lock_guard lock(filterLock_);
    return engine_.measurement();
}

EngineParameters StarsiftFilter::Parameters() const {
    std::lock_guard lock(filterLock_);
    return engine_.parameters();
}

DiffractionProfile StarsiftFilter::Profile() const {
    std::lock_guard lock(filterLock_);
    return engine_.diffractionProfile();
}

bool StarsiftFilter::DumpRequestPending() const {
    std::lock_guard lock(filterLock_);
    return engine_.parameters().dumpRequest;
}

void StarsiftFilter::SetTraceSink(Trace::Sink sink) {
    std::lock_guard lock(filterLock_);
    engine_.trace().SetSink(std::move(sink));
}

// Called with filterLock_ already held; std::mutex is not recursive, so locking it again here
// would deadlock.
HRESULT StarsiftFilter::AdoptFrameSize(int width, int height) {
    return AllocationResult(engine_.ResizeAll(width, height));
}

// Also runs under the caller's lock. *published is written only on S_OK, so a failed frame leaves
// the caller's copy as it was.
HRESULT StarsiftFilter::RunFrame(const InputFrame& input, OutputFrame& output,
                                 FrameMeasurement* published) {
    const HRESULT hr = engine_.ProcessFrame(input, output);
    if (hr == S_OK && published != nullptr) {
        *published = engine_.measurement();
    }
    return hr;
}

}  // namespace starsift
