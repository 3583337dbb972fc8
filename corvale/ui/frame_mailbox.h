#pragma once

#include <QImage>
#include <QObject>
#include <atomic>
#include <mutex>

#include "corvale/capture/video_capture.h"

namespace corvale {

// Hands frames from the streaming thread to the GUI thread. The streaming thread copies the
// frame and leaves it in a one-frame slot; a newer frame replaces one not yet shown, so the
// GUI repaints at the camera's rate or less and the streaming thread never waits for it.
class FrameMailbox final : public QObject {
    Q_OBJECT
public:
    explicit FrameMailbox(QObject* parent = nullptr) : QObject(parent) {}

    // Any thread.
    void Deliver(const VideoFrame& frame);
    // A sink for VideoCapture::SetFrameSink; valid while the mailbox lives.
    VideoCapture::FrameSink Sink();

    std::uint64_t Delivered() const { return delivered_.load(); }

signals:
    // On the mailbox's thread, with the newest frame.
    void frameReady(const QImage& frame);

private:
    void Take();

    std::mutex mutex_;
    QImage waiting_;
    std::atomic<bool> notified_{false};
    std::atomic<std::uint64_t> delivered_{0};
};

}  // namespace corvale
