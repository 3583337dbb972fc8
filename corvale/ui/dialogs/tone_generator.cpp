#include "corvale/ui/dialogs/tone_generator.h"

namespace corvale::dialogs {

ToneGenerator::~ToneGenerator() {
    Stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ToneGenerator::Sound(int frequencyHz) {
    frequency_.store(frequencyHz);
    std::lock_guard lock(startMutex_);
    running_.store(true);
    if (threadAlive_) {
        // The running thread sees the flag set before it decides to end.
        return;
    }
    if (thread_.joinable()) {
        thread_.join();  // it has left its loop already
    }
    threadAlive_ = true;
    thread_ = std::thread([this] { Run(); });
}

void ToneGenerator::Run() {
    for (;;) {
        beeper_.Beep(frequency_.load(), durationMs_.load());
        beeper_.Pause(kTonePauseMs);
        std::lock_guard lock(startMutex_);
        if (!running_.load()) {
            threadAlive_ = false;
            return;
        }
    }
}

}  // namespace corvale::dialogs
