#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "corvale/capture/video_capture.h"
#include "starsift/filter/starsift_filter.h"

namespace corvale {

// A capture pipeline without a video framework: a source thread hands 8-bit gray frames to the
// star analysis filter, whose output frames go to the sink. The sources are the in-process
// cameras (the simulated sky, an Alpaca camera); subclasses say how a frame is grabbed.
class ThreadedCapture : public VideoCapture {
public:
    ~ThreadedCapture() override;

    bool Start(std::string* error) override;
    void Stop() override;
    starsift::IStarsift* Engine() override;
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    double FrameRate() const override { return framesPerSecond_; }
    CaptureHealth Health() const override;
    void SetFrameSink(FrameSink sink) override;
    ControlRange Exposure() override { return {}; }
    bool SetExposure(double) override { return false; }
    ControlRange Gain() override { return {}; }
    bool SetGain(double) override { return false; }

protected:
    ThreadedCapture(double framesPerSecond, std::string documentsFolder);

    // On the caller's thread: reaches the camera and learns its size. False with a reason.
    virtual bool OpenSource(int& width, int& height, std::string* error) = 0;
    // On the streaming thread: the next frame (width x height, packed rows), waiting for it;
    // false when there is none now (the loop asks again unless stopping).
    virtual bool GrabFrame(std::vector<std::uint8_t>& gray, std::int64_t& captureTimeNs) = 0;
    // After the thread ended.
    virtual void CloseSource() {}
    // A failure of the source, kept for Health.
    void Fault(const std::string& why);
    bool Stopping() const { return stopping_.load(); }
    double framesPerSecond_;

private:
    void Loop();
    void Analyse(std::int64_t captureTimeNs);

    std::string documentsFolder_;
    int width_ = 0;
    int height_ = 0;
    std::unique_ptr<starsift::StarsiftFilter> filter_;
    std::vector<std::uint8_t> gray_;
    std::vector<std::uint8_t> output_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex lock_;  // health and sink
    CaptureHealth health_;
    FrameSink sink_;
};

// CLOCK_MONOTONIC now, nanoseconds.
std::int64_t MonotonicNowNs();

}  // namespace corvale
