#pragma once

#include "corvale/guiding/session_view.h"

namespace corvale {

// A view that passes every call on to another one, or to nobody: the base of the views that
// watch a few calls on their way to the window (counts, summaries).
class RelaySessionView : public SessionView {
public:
    explicit RelaySessionView(SessionView* target) : target_(target) {}

    void ShowFrameRate(double framesPerSecond) override {
        if (target_ != nullptr) {
            target_->ShowFrameRate(framesPerSecond);
        }
    }
    void ShowTick(const TickReadout& readout) override {
        if (target_ != nullptr) {
            target_->ShowTick(readout);
        }
    }
    void ShowGuideXY(int x, int yShown) override {
        if (target_ != nullptr) {
            target_->ShowGuideXY(x, yShown);
        }
    }
    void ShowGuiding(bool on) override {
        if (target_ != nullptr) {
            target_->ShowGuiding(on);
        }
    }
    void ShowLocked(bool on) override {
        if (target_ != nullptr) {
            target_->ShowLocked(on);
        }
    }
    void ShowTimeDither(bool on) override {
        if (target_ != nullptr) {
            target_->ShowTimeDither(on);
        }
    }
    void ShowShift(bool on) override {
        if (target_ != nullptr) {
            target_->ShowShift(on);
        }
    }
    void ShowCalibrated(bool on) override {
        if (target_ != nullptr) {
            target_->ShowCalibrated(on);
        }
    }
    void EnableGuideCommands(bool on) override {
        if (target_ != nullptr) {
            target_->EnableGuideCommands(on);
        }
    }

private:
    SessionView* target_;
};

}  // namespace corvale
