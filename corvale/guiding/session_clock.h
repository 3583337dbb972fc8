#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace corvale {

// Seconds of the millisecond counter for the guide loop, in double precision and carried
// across the counter's wrap, so that fits and shifts keep their resolution however long the
// machine has been up.
class SessionClock {
public:
    explicit SessionClock(const Clock& clock)
        : clock_(clock),
          lastCounter_(clock.MillisecondCounter()),
          seconds_(lastCounter_ / 1000.0) {}

    std::uint32_t Counter() const { return clock_.MillisecondCounter(); }
    std::int64_t ProcessClockMs() const { return clock_.ProcessClockMs(); }

    double Now() {
        const std::uint32_t counter = clock_.MillisecondCounter();
        seconds_ += static_cast<std::uint32_t>(counter - lastCounter_) / 1000.0;
        lastCounter_ = counter;
        return seconds_;
    }

private:
    const Clock& clock_;
    std::uint32_t lastCounter_;
    double seconds_;
};

}  // namespace corvale
