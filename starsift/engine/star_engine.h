#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "diffraction_profile.h"
#include "display_rendering.h"
#include "engine_environment.h"
#include "engine_parameters.h"
#include "frame_image.h"
#include "frame_measurement.h"
#include "image_dump.h"
#include "matched_search.h"
#include "occultation_log.h"
#include "pixel_format.h"
#include "random_source.h"
#include "result_code.h"
#include "seeing_stack.h"
#include "simulated_star.h"
#include "star_fit.h"
#include "star_metrics.h"
#include "star_stack.h"
#include "trace.h"

namespace starsift {

inline constexpr int kStarImageSide = 160;
inline constexpr int kMaxFrameSide = 16384;

// Timing and flags of a video sample, carried from input to output. The flag answers keep the
// S_OK (true) / S_FALSE (false) convention; any other answer is an error.
struct SampleProperties {
    bool hasTime = false;
    int64_t timeStart = 0;
    int64_t timeStop = 0;
    bool hasMediaTime = false;
    int64_t mediaTimeStart = 0;
    int64_t mediaTimeStop = 0;
    HRESULT syncPoint = S_FALSE;
    HRESULT preroll = S_FALSE;
    HRESULT discontinuity = S_FALSE;
    int64_t actualDataLength = 0;
};

struct InputFrame {
    const uint8_t* data = nullptr;
    size_t size = 0;
    int width = 0;
    int height = 0;
    int stride = 0;  // bytes per row of the first plane; 0 for packed rows
    PixelFormat format = PixelFormat::Gray8;
    SampleProperties properties;
};

// 32-bit BGRx of the frame size, rows top-down.
struct OutputFrame {
    uint8_t* data = nullptr;
    size_t size = 0;
    SampleProperties properties;
};

// The star analysis engine: owns every image and runs the per-frame pipeline.
class StarEngine {
public:
    explicit StarEngine(EngineEnvironment environment = DefaultEngineEnvironment());
    ~StarEngine();
    StarEngine(const StarEngine&) = delete;
    StarEngine& operator=(const StarEngine&) = delete;

    // Describes the source image for an input format. Bottom-up rows are refused unless the
    // AllowUpsideDown flag is set. Returns whether the format is accepted.
    bool SetInputFormat(PixelFormat format, bool bottomUpRows = false);

    // Releases the frame-sized images and allocates them again for |width| x |height|, with a
    // fresh hot pixel map loaded from its file; resets the ring position. Zero or absurd sizes
    // are refused with E_INVALIDARG and change nothing.
    HRESULT SetFrameSize(int width, int height);

    // The allocation sequence alone (keeps images of the same size). Returns 0 or the first
    // allocation failure code.
    int ResizeAll(int width, int height);

    // Runs one frame. E_POINTER for a missing buffer, E_INVALIDARG for a buffer too small for
    // the frame size, E_OUTOFMEMORY when an image lost its memory; such frames are skipped.
    HRESULT ProcessFrame(const InputFrame& input, OutputFrame& output);

    // Recomputes the reference diffraction profile from the optics and the wavelength.
    void RecomputeDiffractionProfile();
    const DiffractionProfile& diffractionProfile() const { return diffractionProfile_; }

    // Starts a hold: the stack restarts from the frames that follow.
    void SetLockPosition(int x, int y);

    // Detection on the current gray frame; saves the file. Returns the count.
    int FindHotPixels(float nsigma);
    // Reads the hot pixel file again. Returns the count.
    int LoadHotPixels();

    EngineParameters& parameters() { return parameters_; }
    const EngineParameters& parameters() const { return parameters_; }
    const FrameMeasurement& measurement() const { return measurement_; }
    Trace& trace() { return trace_; }

    const CFrameImage& graySource() const { return graySource_; }
    const CFrameImage& stack() const { return stack_; }
    const CFrameImage& starImage(int slot) const { return starImages_[static_cast<size_t>(slot)]; }
    const CFrameImage& seeingImage() const { return seeing_.image(); }
    int ringPosition() const { return ringPosition_; }
    const RadialProfile& stackProfile() const { return stackProfile_; }
    const OccultationLog& occultationLog() const { return occultationLog_; }
    const DisplayRenderer& renderer() const { return renderer_; }
    // Fit mode: how the last fit ended, and the star width the search and the fit expect.
    FitOutcome lastFitOutcome() const { return lastFitOutcome_; }
    float expectedStarSigma() const { return expectedSigma_; }
    // Where the host plugs in the FITS writer and, in tests, the wall clock of the dumps.
    ImageDumpWriter& imageDump() { return imageDump_; }

private:
    HRESULT CheckBuffers(const InputFrame& input, const OutputFrame& output);
    bool ImagesReady() const;
    void ApplySourceDescription();
    void PrepareGray();
    void DetectStar(bool lockStar);
    void FitStarPosition();
    void RecordFrameStar(FrameMeasurement& next) const;
    float MeasureStack(FrameMeasurement& next);
    void FollowLock(const FrameMeasurement& next);
    void WriteOccultationLog(const FrameMeasurement& next);
    HRESULT CopySampleProperties(const SampleProperties& in, SampleProperties& out) const;
    RenderInputs MakeRenderInputs(const FrameMeasurement& next, int slotIndex) const;
    void ResetRing();
    int StackDepth() const;
    uint32_t NowMilliseconds() const;

    EngineEnvironment environment_;
    EngineParameters parameters_;
    FrameMeasurement measurement_;
    Trace trace_;
    RandomSource random_;

    CFrameImage source_;
    CFrameImage dest_;
    CFrameImage graySource_;
    std::array<CFrameImage, kMaxStackDepth> starImages_;
    std::array<bool, kMaxStackDepth> slotWritten_{};
    CFrameImage stack_;
    CFrameImage intImage_;
    StarStacker stacker_;
    RadialRings rings_;
    RadialProfile stackProfile_{};
    DiffractionProfile diffractionProfile_{};
    SeeingStack seeing_;
    SimulatedStar simulatedStar_;
    OccultationLog occultationLog_;
    DisplayRenderer renderer_;
    ImageDumpWriter imageDump_;

    // Where the box search of Fit mode put the star, and whether its light stood out.
    struct Detection {
        float x = -1.0f;
        float y = -1.0f;
        bool significant = false;
    };
    MatchedStarSearch matchedSearch_;
    Detection detection_;
    FitOutcome lastFitOutcome_ = FitOutcome::NoConvergence;
    float expectedSigma_ = 1.5f;
    float frameFitFwhm_ = 0.0f;  // of the current frame's fit; 0 when none converged

    PixelFormat inputFormat_ = PixelFormat::Gray8;
    int ringPosition_ = 0;
    int frameCounter_ = 0;
    bool firstFrame_ = true;
};

}  // namespace starsift
