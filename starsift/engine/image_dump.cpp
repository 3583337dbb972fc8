/*
 * Builds and writes the files of one image dump, which are two drawing files, a FITS frame and a
 * semaphore that names the drawings. WriteImageFiles reads the clock once through Now and uses
 * that moment for every file name, caption and FITS date. It then saves the live-view drawing,
 * hands the FITS image to the host's writer and saves the star-panel drawing, writing the
 * semaphore last. The helpers in the unnamed namespace turn engine values into the bytes, pixel
 * heights and text those builders draw. Each step's outcome goes into one ImageDumpResult, which
 * is also kept as lastResult_.
 */
#include "image_dump.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <system_error>

#include "c_format.h"
#include "corvale_build_info.h"
#include "fits_header.h"
#include "mode_flags.h"
#include "output_name.h"

namespace starsift {
namespace {

// Version numbers from the build info, printed in the star-panel caption and in the FITS software
// card.
constexpr int kVersion[3] = {CORVALE_VERSION_MAJOR, CORVALE_VERSION_MINOR, CORVALE_VERSION_PATCH};
constexpr DrawingRgb kWhite{255, 255, 255};
constexpr DrawingRgb kBlack{0, 0, 0};
constexpr DrawingRgb kGray{160, 160, 160};
constexpr DrawingRgb kProfileBlue{0, 160, 192};
constexpr DrawingRgb kWarningRed{240, 0, 0};
// Star-panel layout: a 332 by 360 drawing with the raw slot at column 171 from row 0 and the stack
// or seeing image at the same column from row 180. Rows grow downward, so plots subtract heights
// from the baseline row 320.
constexpr int kPanelWidth = 332;
constexpr int kPanelHeight = 360;
constexpr int kPanelImageX = 171;
constexpr int kPanelStackY = 180;
constexpr int kPlotX = 5;
constexpr int kPlotBase = 320;
// Each profile point is drawn 2 pixels wide, so 60 points end at column 125, where the horizontal
// axis drawn in BuildStarPanelDrawing stops.
constexpr int kProfilePoints = 60;
constexpr double kDegreesPerRadian = 57.29577951308232;

// True when any bit of |bit| is set, so a combined mask such as Integrate | LockStack60 means
// either flag.
bool Has(uint32_t flags, uint32_t bit) {
    return (flags & bit) != 0;
}

uint8_t GrayByte(float value) {
    // The negated test also catches NaN, which compares false with everything, so NaN maps to 0
    // like negative values do.
    if (!(value > 0.0f)) {
        return 0;
    }
    // Values in between are truncated rather than rounded, for example 12.9 gives 12.
    return value >= 255.0f ? 255 : static_cast<uint8_t>(value);
}

// Arc-seconds per camera pixel of the optics; infinite while the optics are not set.
double ArcsecondsPerPixel(const EngineParameters& p) {
    // Either value at zero would divide by zero. Returning infinity instead makes the FWHM
    // captions print an infinite value.
    if (p.fNumber == 0.0f || p.aperture == 0.0f) {
        return std::numeric_limits<double>::infinity();
    }
    // The ratio is treated as radians and converted by 57.2958 times 3600. For example, pixel 5,
    // f/# 10 and aperture 200 give 2.5e-6, which is about 0.516 arc-seconds.
    const float ratio = p.pixelSize / p.fNumber / p.aperture / 1000.0f;
    return ratio * kDegreesPerRadian * 3600.0;
}

int WavelengthNanometres(const EngineParameters& p) {
    // Adding 0.5 rounds positive values to the nearest whole number, so 0.55 becomes 550.5 and
    // prints as 550.
    const float nm = p.wavelength * 1000.0f + 0.5f;
    // NaN and out-of-range values fail both comparisons and give 0, which keeps the int conversion
    // defined.
    return nm > -1e9f && nm < 1e9f ? static_cast<int>(nm) : 0;
}

std::string Cut(const std::string& text, size_t length) {
    // Cuts by bytes. The star panel uses it to keep its text lines to 30 characters.
    return text.size() > length ? text.substr(0, length) : text;
}

std::tm LocalTime(std::time_t seconds) {
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

bool IsStackSized(const CFrameImage& image, PixelType type) {
    // Both copy helpers draw only a square image of side kStackSide with the expected pixel type,
    // so the indexing y * kStackSide + x stays inside the buffer.
    return image.data != nullptr && image.width == kStackSide && image.height == kStackSide &&
           image.pixelType == type;
}

void CopySlot(const CFrameImage& slot, DrawingFileWriter& drawing) {
    if (!IsStackSized(slot, PixelType::GrayInt)) {
        return;
    }
    const int32_t* pixels = slot.Pixels<int32_t>();
    for (int y = 0; y < kStackSide; ++y) {
        for (int x = 0; x < kStackSide; ++x) {
            const int32_t v = pixels[y * kStackSide + x];
            // The integer slot values are clamped into 0 to 255 before being drawn as gray.
            const uint8_t g = static_cast<uint8_t>(std::clamp(v, 0, 255));
            drawing.SetPixel(kPanelImageX + x, y, g, g, g);
        }
    }
}

void CopyFloatImage(const CFrameImage& image, int top, DrawingFileWriter& drawing) {
    if (!IsStackSized(image, PixelType::GrayFloat)) {
        return;
    }
    const float* pixels = image.Pixels<float>();
    for (int y = 0; y < kStackSide; ++y) {
        for (int x = 0; x < kStackSide; ++x) {
            const uint8_t g = GrayByte(pixels[y * kStackSide + x]);
            drawing.SetPixel(kPanelImageX + x, top + y, g, g, g);
        }
    }
}

// Plot heights are half the value. The half == half test is false only for NaN, which plots at 0,
// and the clamp keeps the int conversion defined for infinite or huge values.
int HalfHeight(double value) {
    const double half = value / 2.0;
    return half == half ? static_cast<int>(std::clamp(half, -1e6, 1e6)) : 0;
}

// Draws a step curve: each point becomes a 2-pixel horizontal run, joined to the next by vertical
// lines. For example, value 200 with scale 1 and offset 0 gives a height of 100, drawn at row 220.
void PlotSteps(DrawingFileWriter& drawing, const float* values, double scale, double offset) {
    drawing.MoveTo(kPlotX, kPlotBase);
    for (int i = 0; i < kProfilePoints; ++i) {
        const int h = HalfHeight(values[i] * scale + offset);
        drawing.LineTo(kPlotX + 2 * i, kPlotBase - h);
        drawing.LineTo(kPlotX + 2 + 2 * i, kPlotBase - h);
    }
}

}  // namespace

std::string CalendarText(const std::tm& local) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Clamping keeps out-of-range tm fields from indexing past the name tables.
    const int day = std::clamp(local.tm_wday, 0, 6);
    const int month = std::clamp(local.tm_mon, 0, 11);
    return FormatC("%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[day], kMonths[month], local.tm_mday,
                   local.tm_hour, local.tm_min, local.tm_sec, local.tm_year + 1900);
}

std::string UtcTimestamp(const DumpTime& time) {
    std::tm utc{};
    // gmtime_r gives UTC. The month is stored from 0 and the year counts from 1900, hence the
    // additions below.
    gmtime_r(&time.seconds, &utc);
    return FormatC("%04d-%02d-%02dT%02d:%02d:%02d.%03d", utc.tm_year + 1900, utc.tm_mon + 1,
                   utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, time.milliseconds);
}

DrawingFileWriter BuildLiveViewDrawing(const RenderInputs& inputs, const CFrameImage& display,
                                       const DumpTime& time) {
    const EngineParameters& p = inputs.parameters;
    // The drawing takes the display's size. The frame is copied only when it is 32-bit RGB;
    // otherwise only the text lines are drawn on the blank drawing.
    DrawingFileWriter drawing(display.width, display.height);
    if (display.data != nullptr && display.pixelType == PixelType::Rgb32) {
        for (int y = 0; y < drawing.height(); ++y) {
            const uint8_t* row = display.data + static_cast<size_t>(y) * display.width * 4;
            for (int x = 0; x < drawing.width(); ++x) {
                const uint8_t* pixel = row + static_cast<size_t>(x) * 4;
                // The first three bytes of each 4-byte pixel are passed as the colour channels in
                // their stored order, and the fourth byte is dropped.
                drawing.SetPixel(x, y, pixel[0], pixel[1], pixel[2]);
            }
        }
    }
    drawing.TextColour(kWhite);
    drawing.TextBackground(kBlack);
    drawing.Text(5, 10,
                 FormatC("%s %s %s", p.userName.c_str(), p.scopeDesc.c_str(),
                         CalendarText(LocalTime(time.seconds)).c_str()));
    const double k = ArcsecondsPerPixel(p);
    drawing.Text(5, 30,
                 FormatC("Ap %4.0f f/# %5.1f Obs %5.2f Pix %5.2f NF %d FAcc %5.2f %4dnm "
                         "Diff %5.3f AFWHM %5.3f",
                         static_cast<double>(p.aperture), static_cast<double>(p.fNumber),
                         static_cast<double>(p.obstruction), static_cast<double>(p.pixelSize),
                         p.nFrames, static_cast<double>(p.acceptFraction), WavelengthNanometres(p),
                         static_cast<double>(p.airyFwhm), inputs.measurement.fwhm * k));
    return drawing;
}

DrawingFileWriter BuildStarPanelDrawing(const RenderInputs& inputs, const RadialProfile& profile,
                                        int background, const std::string& timeStamp) {
    const EngineParameters& p = inputs.parameters;
    // The seeing view swaps three things: the image under the raw slot, the curve label, and the
    // FWHM line, which becomes SFWHM from the seeing measurement.
    const bool seeingView = Has(p.modeFlags, ModeFlags::SeeingView);
    const char* stackLabel = seeingView ? "Seeing" : "Stacked";
    DrawingFileWriter drawing(kPanelWidth, kPanelHeight);
    CopySlot(inputs.slot, drawing);
    CopyFloatImage(seeingView ? inputs.seeingImage : inputs.stack, kPanelStackY, drawing);

    const double k = ArcsecondsPerPixel(p);
    drawing.TextColour(kWhite);
    drawing.TextBackground(kBlack);
    drawing.Text(5, 10, FormatC("Corvale %d.%d.%d", kVersion[0], kVersion[1], kVersion[2]));
    drawing.Text(5, 30, Cut(FormatC("%s %s", p.userName.c_str(), p.scopeDesc.c_str()), 30));
    drawing.Text(5, 50, Cut(p.location, 30));
    drawing.Text(5, 70, timeStamp);
    drawing.Text(5, 90,
                 FormatC("Ap %4.0f f/# %5.1f ASP %5.2f", static_cast<double>(p.aperture),
                         static_cast<double>(p.fNumber), k));
    drawing.Text(5, 110,
                 FormatC("Obs %5.2f Pix %5.2f", static_cast<double>(p.obstruction),
                         static_cast<double>(p.pixelSize)));
    drawing.Text(5, 130,
                 FormatC("NF %d FAcc %5.2f %4dnm", p.nFrames, static_cast<double>(p.acceptFraction),
                         WavelengthNanometres(p)));
    if (seeingView) {
        drawing.Text(5, 150,
                     FormatC("Diff %5.3f SFWHM %5.3f", static_cast<double>(p.airyFwhm),
                             inputs.measurement.seeing * k));
    } else {
        drawing.Text(5, 150,
                     FormatC("Diff %5.3f AFWHM %5.3f", static_cast<double>(p.airyFwhm),
                             inputs.measurement.fwhm * k));
    }
    drawing.Text(240, 160, "Raw");
    drawing.Text(240, 340, stackLabel);
    drawing.TextColour(kGray);
    drawing.Text(80, 170, "Diff");
    drawing.TextColour(kProfileBlue);
    drawing.Text(80, 190, stackLabel);
    // The warnings are drawn in red and only when they apply: when the measurement reports
    // saturation, and when the gamma field of the flags is non-zero.
    if (inputs.measurement.saturated != 0) {
        drawing.TextColour(kWarningRed);
        drawing.Text(80, 210, "Saturated");
    }
    if (GammaOf(p.modeFlags) != 0) {
        drawing.TextColour(kWarningRed);
        drawing.Text(80, 220, "GammaNotOne");
    }

    // Gray axes: a vertical one from the baseline up to row 200 and a horizontal one out to column
    // 125.
    drawing.Pen(kGray);
    drawing.MoveTo(kPlotX, kPlotBase);
    drawing.LineTo(kPlotX, 200);
    drawing.MoveTo(kPlotX, kPlotBase);
    drawing.LineTo(125, kPlotBase);
    drawing.Pen(kProfileBlue);
    // The measured profile is drawn unscaled in blue.
    PlotSteps(drawing, profile.data(), 1.0, 0.0);
    drawing.Pen(kGray);
    const double b = background;
    // The diffraction curve is scaled so that 0 lands on the background and 256 on the profile's
    // first value. For example, profile[0] 180 and background 20 give c = 0.625, so 256 plots at
    // 180.
    const double c = (profile[0] - b) / 256.0;
    PlotSteps(drawing, inputs.diffraction.data(), c, b);
    return drawing;
}

FitsImage BuildFitsImage(const RenderInputs& inputs, const DumpTime& time) {
    const EngineParameters& p = inputs.parameters;
    FitsImage image;
    // Either integration flag selects the float integrated image; otherwise the byte gray frame is
    // used.
    const bool integrated = Has(p.modeFlags, ModeFlags::Integrate | ModeFlags::LockStack60);
    const CFrameImage& source = integrated ? inputs.integrated : inputs.gray;
    const PixelType expected = integrated ? PixelType::GrayFloat : PixelType::GrayByte;
    // When the source is missing or has another pixel type, the image stays 0 by 0 with no pixels,
    // but the header cards are still built.
    if (source.data != nullptr && source.pixelType == expected) {
        image.width = source.width;
        image.height = source.height;
        const size_t count = static_cast<size_t>(source.width) * source.height;
        image.pixels.resize(count);
        if (integrated) {
            std::copy_n(source.Pixels<float>(), count, image.pixels.begin());
        } else {
            std::copy_n(source.data, count, image.pixels.begin());
        }
    }

    FitsHeaderValues values;
    values.width = image.width;
    values.height = image.height;
    values.frameRate = p.frameRate;
    // Focal length is taken as aperture times f-number.
    values.focalLength = p.aperture * p.fNumber;
    values.aperture = p.aperture;
    values.pixelSize = p.pixelSize;
    values.telescope = p.scopeDesc;
    values.observer = p.userName;
    values.dateObs = UtcTimestamp(time);
    values.software = FormatC("Corvale_%d.%d.%d", kVersion[0], kVersion[1], kVersion[2]);
    values.raHours = p.raHours;
    values.decDegrees = p.decDegrees;
    values.westAngle = p.westAngle;
    values.northAngle = p.northAngle;
    values.int60 = Has(p.modeFlags, ModeFlags::LockStack60);
    values.starLock = Has(p.modeFlags, ModeFlags::LockStar);
    image.cards = BuildFitsCards(values);
    return image;
}

bool WriteDumpSemaphore(const std::filesystem::path& directory, const std::string& liveViewName,
                        const std::string& starPanelName) {
    // An empty directory means the current directory.
    const std::filesystem::path target = directory.empty()
                                             ? std::filesystem::path(kDumpSemaphoreName)
                                             : directory / kDumpSemaphoreName;
    std::filesystem::path temporary = target;
    temporary += ".tmp";
    // The text goes to a ".tmp" file that is then renamed over the target, so a reader sees either
    // the old semaphore or the whole new one.
    std::FILE* file = std::fopen(temporary.c_str(), "w");
    if (file == nullptr) {
        return false;
    }
    // The two bare names are separated by one newline, with no newline at the end.
    const std::string text = liveViewName + "\n" + starPanelName;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool closed = std::fclose(file) == 0;
    // The error_code overloads report failure without throwing. On any failure the temporary file
    // is removed and false is returned.
    std::error_code error;
    if (written && closed) {
        std::filesystem::rename(temporary, target, error);
        if (!error) {
            return true;
        }
    }
    std::filesystem::remove(temporary, error);
    return false;
}

// The default clock is the system clock. If SetWallClock is given an empty function, Now falls
// back to the system clock.
ImageDumpWriter::ImageDumpWriter() : wallClock_([] { return std::chrono::system_clock::now(); }) {}

DumpTime ImageDumpWriter::Now() const {
    const auto now = wallClock_ ? wallClock_() : std::chrono::system_clock::now();
    const auto sinceEpoch =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    DumpTime time;
    // Division truncates toward zero, so negative epoch times are adjusted into floor form. For
    // example, -1500 ms gives -2 seconds and 500 ms.
    long long seconds = sinceEpoch / 1000;
    long long milliseconds = sinceEpoch % 1000;
    if (milliseconds < 0) {
        milliseconds += 1000;
        seconds -= 1;
    }
    time.seconds = static_cast<std::time_t>(seconds);
    time.milliseconds = static_cast<int>(milliseconds);
    return time;
}

ImageDumpResult ImageDumpWriter::WriteImageFiles(const RenderInputs& inputs,
                                                 const CFrameImage& display,
                                                 const std::filesystem::path& directory,
                                                 int background, const Trace& trace) {
    const EngineParameters& p = inputs.parameters;
    // One reading of the clock is shared by all three file names, the captions and the FITS date.
    const DumpTime time = Now();
    ImageDumpResult result;

    // Each file's failure is traced and recorded in the result, but it does not stop the later
    // steps.
    const OutputName liveViewName =
        MakeOutputName("QV_Screen_", p.userName, p.scopeDesc, ".fqv", directory, time.seconds);
    result.liveView = liveViewName.fileName;
    result.liveViewWritten = BuildLiveViewDrawing(inputs, display, time).Save(result.liveView);
    if (!result.liveViewWritten) {
        trace("Could not write %s", liveViewName.fileName.c_str());
    }

    const OutputName fitsName =
        MakeOutputName("QV_Image_", p.userName, p.scopeDesc, ".fit", directory, time.seconds);
    result.fits = fitsName.fileName;
    if (fitsWriter_) {
        result.fitsWritten = fitsWriter_(BuildFitsImage(inputs, time), result.fits);
        if (!result.fitsWritten) {
            trace("Could not write %s", fitsName.fileName.c_str());
        }
    } else {
        trace("No FITS writer: %s skipped", fitsName.fileName.c_str());
    }

    const OutputName panelName =
        MakeOutputName("QV_", p.userName, p.scopeDesc, ".fqv", directory, time.seconds);
    result.starPanel = panelName.fileName;
    const bool seeingView = Has(p.modeFlags, ModeFlags::SeeingView);
    RadialProfile seeingProfile{};
    // The seeing profile is computed from the seeing image with the reused rings_ member, which is
    // why this method is not const. Otherwise the stack profile from the inputs is drawn.
    if (seeingView) {
        RadialProfileOf(inputs.seeingImage, rings_, seeingProfile);
    }
    result.starPanelWritten =
        BuildStarPanelDrawing(inputs, seeingView ? seeingProfile : inputs.stackProfile, background,
                              panelName.timeStamp)
            .Save(result.starPanel);
    if (!result.starPanelWritten) {
        trace("Could not write %s", panelName.fileName.c_str());
    }

    // The same path rule as in WriteDumpSemaphore. The semaphore itself receives only the bare
    // file names of the drawings.
    result.semaphore = directory.empty() ? std::filesystem::path(kDumpSemaphoreName)
                                         : directory / kDumpSemaphoreName;
    // This step runs whatever the earlier steps reported.
    result.semaphoreWritten = WriteDumpSemaphore(directory, result.liveView.filename().string(),
                                                 result.starPanel.filename().string());
    if (!result.semaphoreWritten) {
        trace("Could not write %s", kDumpSemaphoreName);
    }
    lastResult_ = result;
    return result;
}

}  // namespace starsift
