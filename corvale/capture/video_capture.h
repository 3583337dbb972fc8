#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "starsift/engine/frame_measurement.h"
#include "starsift/filter/istarsift.h"

namespace corvale {

// One camera the user can choose, as the camera list shows it.
struct CameraEntry {
    std::string name;  // the device's friendly name, e.g. "Simulated camera"
    // What the capture layer needs to open it again: "v4l2:/dev/video0", "sim:",
    // "alpaca://host:port/camera/0", "indi://host:port/Device".
    std::string id;
};

// One analysed output frame as the streaming thread hands it out: BGRx, top-down. The pixels
// are borrowed for the duration of the call only.
struct VideoFrame {
    const std::uint8_t* bgrx = nullptr;
    int width = 0;
    int height = 0;
    int strideBytes = 0;
    std::uint64_t index = 0;         // counts the frames of this pipeline, from 0
    std::int64_t captureTimeNs = 0;  // CLOCK_MONOTONIC when the source produced it
};

// What the session tick reads, from any thread, to tell new frames from stale ones and to
// notice a camera that went away.
struct CaptureHealth {
    bool running = false;  // the pipeline is streaming; off after a fault until Start again
    std::uint64_t framesDelivered = 0;
    std::int64_t lastFrameTimeNs = 0;  // CLOCK_MONOTONIC of the newest frame; 0: none yet
    // Counts failures over the capture's life (Start does not reset it): a camera unplugged, a
    // pipeline error, the end of the stream, a network camera that failed or went away. The
    // text describes the newest.
    std::uint64_t faults = 0;
    std::string lastError;
};

// A range of a camera control (exposure in milliseconds, gain in the camera's units).
struct ControlRange {
    bool available = false;
    double minimum = 0;
    double maximum = 0;
    double value = 0;
};

// The capture pipeline of one camera with the star analysis filter in it:
// source ! capsfilter ! [videoconvert] ! starsift ! [videoconvert] ! appsink.
// Built, started and torn down from the event thread; frames flow on a streaming thread.
class VideoCapture {
public:
    using FrameSink = std::function<void(const VideoFrame&)>;
    // The engine's measurement of one analysed frame and the process-clock milliseconds of its
    // analysis on the clock the capture runs on; kNoFrameTime when the capture has no clock of
    // its own (the receiver then takes its own now).
    using MeasurementSink =
        std::function<void(const starsift::FrameMeasurement&, std::int64_t frameTimeMs)>;
    static constexpr std::int64_t kNoFrameTime = -1;

    virtual ~VideoCapture() = default;

    // Builds and starts the pipeline; false with a message the user can read. A running
    // pipeline is torn down first, so Start is also how a failed camera is tried again.
    virtual bool Start(std::string* error) = 0;
    // Stops and tears everything down; the filter and its IStarsift are gone afterwards.
    virtual void Stop() = 0;

    // The filter of the running pipeline, null while there is none. Valid until Stop.
    virtual starsift::IStarsift* Engine() = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual double FrameRate() const = 0;

    virtual CaptureHealth Health() const = 0;

    // Called on the streaming thread after every analysed frame; must not block.
    virtual void SetFrameSink(FrameSink sink) = 0;
    // Called for every analysed frame, on the thread that analysed it, right after the
    // analysis; must not block. Captures without a per-frame measurement never call it.
    virtual void SetMeasurementSink(MeasurementSink /*sink*/) {}

    virtual ControlRange Exposure() = 0;
    virtual bool SetExposure(double milliseconds) = 0;
    virtual ControlRange Gain() = 0;
    virtual bool SetGain(double value) = 0;
};

}  // namespace corvale
