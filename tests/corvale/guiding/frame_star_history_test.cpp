#include "corvale/guiding/frame_star_history.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace corvale {
namespace {

FrameStar Sample(std::int64_t frame) {
    FrameStar star;
    star.frame = frame;
    star.time = static_cast<double>(frame) / 10.0;
    star.found = true;
    star.x = static_cast<double>(frame);
    return star;
}

std::vector<std::int64_t> Frames(const std::vector<FrameStar>& stars) {
    std::vector<std::int64_t> frames;
    for (const FrameStar& star : stars) {
        frames.push_back(star.frame);
    }
    return frames;
}

TEST(FrameStarHistoryTest, ReadSinceReturnsNewerSamplesOldestFirstAndTheNewestNumber) {
    FrameStarHistory history(8);
    std::vector<FrameStar> out;
    EXPECT_EQ(history.ReadSince(5, &out), 5);  // empty: `after` comes back
    EXPECT_TRUE(out.empty());

    for (std::int64_t frame = 1; frame <= 5; ++frame) {
        history.Push(Sample(frame));
    }
    EXPECT_EQ(history.ReadSince(0, &out), 5);
    EXPECT_EQ(Frames(out), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));

    // Appends, and a reader that keeps the returned number sees each sample once.
    std::int64_t seen = 3;
    out.assign(1, Sample(99));
    seen = history.ReadSince(seen, &out);
    EXPECT_EQ(seen, 5);
    EXPECT_EQ(Frames(out), (std::vector<std::int64_t>{99, 4, 5}));
    out.clear();
    EXPECT_EQ(history.ReadSince(seen, &out), 5);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(history.ReadSince(7, &out), 7);  // a reader ahead of the history
}

TEST(FrameStarHistoryTest, AFullRingDropsTheOldestAndClearEmptiesIt) {
    FrameStarHistory history(4);
    for (std::int64_t frame = 1; frame <= 10; ++frame) {
        history.Push(Sample(frame));
    }
    std::vector<FrameStar> out;
    EXPECT_EQ(history.ReadSince(0, &out), 10);
    EXPECT_EQ(Frames(out), (std::vector<std::int64_t>{7, 8, 9, 10}));
    EXPECT_DOUBLE_EQ(out.front().x, 7.0);
    EXPECT_EQ(history.Size(), 4u);

    history.Clear();
    out.clear();
    EXPECT_EQ(history.ReadSince(0, &out), 0);
    EXPECT_TRUE(out.empty());
    history.Push(Sample(11));
    EXPECT_EQ(history.ReadSince(0, &out), 11);
    EXPECT_EQ(Frames(out), (std::vector<std::int64_t>{11}));

    FrameStarHistory tiny(0);  // still keeps the newest sample
    tiny.Push(Sample(3));
    EXPECT_EQ(tiny.ReadSince(0, nullptr), 3);
}

// A streaming thread writes while the session's thread reads: every read is in order, without
// gaps between reads that kept up, and the last read ends at the last sample.
TEST(FrameStarHistoryTest, AReaderFollowsAWriterOnAnotherThread) {
    constexpr std::int64_t kFrames = 20000;
    FrameStarHistory history(kFrames);  // large enough that nothing is dropped
    std::thread writer([&] {
        for (std::int64_t frame = 1; frame <= kFrames; ++frame) {
            history.Push(Sample(frame));
        }
    });
    std::vector<FrameStar> all;
    std::int64_t seen = 0;
    while (seen < kFrames) {
        seen = history.ReadSince(seen, &all);
    }
    writer.join();
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kFrames));
    for (std::size_t i = 0; i < all.size(); ++i) {
        ASSERT_EQ(all[i].frame, static_cast<std::int64_t>(i) + 1);
        ASSERT_DOUBLE_EQ(all[i].x, static_cast<double>(all[i].frame));  // never torn
    }
}

}  // namespace
}  // namespace corvale
