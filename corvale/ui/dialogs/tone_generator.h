#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "corvale/ui/dialogs/focus_tone.h"

namespace corvale::dialogs {

// Sounds one beep and returns when it is over (the tone thread waits in it).
class Beeper {
public:
    virtual ~Beeper() = default;
    virtual void Beep(int frequencyHz, int durationMs) = 0;
    virtual void Pause(int milliseconds) = 0;
};

// The focus tone: a thread that beeps at the current frequency, pauses, and beeps again until
// it is stopped. The window's thread changes the frequency at any time (taken at the next
// beep) and stops it; a stopped thread ends after at most one more beep and pause.
class ToneGenerator {
public:
    explicit ToneGenerator(Beeper& beeper) : beeper_(beeper) {}
    ~ToneGenerator();
    ToneGenerator(const ToneGenerator&) = delete;
    ToneGenerator& operator=(const ToneGenerator&) = delete;

    // Sets the frequency and starts the thread when it is not running.
    void Sound(int frequencyHz);
    // Clears the running flag; returns at once.
    void Stop() { running_.store(false); }
    bool Running() const { return running_.load(); }
    int FrequencyHz() const { return frequency_.load(); }

private:
    void Run();

    Beeper& beeper_;
    std::atomic<int> frequency_{0};
    std::atomic<int> durationMs_{kToneDurationMs};
    std::atomic<bool> running_{false};
    // Guards the hand-over between a thread that is ending and a new start.
    std::mutex startMutex_;
    bool threadAlive_ = false;
    std::thread thread_;
};

}  // namespace corvale::dialogs
