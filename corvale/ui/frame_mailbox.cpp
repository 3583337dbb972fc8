/*
 * Copies each valid streaming frame into a QImage and parks it in the single slot under the mutex.
 * It posts one queued Take to the mailbox's thread and posts no other until that Take has cleared
 * the flag. Take empties the slot and emits frameReady.
 */
#include "corvale/ui/frame_mailbox.h"

#include <cstring>

namespace corvale {

void FrameMailbox::Deliver(const VideoFrame& frame) {
    // Frames with no pixels, a non-positive size or rows shorter than width times 4 bytes are
    // dropped and not counted.
    if (frame.bgrx == nullptr || frame.width <= 0 || frame.height <= 0 ||
        frame.strideBytes < frame.width * 4) {
        return;
    }
    // BGRx bytes are what QImage keeps in a 32-bit RGB pixel on a little-endian machine.
    QImage copy(frame.width, frame.height, QImage::Format_RGB32);
    for (int row = 0; row < frame.height; ++row) {
        std::memcpy(copy.scanLine(row),
                    frame.bgrx +
                        static_cast<std::size_t>(row) * static_cast<std::size_t>(frame.strideBytes),
                    static_cast<std::size_t>(frame.width) * 4);
    }
    {
        std::lock_guard lock(mutex_);
        waiting_.swap(copy);
    }
    ++delivered_;
    if (!notified_.exchange(true)) {
        QMetaObject::invokeMethod(
            this, [this] { Take(); }, Qt::QueuedConnection);
    }
}

VideoCapture::FrameSink FrameMailbox::Sink() {
    return [this](const VideoFrame& frame) { Deliver(frame); };
}

void FrameMailbox::Take() {
    QImage frame;
    {
        std::lock_guard lock(mutex_);
        frame.swap(waiting_);
    }
    notified_.store(false);
    if (!frame.isNull()) {
        emit frameReady(frame);
    }
}

}  // namespace corvale
