#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "display_rendering.h"
#include "drawing_file.h"
#include "fits_image.h"
#include "star_metrics.h"
#include "trace.h"

namespace starsift {

inline constexpr const char* kDumpSemaphoreName = "DumpImage.sem";

// What one dump wrote. The semaphore names the two drawing files by their bare names, which
// the main program looks up in the same output directory.
struct ImageDumpResult {
    std::filesystem::path liveView;
    std::filesystem::path fits;
    std::filesystem::path starPanel;
    std::filesystem::path semaphore;
    bool liveViewWritten = false;
    bool fitsWritten = false;
    bool starPanelWritten = false;
    bool semaphoreWritten = false;
};

// The moment of a dump, read once: local time for names and captions, UTC for the FITS file.
struct DumpTime {
    std::time_t seconds = 0;
    int milliseconds = 0;
};

// Writes the image files of a "Save Image" request: the live-view drawing, the FITS frame,
// the star-panel drawing, then the semaphore "DumpImage.sem" (last, so that its presence means
// the drawings are complete).
class ImageDumpWriter {
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    ImageDumpWriter();

    // The FITS writer of the host (CFITSIO in the filter and the measure tool). Without one the
    // FITS file is skipped with a trace; the drawing files and the semaphore are still written.
    void SetFitsWriter(FitsWriter writer) { fitsWriter_ = std::move(writer); }
    void SetWallClock(WallClock clock) { wallClock_ = std::move(clock); }

    // |display| is the rendered output frame (32-bit, top-down rows); |background| the stack's
    // background level as a whole number.
    ImageDumpResult WriteImageFiles(const RenderInputs& inputs, const CFrameImage& display,
                                    const std::filesystem::path& directory, int background,
                                    const Trace& trace);

    const ImageDumpResult& lastResult() const { return lastResult_; }

private:
    DumpTime Now() const;

    FitsWriter fitsWriter_;
    WallClock wallClock_;
    RadialRings rings_;
    ImageDumpResult lastResult_;
};

// The pieces of a dump, each from the frame's inputs.
DrawingFileWriter BuildLiveViewDrawing(const RenderInputs& inputs, const CFrameImage& display,
                                       const DumpTime& time);
DrawingFileWriter BuildStarPanelDrawing(const RenderInputs& inputs, const RadialProfile& profile,
                                        int background, const std::string& timeStamp);
FitsImage BuildFitsImage(const RenderInputs& inputs, const DumpTime& time);

// "Wed Mar  5 21:04:05 2025": the 24 characters of the C calendar text, in English.
std::string CalendarText(const std::tm& local);
// "2025-03-05T20:04:05.123" in UTC.
std::string UtcTimestamp(const DumpTime& time);

// Writes "DumpImage.sem" in |directory| naming the two drawing files; replaced as a whole so
// that a reader never sees half of it.
bool WriteDumpSemaphore(const std::filesystem::path& directory, const std::string& liveViewName,
                        const std::string& starPanelName);

}  // namespace starsift
