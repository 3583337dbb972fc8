/*
 * Runs a gray-frame source on its own thread, passes each frame through the star analysis filter
 * and hands the four-byte-per-pixel output to the sink. Start opens the source on the caller's
 * thread, sizes the buffers and launches Loop; Stop sets the atomic flag, joins, then closes the
 * source. The mutex covers only health and the sink, so other threads may read Health or swap the
 * sink while frames flow.
 */
#include "corvale/session/threaded_capture.h"

#include <time.h>

#include <filesystem>
#include <utility>

namespace corvale {

std::int64_t MonotonicNowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds are widened before scaling, so 2 s plus 500 ns gives 2000000500 without 32-bit
    // overflow.
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

ThreadedCapture::ThreadedCapture(double framesPerSecond, std::string documentsFolder)
    : framesPerSecond_(framesPerSecond), documentsFolder_(std::move(documentsFolder)) {}

ThreadedCapture::~ThreadedCapture() {
    // Subclasses stop their source in their own destructor; this only catches a forgotten Stop.
    stopping_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool ThreadedCapture::Start(std::string* error) {
    // Restarting is allowed: a running thread is joined and its source closed before OpenSource
    // runs again.
    Stop();
    if (!OpenSource(width_, height_, error)) {
        return false;
    }
    starsift::EngineEnvironment environment = starsift::DefaultEngineEnvironment();
    if (!documentsFolder_.empty()) {
        environment.documentsFolder = std::filesystem::path(documentsFolder_);
    }
    filter_ = std::make_unique<starsift::StarsiftFilter>(std::move(environment));
    filter_->ConfigureInput(starsift::PixelFormat::Gray8, width_, height_);
    filter_->SetFrameSize(width_, height_);
    const auto pixels = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    gray_.assign(pixels, 0);
    output_.assign(pixels * 4, 0);
    {
        std::lock_guard<std::mutex> guard(lock_);
        health_ = CaptureHealth{};
        health_.running = true;
    }
    stopping_ = false;
    thread_ = std::thread([this] { Loop(); });
    return true;
}

void ThreadedCapture::Stop() {
    stopping_ = true;
    if (thread_.joinable()) {
        thread_.join();
        // CloseSource runs only after a thread was joined, so a repeated Stop, or one before
        // Start, does not close the source.
        CloseSource();
    }
    std::lock_guard<std::mutex> guard(lock_);
    health_.running = false;
}

starsift::IStarsift* ThreadedCapture::Engine() {
    return thread_.joinable() ? filter_.get() : nullptr;
}

CaptureHealth ThreadedCapture::Health() const {
    std::lock_guard<std::mutex> guard(lock_);
    return health_;
}

void ThreadedCapture::SetFrameSink(FrameSink sink) {
    std::lock_guard<std::mutex> guard(lock_);
    sink_ = std::move(sink);
}

void ThreadedCapture::Fault(const std::string& why) {
    std::lock_guard<std::mutex> guard(lock_);
    ++health_.faults;
    health_.lastError = why;
}

void ThreadedCapture::Loop() {
    while (!stopping_) {
        std::int64_t captureTimeNs = 0;
        // stopping_ is checked again because GrabFrame may wait; a frame that arrives during Stop
        // is dropped rather than analysed.
        if (GrabFrame(gray_, captureTimeNs) && !stopping_) {
            Analyse(captureTimeNs);
        }
    }
}

void ThreadedCapture::Analyse(std::int64_t captureTimeNs) {
    starsift::InputFrame input;
    input.data = gray_.data();
    input.size = gray_.size();
    input.width = width_;
    input.height = height_;
    input.format = starsift::PixelFormat::Gray8;
    starsift::OutputFrame output;
    output.data = output_.data();
    output.size = output_.size();
    if (!starsift::Succeeded(filter_->ProcessStreamFrame(input, output))) {
        Fault("the star analysis refused a frame");
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    VideoFrame frame;
    frame.bgrx = output_.data();
    frame.width = width_;
    frame.height = height_;
    frame.strideBytes = width_ * 4;
    // The index is the count delivered before this frame, restarting at 0 after each Start.
    frame.index = health_.framesDelivered;
    frame.captureTimeNs = captureTimeNs;
    ++health_.framesDelivered;
    health_.lastFrameTimeNs = captureTimeNs;
    if (sink_) {
        sink_(frame);
    }
}

}  // namespace corvale
