#pragma once

namespace corvale {

// What a guide or dither waits for before it counts as settled: the guide error (pixels)
// within `pixels` for `time` seconds, within `timeout` seconds of the start.
struct SettleParams {
    double pixels = 1.5;
    double time = 10;
    double timeout = 60;
};

// The settle test: a moving average of the guide distance (weight 0.3 for the newest
// frame) against the limit, the time in range restarting whenever a frame is out of range or
// has no star. Pure; the caller feeds guide steps and asks about the timeout on its timer.
class SettleMonitor {
public:
    struct Progress {
        double distance = 0;        // the moving average, pixels
        double inRangeSeconds = 0;  // since the current run of in-range frames began
        bool starLocked = false;
        bool settled = false;
    };

    void Begin(const SettleParams& params, double now);

    // One guide step: the error along RA and Dec in pixels (Dec left out when `raOnly`).
    Progress Step(double raPx, double decPx, bool starLocked, bool raOnly, double now);

    bool TimedOut(double now) const { return now - start_ >= params_.timeout; }
    const SettleParams& Params() const { return params_; }
    int Frames() const { return frames_; }
    int DroppedFrames() const { return dropped_; }

private:
    SettleParams params_;
    double start_ = 0;
    double average_ = 0;
    bool haveAverage_ = false;
    bool inRange_ = false;
    double inRangeSince_ = 0;
    int frames_ = 0;
    int dropped_ = 0;
};

}  // namespace corvale
