#pragma once

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "corvale/capture/gray_frame_feeder.h"
#include "corvale/capture/video_capture.h"
#include "corvale/capture/video_capture_factory.h"

namespace corvale {

// Failure results of a build (the messages say the rest).
inline constexpr std::int32_t kCaptureFailed = static_cast<std::int32_t>(0x80004005u);
inline constexpr std::int32_t kCaptureSizeRefused = -1;

// The capture pipeline over GStreamer:
// source ! capsfilter ! [videoconvert] ! starsift ! [videoconvert] ! appsink.
// The source is a GStreamer element (V4L2, or any element description) or an appsrc that a
// feeding thread fills from a GrayFrameFeeder. Bus errors and end of stream are recorded from
// the thread that posts them; nothing waits on the bus.
class GstVideoCapture final : public VideoCapture {
public:
    // `feeder`: the camera behind the appsrc; null for sources that are GStreamer elements.
    GstVideoCapture(const CaptureRequest& request, std::unique_ptr<GrayFrameFeeder> feeder);
    ~GstVideoCapture() override;
    GstVideoCapture(const GstVideoCapture&) = delete;
    GstVideoCapture& operator=(const GstVideoCapture&) = delete;

    bool Start(std::string* error) override;
    void Stop() override;

    starsift::IStarsift* Engine() override { return engine_; }
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    double FrameRate() const override { return rate_; }

    CaptureHealth Health() const override;
    void SetFrameSink(FrameSink sink) override;
    void SetMeasurementSink(MeasurementSink sink) override;

    ControlRange Exposure() override;
    bool SetExposure(double milliseconds) override;
    ControlRange Gain() override;
    bool SetGain(double value) override;

    // The result of the last Start: 0, kCaptureFailed, kCaptureSizeRefused.
    std::int32_t LastResult() const { return lastResult_; }
    // How many converters the last build needed around the filter (0, 1 or 2).
    int Converters() const { return converters_; }
    // Whether the chosen format stores rows top-down in a bottom-up convention.
    bool TopDown() const { return topDown_; }

private:
    bool Build(std::string* error);
    bool Fail(std::int32_t result, const char* line, const std::string& message,
              std::string* error);
    GstElement* MakeSource(std::string* error);
    bool LinkThroughFilter(GstElement* camera);
    void Teardown(bool logged);
    void FeedLoop();
    void RecordFault(const std::string& text);
    int DeviceFd() const;
    void Log(const std::string& text);

    static GstBusSyncReply OnBusMessage(GstBus* bus, GstMessage* message, gpointer self);
    static GstFlowReturn OnNewSample(GstAppSink* sink, gpointer self);

    CaptureRequest request_;
    std::unique_ptr<GrayFrameFeeder> feeder_;
    std::mutex graphLock_;

    GstElement* pipeline_ = nullptr;
    GstElement* source_ = nullptr;  // borrowed from the pipeline
    GstElement* filter_ = nullptr;
    GstElement* converter1_ = nullptr;
    GstElement* converter2_ = nullptr;
    GstElement* appsink_ = nullptr;
    starsift::IStarsift* engine_ = nullptr;
    bool feederOpen_ = false;

    int width_ = 0;
    int height_ = 0;
    double rate_ = 0;
    bool topDown_ = false;
    int converters_ = 0;
    std::int32_t lastResult_ = 0;

    std::thread feeding_;
    std::atomic<bool> stopping_{false};

    mutable std::mutex healthLock_;
    CaptureHealth health_;
    std::uint64_t frameIndex_ = 0;  // streaming thread

    std::mutex sinkLock_;
    FrameSink sink_;
    std::mutex measurementLock_;
    MeasurementSink measurementSink_;
};

}  // namespace corvale
