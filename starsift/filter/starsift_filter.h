#pragma once

#include <mutex>

#include "starsift/engine/diffraction_profile.h"
#include "starsift/engine/engine_environment.h"
#include "starsift/engine/engine_parameters.h"
#include "starsift/engine/frame_measurement.h"
#include "starsift/engine/pixel_format.h"
#include "starsift/engine/star_engine.h"
#include "starsift/engine/trace.h"
#include "starsift/filter/istarsift.h"

namespace starsift {

// The filter object without any video framework: owns the engine and the filter lock, answers
// IStarsift, and runs frames. The GStreamer element wraps one; headless runs and tests feed
// frames to it directly.
//
// Every operation and every frame holds the filter lock from start to end, so an operation
// never reallocates or rewrites memory under a running frame, and a reader always gets the
// values of one frame. The price is that an operation may wait for the frame in progress.
class StarsiftFilter final : public IStarsift {
public:
    explicit StarsiftFilter(EngineEnvironment environment = DefaultEngineEnvironment());
    ~StarsiftFilter() override;
    StarsiftFilter(const StarsiftFilter&) = delete;
    StarsiftFilter& operator=(const StarsiftFilter&) = delete;

    HRESULT GetContrastLevel(int8_t* level) override;
    HRESULT SetContrastLevel(int8_t level, uint32_t changeTime) override;
    HRESULT ResetContrastLevel() override;
    HRESULT SetModeFlags(uint32_t flags) override;
    HRESULT GetModeFlags(uint32_t* flags) override;
    HRESULT SetDisplayLow(int32_t level) override;
    HRESULT SetDisplayHigh(int32_t level) override;
    HRESULT SetOptics(float fNumber, float obstruction, float pixelSizeMicrometres,
                      float apertureMillimetres, float airyFwhmArcsec) override;
    HRESULT GetStar(float* x, float* y, float* background, float* fwhm, float* intensity) override;
    HRESULT SetStacking(int32_t stackLength, float acceptFraction, int32_t starThreshold,
                        float frameRate) override;
    HRESULT GetVersion(int32_t guard, int32_t* major, int32_t* minor, int32_t* build) override;
    HRESULT SetObserverTexts(const char* userName, const char* scopeDescription,
                             const char* location) override;
    HRESULT SetFrameSize(int32_t width, int32_t height) override;
    HRESULT SetLockRadius(int32_t radius) override;
    HRESULT SetLockPosition(int32_t x, int32_t y) override;
    HRESULT SetGuideTarget(int32_t x, int32_t y) override;
    HRESULT SetAxisAngles(float westRadians, float northRadians) override;
    HRESULT GetStarQuality(float* seeing, float* totalIntensity, float* gaussFwhm,
                           int32_t* saturated, float* signalToNoise, int32_t* signalPixels,
                           float* backgroundDeviation) override;
    HRESULT GetLockPosition(int32_t* x, int32_t* y) override;
    HRESULT SetSkyPosition(float raHours, float decDegrees) override;
    HRESULT GetHotPixelCount(int32_t* count) override;
    HRESULT FindHotPixels(float nsigma) override;
    HRESULT LoadHotPixels(int32_t* count) override;
    HRESULT GetFrameCounter(int32_t* count) override;
    HRESULT SetWavelength(float micrometres) override;

    // The stream's format and size, as negotiated. Keeps the images when the size is
    // unchanged. E_INVALIDARG for a size the engine refuses, E_OUTOFMEMORY when an image could
    // not be allocated.
    HRESULT ConfigureInput(PixelFormat format, int width, int height);

    // Runs one frame at the engine's current frame size; a frame of another size is refused
    // with E_INVALIDARG. |published|, when given, receives this frame's results.
    HRESULT ProcessFrame(const InputFrame& input, OutputFrame& output,
                         FrameMeasurement* published = nullptr);

    // Runs one frame of a negotiated stream: the frame's own size wins over a frame size set
    // while the stream flows, so the images are reallocated first when the two differ.
    HRESULT ProcessStreamFrame(const InputFrame& input, OutputFrame& output,
                               FrameMeasurement* published = nullptr);

    // Copies taken under the lock.
    FrameMeasurement Measurement() const;
    EngineParameters Parameters() const;
    DiffractionProfile Profile() const;
    bool DumpRequestPending() const;

    // Where the engine's trace texts go; none by default.
    void SetTraceSink(Trace::Sink sink);

private:
    HRESULT AdoptFrameSize(int width, int height);
    HRESULT RunFrame(const InputFrame& input, OutputFrame& output, FrameMeasurement* published);

    mutable std::mutex filterLock_;
    StarEngine engine_;
};

}  // namespace starsift
