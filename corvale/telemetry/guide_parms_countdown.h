#pragma once

namespace corvale {

// Paces "GUIDEPARMS" on guiding ticks: the first guiding tick sends it, then every 11th.
class GuideParmsCountdown {
public:
    // Called once per guiding tick; true when the message is due on this tick.
    bool Tick() {
        if (remaining_ == 0) {
            remaining_ = 10;
            return true;
        }
        --remaining_;
        return false;
    }

private:
    int remaining_ = 0;
};

}  // namespace corvale
