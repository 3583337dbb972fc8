#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/clock.h"
#include "simulator/sim_camera.h"
#include "starsift/engine/frame_measurement.h"
#include "starsift/filter/istarsift.h"
#include "starsift/filter/starsift_filter.h"

namespace corvale {

// The simulated camera streaming into the star analysis filter, seen through IStarsift. In the
// program the video thread delivers frames while the event thread runs, sleeps or waits; here
// both share one thread and virtual time, so every call first renders and analyses the frames
// that fell due since the last one, each at its own time. A reading therefore always reflects
// the frames up to now, also right after a blocking wait.
class SimVideoFeed final : public starsift::IStarsift {
public:
    using FrameObserver =
        std::function<void(const sim::SimFrameTruth&, const starsift::FrameMeasurement&)>;

    // `documentsFolder`: where the engine looks for its hot pixel file ("Corvale" inside it);
    // empty for none.
    SimVideoFeed(const Clock& clock, sim::SimCamera& camera, std::string documentsFolder);
    ~SimVideoFeed() override = default;
    SimVideoFeed(const SimVideoFeed&) = delete;
    SimVideoFeed& operator=(const SimVideoFeed&) = delete;

    // Renders and analyses every frame due up to now.
    void CatchUp();

    // Called after every analysed frame (truth logs, tests).
    void SetFrameObserver(FrameObserver observer) { observer_ = std::move(observer); }
    // Called after every analysed frame with the frame's own time on the process clock (the
    // capture's per-frame measurement).
    using MeasurementSink =
        std::function<void(const starsift::FrameMeasurement&, std::int64_t frameTimeMs)>;
    void SetMeasurementSink(MeasurementSink sink) { measurementSink_ = std::move(sink); }

    // Frames from elsewhere (a served sky) instead of the simulated camera: the source fills
    // the gray frame (the camera's size) and returns true while it has one. Such frames carry
    // no truth (frame index -1).
    using FrameSource = std::function<bool(std::vector<std::uint8_t>& gray)>;
    void SetFrameSource(FrameSource source) { source_ = std::move(source); }

    starsift::StarsiftFilter& Filter() { return filter_; }
    std::int64_t FramesAnalysed() const { return framesAnalysed_; }
    // The filter's output of the newest frame: BGRx, top-down, the camera's size.
    const std::vector<std::uint8_t>& LastOutput() const { return output_; }
    const sim::SimFrameTruth& LastTruth() const { return lastTruth_; }
    // The latest frame as analysed, 8-bit gray, row by row.
    const std::vector<std::uint8_t>& LastFrame() const { return gray_; }

    starsift::HRESULT GetContrastLevel(int8_t* level) override;
    starsift::HRESULT SetContrastLevel(int8_t level, uint32_t changeTime) override;
    starsift::HRESULT ResetContrastLevel() override;
    starsift::HRESULT SetModeFlags(uint32_t flags) override;
    starsift::HRESULT GetModeFlags(uint32_t* flags) override;
    starsift::HRESULT SetDisplayLow(int32_t level) override;
    starsift::HRESULT SetDisplayHigh(int32_t level) override;
    starsift::HRESULT SetOptics(float fNumber, float obstruction, float pixelSizeMicrometres,
                                float apertureMillimetres, float airyFwhmArcsec) override;
    starsift::HRESULT GetStar(float* x, float* y, float* background, float* fwhm,
                              float* intensity) override;
    starsift::HRESULT SetStacking(int32_t stackLength, float acceptFraction, int32_t starThreshold,
                                  float frameRate) override;
    starsift::HRESULT GetVersion(int32_t guard, int32_t* major, int32_t* minor,
                                 int32_t* build) override;
    starsift::HRESULT SetObserverTexts(const char* userName, const char* scopeDescription,
                                       const char* location) override;
    starsift::HRESULT SetFrameSize(int32_t width, int32_t height) override;
    starsift::HRESULT SetLockRadius(int32_t radius) override;
    starsift::HRESULT SetLockPosition(int32_t x, int32_t y) override;
    starsift::HRESULT SetGuideTarget(int32_t x, int32_t y) override;
    starsift::HRESULT SetAxisAngles(float westRadians, float northRadians) override;
    starsift::HRESULT GetStarQuality(float* seeing, float* totalIntensity, float* gaussFwhm,
                                     int32_t* saturated, float* signalToNoise,
                                     int32_t* signalPixels, float* backgroundDeviation) override;
    starsift::HRESULT GetLockPosition(int32_t* x, int32_t* y) override;
    starsift::HRESULT SetSkyPosition(float raHours, float decDegrees) override;
    starsift::HRESULT GetHotPixelCount(int32_t* count) override;
    starsift::HRESULT FindHotPixels(float nsigma) override;
    starsift::HRESULT LoadHotPixels(int32_t* count) override;
    starsift::HRESULT GetFrameCounter(int32_t* count) override;
    starsift::HRESULT SetWavelength(float micrometres) override;

private:
    std::uint32_t EngineMilliseconds() const;
    void Analyse(const sim::SimFrameTruth& truth);

    const Clock& clock_;
    sim::SimCamera& camera_;
    std::int64_t frameTimeMs_ = 0;  // the time of the frame in analysis, process clock
    bool inFrame_ = false;
    starsift::StarsiftFilter filter_;
    std::vector<std::uint8_t> gray_;
    std::vector<std::uint8_t> output_;
    std::int64_t framesAnalysed_ = 0;
    sim::SimFrameTruth lastTruth_;
    FrameObserver observer_;
    MeasurementSink measurementSink_;
    FrameSource source_;
};

}  // namespace corvale
