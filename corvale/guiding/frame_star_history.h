#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "corvale/guiding/frame_star.h"

namespace corvale {

// The newest per-frame star samples, bounded: the oldest give way once it is full. Written by
// the streaming thread, read by the session's thread.
class FrameStarHistory {
public:
    explicit FrameStarHistory(std::size_t capacity = 4096);

    // Any thread.
    void Push(const FrameStar& star);
    // Appends every kept sample with frame > after to *out, oldest first; returns the newest
    // frame number kept (`after` when there is none newer).
    std::int64_t ReadSince(std::int64_t after, std::vector<FrameStar>* out) const;
    void Clear();

    std::size_t Capacity() const { return ring_.size(); }
    std::size_t Size() const;

private:
    mutable std::mutex lock_;
    std::vector<FrameStar> ring_;
    std::size_t next_ = 0;   // where the next sample goes
    std::size_t count_ = 0;  // samples kept
};

}  // namespace corvale
