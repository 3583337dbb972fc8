/*
 * Tests the tone generator, which beeps on its own thread through a Beeper interface. A recording
 * beeper makes no sound: it counts beeps and collects frequencies under a mutex, and it sleeps
 * briefly so the threads interleave. A polling WaitFor waits for the tone thread's progress. The
 * tests change the frequency while the tone runs, call Sound and Stop rapidly from the test
 * thread, and destroy the generator while it beeps.
 */
#include "corvale/ui/dialogs/tone_generator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace corvale::dialogs {
namespace {

// Beeps without sound: records what it was asked for and lets time pass briefly.
class RecordingBeeper final : public Beeper {
public:
    // The frequency and duration are stored under the mutex before the atomic count goes up, so
    // once Beeps() reports a beep, that beep's frequency is already in the set.
    void Beep(int frequencyHz, int durationMs) override {
        {
            std::lock_guard lock(mutex_);
            frequencies_.insert(frequencyHz);
            lastDuration_ = durationMs;
        }
        beeps_.fetch_add(1);
        // The short sleep stands in for the sound's length and keeps the tone thread from
        // spinning, which gives the test thread room to interleave.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    void Pause(int) override { std::this_thread::sleep_for(std::chrono::microseconds(50)); }

    int Beeps() const { return beeps_.load(); }
    std::set<int> Frequencies() const {
        std::lock_guard lock(mutex_);
        return frequencies_;
    }
    int LastDuration() const {
        std::lock_guard lock(mutex_);
        return lastDuration_;
    }

private:
    mutable std::mutex mutex_;
    std::set<int> frequencies_;
    int lastDuration_ = 0;
    std::atomic<int> beeps_{0};
};

// Polls the condition once a millisecond for at most 60 seconds and returns the condition's last
// result, which is false on a timeout.
bool WaitFor(const auto& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(ToneGenerator, BeepsAtTheCurrentFrequencyUntilStopped) {
    RecordingBeeper beeper;
    ToneGenerator tone(beeper);
    tone.Sound(3000);
    ASSERT_TRUE(WaitFor([&] { return beeper.Beeps() >= 3; }));
    EXPECT_TRUE(tone.Running());
    EXPECT_EQ(beeper.LastDuration(), kToneDurationMs);
    // The expectation that both 3000 and 200 end up in the set rests on the generator using the
    // new frequency on a later beep.
    tone.Sound(200);
    const int before = beeper.Beeps();
    ASSERT_TRUE(WaitFor([&] { return beeper.Beeps() >= before + 2; }));
    EXPECT_EQ(beeper.Frequencies(), (std::set<int>{3000, 200}));

    tone.Stop();
    EXPECT_FALSE(tone.Running());
}

// The window's thread changes the frequency, stops and restarts the tone at every timer event
// while the tone thread beeps; run under ThreadSanitizer this proves the hand-over race-free.
TEST(ToneGenerator, StartsAndStopsFromAnotherThreadWithoutRaces) {
    RecordingBeeper beeper;
    {
        ToneGenerator tone(beeper);
        for (int i = 0; i < 2000; ++i) {
            // Stop runs when i % 7 == 3, for example at i = 3, 10, 17; every other pass sounds 200
            // + i % 50, which lies in 200..249, and that is the range the heard frequencies are
            // checked against.
            if (i % 7 == 3) {
                tone.Stop();
            } else {
                tone.Sound(200 + i % 50);
            }
            // Every hundredth pass pauses 300 µs so the tone thread gets a chance to beep between
            // changes.
            if (i % 100 == 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        }
        tone.Stop();
    }  // the destructor waits for the thread's last beep
    const std::set<int> heard = beeper.Frequencies();
    ASSERT_FALSE(heard.empty());
    EXPECT_GE(*heard.begin(), 200);
    EXPECT_LT(*heard.rbegin(), 250);
}

TEST(ToneGenerator, DestroyedWhileBeepingEndsTheThread) {
    RecordingBeeper beeper;
    auto tone = std::make_unique<ToneGenerator>(beeper);
    tone->Sound(1000);
    ASSERT_TRUE(WaitFor([&] { return beeper.Beeps() >= 1; }));
    tone.reset();
    // The count is sampled after reset and must stay the same over the next 20 ms, so no beep
    // follows destruction.
    const int after = beeper.Beeps();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(beeper.Beeps(), after);
}

}  // namespace
}  // namespace corvale::dialogs
