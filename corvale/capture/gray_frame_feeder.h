#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "corvale/capture/video_capture.h"

namespace corvale {

// A camera that is not a GStreamer source: it hands 8-bit gray frames (packed rows, top-down)
// to a feeding thread that pushes them into the pipeline. Open, Close and the controls run on
// the event thread; NextFrame runs on the feeding thread only.
class GrayFrameFeeder {
public:
    enum class Next {
        kFrame,   // `gray` holds Width() x Height() pixels
        kNone,    // nothing yet (or stopping); ask again
        kFailed,  // the camera failed; LastError says why, the feeder keeps trying
        kLost,    // the camera is gone (server closed); only a new Start tries again
    };

    virtual ~GrayFrameFeeder() = default;

    // Connects and learns the frame size; false with a reason. Bounded in time.
    virtual bool Open(std::string* error) = 0;
    // Called after the feeding thread has ended.
    virtual void Close() = 0;

    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual double FramesPerSecond() const = 0;

    // Waits (a bounded time, or until Interrupt) for the next frame.
    virtual Next NextFrame(std::vector<std::uint8_t>& gray) = 0;
    // Makes a waiting NextFrame return soon; any thread.
    virtual void Interrupt() = 0;
    virtual std::string LastError() const = 0;

    virtual ControlRange Exposure() = 0;
    virtual bool SetExposure(double milliseconds) = 0;
    virtual ControlRange Gain() = 0;
    virtual bool SetGain(double value) = 0;
};

}  // namespace corvale
