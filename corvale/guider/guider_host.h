#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "corvale/guiding/guiding_events.h"

namespace corvale {

struct GuiderPoint {
    double x = 0;
    double y = 0;
};

// A region of the frame, pixels: left, top, width, height.
struct GuiderRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool Contains(double px, double py) const {
        return px >= x && py >= y && px < x + width && py < y + height;
    }
};

// The engine's current star, as the protocol reports it.
struct GuiderStar {
    bool found = false;
    double x = 0;
    double y = 0;
    double mass = 0;  // total intensity
    double snr = 0;
    double hfd = 0;  // pixels
};

// A square cut from the latest frame around the star: pixel values row by row.
struct GuiderStarImage {
    std::int64_t frame = 0;
    int width = 0;
    int height = 0;
    double starX = 0;  // the star inside the cut, pixels
    double starY = 0;
    std::vector<std::uint16_t> pixels;
};

// The mount calibration as the protocol reports it: angles in degrees, rates in pixels per
// second.
struct GuiderCalibration {
    bool calibrated = false;
    double xAngleDeg = 0;
    double xRate = 0;
    double yAngleDeg = 0;
    double yRate = 0;
    bool mirrored = false;
    double declinationDeg = 0;
};

// The Dec guide modes of the protocol: which declination corrections go out.
enum class DecGuideMode { kOff, kAuto, kNorth, kSouth };

// The mode's name as the protocol and the guide log spell it.
inline const char* DecModeName(DecGuideMode mode) {
    switch (mode) {
        case DecGuideMode::kOff:
            return "Off";
        case DecGuideMode::kNorth:
            return "North";
        case DecGuideMode::kSouth:
            return "South";
        case DecGuideMode::kAuto:
        default:
            return "Auto";
    }
}

// What a guide log header says about the setup.
struct GuiderSetupSummary {
    std::string profileName;
    std::string cameraName;
    std::string mountName;
    double arcsecPerPixel = 1;
    int binning = 1;
    double focalLengthMm = 0;
    double pixelSizeUm = 0;
    int frameWidth = 0;
    int frameHeight = 0;
    int guidePeriodMs = 1000;
    double raAggression = 1;
    double decAggression = 1;
    int minMoveMs = 0;
    int maxMoveMs = 0;
    DecGuideMode decMode = DecGuideMode::kAuto;
    double raGuideRate = 0;  // fraction of sidereal
    double decGuideRate = 0;
    GuiderCalibration calibration;
    double raHours = 0;
    double decDeg = 0;
};

// The narrow view of a session that the guider protocol works on. Every call runs on the
// event thread and returns at once; long work (calibration, guiding) starts here and is
// reported later through the session's GuidingEventListener.
class GuiderHost {
public:
    virtual ~GuiderHost() = default;

    // Camera and mount.
    virtual bool Connected() = 0;
    virtual bool SetConnected(bool connected, std::string* error) = 0;

    // Frames flowing into the star analysis.
    virtual bool Capturing() = 0;
    virtual bool StartCapture() = 0;
    virtual void StopCapture() = 0;  // also stops guiding and calibration
    virtual std::int64_t FrameCounter() = 0;

    virtual GuiderStar Star() = 0;
    // Searches the latest frame for the brightest star inside `roi` and locks the star
    // analysis on it; false when there is none.
    virtual bool FindStarIn(const GuiderRect& roi, GuiderStar* star) = 0;
    // The latest frame around the star, `size` pixels square (less at the frame's edge);
    // false when there is no star or no frame.
    virtual bool StarImage(int size, GuiderStarImage* image) = 0;

    virtual bool Calibrated() = 0;
    virtual void ClearCalibration() = 0;
    virtual bool Calibrating() = 0;
    // Starts a calibration run on the star; false with a reason when none could start.
    virtual bool StartCalibration(std::string* error) = 0;
    virtual GuiderCalibration Calibration() = 0;

    virtual bool Guiding() = 0;
    // Starts guiding on the star where it is; false with a reason when it did not start.
    virtual bool StartGuiding(std::string* error) = 0;
    virtual void StopGuiding() = 0;
    // The guide target while guiding.
    virtual GuiderPoint GuideTarget() = 0;
    // Moves the lock by a dither of up to `amountPx` pixels (along RA only when `raOnly`);
    // gives the new lock and the offset along RA and Dec in pixels.
    virtual bool Dither(double amountPx, bool raOnly, GuiderPoint* newLock, GuiderPoint* raDec) = 0;

    // Pulses held back (and with `full` no guide step reads the star either), or resumed.
    virtual void SetPaused(bool paused, bool full) = 0;

    virtual double PixelScale() = 0;  // arc-seconds per pixel; <= 0 when unknown
    virtual int GuidePeriodMs() = 0;
    virtual bool SetGuidePeriodMs(int ms) = 0;
    virtual GuiderPoint FrameSize() = 0;
    virtual DecGuideMode DecMode() = 0;
    virtual void SetDecMode(DecGuideMode mode) = 0;

    virtual std::string ProfileName() = 0;
    virtual GuiderSetupSummary SetupSummary() = 0;
};

// What the session tells the protocol besides guide steps and calibration: the boxes it shows.
class GuiderEventSink : public GuidingEventListener {
public:
    // type: "info", "question", "warning" or "error".
    virtual void OnAlert(std::string_view /*message*/, std::string_view /*type*/) {}
};

// What the protocol tells the guide log beside the session's own events.
class GuiderNotes {
public:
    virtual ~GuiderNotes() = default;
    // "Settling started", "Settling complete", "Settling failed".
    virtual void OnSettleStateChange(std::string_view /*text*/) {}
    // The lock moved by (dx, dy) camera pixels to `newLock`.
    virtual void OnDither(double /*dx*/, double /*dy*/, const GuiderPoint& /*newLock*/) {}
    // Any other note ("Server received PAUSE").
    virtual void OnNote(std::string_view /*text*/) {}
};

}  // namespace corvale
