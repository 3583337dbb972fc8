/*
 * Couples the simulated camera to the star analysis filter on one thread under virtual time. Every
 * IStarsift call first runs CatchUp, which renders and analyses each frame whose time has come,
 * and then forwards the call to the filter unchanged. While a frame is analysed, the filter's
 * clock is set back to that frame's time. After a successful analysis the frame's truth is kept
 * and the measurement sink and frame observer are called. Once a frame source is set, it replaces
 * the camera as the supplier of frames.
 */
#include "corvale/headless/sim_video_feed.h"

#include <filesystem>
#include <utility>

namespace corvale {

namespace {

// The engine takes its milliseconds from the callback, not from the wall clock. An empty folder
// leaves documentsFolder at its default.
starsift::EngineEnvironment FeedEnvironment(std::function<std::uint32_t()> milliseconds,
                                            const std::string& documentsFolder) {
    starsift::EngineEnvironment environment;
    environment.milliseconds = std::move(milliseconds);
    if (!documentsFolder.empty()) {
        environment.documentsFolder = std::filesystem::path(documentsFolder);
    }
    return environment;
}

}  // namespace

// The filter's clock lambda reads clock_, inFrame_ and frameTimeMs_. All three are declared before
// filter_, so they are already initialised when the filter is built. The output buffer holds four
// bytes per pixel, for BGRx.
SimVideoFeed::SimVideoFeed(const Clock& clock, sim::SimCamera& camera, std::string documentsFolder)
    : clock_(clock),
      camera_(camera),
      filter_(FeedEnvironment([this] { return EngineMilliseconds(); }, documentsFolder)),
      gray_(camera.FrameBytes()),
      output_(camera.FrameBytes() * 4) {
    filter_.ConfigureInput(starsift::PixelFormat::Gray8, camera.Width(), camera.Height());
}

// The engine's clock reads the time of the frame it analyses, not the time it catches up at.
std::uint32_t SimVideoFeed::EngineMilliseconds() const {
    // Outside a frame the engine sees the plain counter. Inside a frame it sees the counter moved
    // back by how late the frame is processed. Example: counter 50000, process clock 12300, frame
    // due at 12260: the engine reads 49960. The subtraction wraps modulo 2^32, as the counter
    // does.
    const std::uint32_t counter = clock_.MillisecondCounter();
    if (!inFrame_) {
        return counter;
    }
    return counter - static_cast<std::uint32_t>(clock_.ProcessClockMs() - frameTimeMs_);
}

void SimVideoFeed::CatchUp() {
    // The time is read once, so frames that fall due during this catch-up wait for the next call.
    // With a source, every pending frame is stamped with this same time, since the source supplies
    // no time of its own.
    const std::int64_t now = clock_.ProcessClockMs();
    if (source_) {
        // Frames from the source are analysed with an empty truth, and the camera's frame schedule
        // is not consulted.
        while (source_(gray_)) {
            frameTimeMs_ = now;
            Analyse(sim::SimFrameTruth{});
        }
        return;
    }
    // A frame due exactly now is included. Example: frames 100 ms apart, next due at 1000, now
    // 1250: frames at 1000, 1100 and 1200 are rendered, each stamped with its own time.
    while (camera_.NextFrameTimeMs() <= now) {
        frameTimeMs_ = camera_.NextFrameTimeMs();
        Analyse(camera_.RenderNextFrame(gray_));
    }
}

void SimVideoFeed::Analyse(const sim::SimFrameTruth& truth) {
    starsift::InputFrame input;
    input.data = gray_.data();
    input.size = gray_.size();
    input.width = camera_.Width();
    input.height = camera_.Height();
    input.format = starsift::PixelFormat::Gray8;
    starsift::OutputFrame output;
    output.data = output_.data();
    output.size = output_.size();
    starsift::FrameMeasurement measurement;
    // The flag is set only around ProcessStreamFrame. Clock reads made inside that call get the
    // frame's time, while reads from anywhere else get the counter unchanged.
    inFrame_ = true;
    const starsift::HRESULT result = filter_.ProcessStreamFrame(input, output, &measurement);
    inFrame_ = false;
    // A frame the filter fails on is neither counted nor reported, and the last truth stays that
    // of the previous good frame.
    if (!starsift::Succeeded(result)) {
        return;
    }
    ++framesAnalysed_;
    lastTruth_ = truth;
    if (measurementSink_) {
        measurementSink_(measurement, frameTimeMs_);
    }
    if (observer_) {
        observer_(truth, measurement);
    }
}

// Each forwarder below catches up first, so a setting or reading applies after every frame due up
// to now, as if the video thread had already delivered them.
starsift::HRESULT SimVideoFeed::GetContrastLevel(int8_t* level) {
    CatchUp();
    return filter_.GetContrastLevel(level);
}

starsift::HRESULT SimVideoFeed::SetContrastLevel(int8_t level, uint32_t changeTime) {
    CatchUp();
    return filter_.SetContrastLevel(level, changeTime);
}

starsift::HRESULT SimVideoFeed::ResetContrastLevel() {
    CatchUp();
    return filter_.ResetContrastLevel();
}

starsift::HRESULT SimVideoFeed::SetModeFlags(uint32_t flags) {
    CatchUp();
    return filter_.SetModeFlags(flags);
}

starsift::HRESULT SimVideoFeed::GetModeFlags(uint32_t* flags) {
    CatchUp();
    return filter_.GetModeFlags(flags);
}

starsift::HRESULT SimVideoFeed::SetDisplayLow(int32_t level) {
    CatchUp();
    return filter_.SetDisplayLow(level);
}

starsift::HRESULT SimVideoFeed::SetDisplayHigh(int32_t level) {
    CatchUp();
    return filter_.SetDisplayHigh(level);
}

starsift::HRESULT SimVideoFeed::SetOptics(float fNumber, float obstruction,
                                          float pixelSizeMicrometres, float apertureMillimetres,
                                          float airyFwhmArcsec) {
    CatchUp();
    return filter_.SetOptics(fNumber, obstruction, pixelSizeMicrometres, apertureMillimetres,
                             airyFwhmArcsec);
}

starsift::HRESULT SimVideoFeed::GetStar(float* x, float* y, float* background, float* fwhm,
                                        float* intensity) {
    CatchUp();
    return filter_.GetStar(x, y, background, fwhm, intensity);
}

starsift::HRESULT SimVideoFeed::SetStacking(int32_t stackLength, float acceptFraction,
                                            int32_t starThreshold, float frameRate) {
    CatchUp();
    return filter_.SetStacking(stackLength, acceptFraction, starThreshold, frameRate);
}

starsift::HRESULT SimVideoFeed::GetVersion(int32_t guard, int32_t* major, int32_t* minor,
                                           int32_t* build) {
    // Even calls that read nothing about frames catch up, which keeps one rule for every call:
    // frames due before it are analysed first.
    CatchUp();
    return filter_.GetVersion(guard, major, minor, build);
}

starsift::HRESULT SimVideoFeed::SetObserverTexts(const char* userName, const char* scopeDescription,
                                                 const char* location) {
    CatchUp();
    return filter_.SetObserverTexts(userName, scopeDescription, location);
}

starsift::HRESULT SimVideoFeed::SetFrameSize(int32_t width, int32_t height) {
    CatchUp();
    return filter_.SetFrameSize(width, height);
}

starsift::HRESULT SimVideoFeed::SetLockRadius(int32_t radius) {
    CatchUp();
    return filter_.SetLockRadius(radius);
}

starsift::HRESULT SimVideoFeed::SetLockPosition(int32_t x, int32_t y) {
    CatchUp();
    return filter_.SetLockPosition(x, y);
}

starsift::HRESULT SimVideoFeed::SetGuideTarget(int32_t x, int32_t y) {
    CatchUp();
    return filter_.SetGuideTarget(x, y);
}

starsift::HRESULT SimVideoFeed::SetAxisAngles(float westRadians, float northRadians) {
    CatchUp();
    return filter_.SetAxisAngles(westRadians, northRadians);
}

starsift::HRESULT SimVideoFeed::GetStarQuality(float* seeing, float* totalIntensity,
                                               float* gaussFwhm, int32_t* saturated,
                                               float* signalToNoise, int32_t* signalPixels,
                                               float* backgroundDeviation) {
    CatchUp();
    return filter_.GetStarQuality(seeing, totalIntensity, gaussFwhm, saturated, signalToNoise,
                                  signalPixels, backgroundDeviation);
}

starsift::HRESULT SimVideoFeed::GetLockPosition(int32_t* x, int32_t* y) {
    CatchUp();
    return filter_.GetLockPosition(x, y);
}

starsift::HRESULT SimVideoFeed::SetSkyPosition(float raHours, float decDegrees) {
    CatchUp();
    return filter_.SetSkyPosition(raHours, decDegrees);
}

starsift::HRESULT SimVideoFeed::GetHotPixelCount(int32_t* count) {
    CatchUp();
    return filter_.GetHotPixelCount(count);
}

starsift::HRESULT SimVideoFeed::FindHotPixels(float nsigma) {
    CatchUp();
    return filter_.FindHotPixels(nsigma);
}

starsift::HRESULT SimVideoFeed::LoadHotPixels(int32_t* count) {
    CatchUp();
    return filter_.LoadHotPixels(count);
}

starsift::HRESULT SimVideoFeed::GetFrameCounter(int32_t* count) {
    CatchUp();
    return filter_.GetFrameCounter(count);
}

// Frames already due are analysed under the old wavelength, because catching up happens before the
// new value is passed on.
starsift::HRESULT SimVideoFeed::SetWavelength(float micrometres) {
    CatchUp();
    return filter_.SetWavelength(micrometres);
}

}  // namespace corvale
