/*
 * Keeps a fixed-size ring of FrameStar samples behind one mutex. Push overwrites the oldest slot
 * once the ring is full. ReadSince walks the ring from oldest to newest, filtering by frame
 * number.
 */
#include "corvale/guiding/frame_star_history.h"

#include <algorithm>

namespace corvale {

FrameStarHistory::FrameStarHistory(std::size_t capacity)
    : ring_(std::max<std::size_t>(capacity, 1)) {}

void FrameStarHistory::Push(const FrameStar& star) {
    std::lock_guard<std::mutex> guard(lock_);
    ring_[next_] = star;
    next_ = (next_ + 1) % ring_.size();
    count_ = std::min(count_ + 1, ring_.size());
}

std::int64_t FrameStarHistory::ReadSince(std::int64_t after, std::vector<FrameStar>* out) const {
    std::lock_guard<std::mutex> guard(lock_);
    std::int64_t newest = after;
    // E.g. size 4, next_ 1, count_ 4 gives index 1, the slot Push will overwrite next.
    const std::size_t oldest = (next_ + ring_.size() - count_) % ring_.size();
    for (std::size_t i = 0; i < count_; ++i) {
        const FrameStar& star = ring_[(oldest + i) % ring_.size()];
        if (star.frame > after) {
            if (out != nullptr) {
                out->push_back(star);
            }
            newest = std::max(newest, star.frame);
        }
    }
    return newest;
}

void FrameStarHistory::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    // Only the indices are reset; old samples stay in the ring but cannot be reached while count_
    // is 0.
    next_ = 0;
    count_ = 0;
}

std::size_t FrameStarHistory::Size() const {
    std::lock_guard<std::mutex> guard(lock_);
    return count_;
}

}  // namespace corvale
