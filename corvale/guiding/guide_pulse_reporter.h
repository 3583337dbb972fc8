#pragma once

#include <cstdint>

namespace corvale {

// Hears of every correction pulse just before it is sent (the "GUIDE" datagram): E/W in ms,
// positive West; N/S in ms, positive North; one of the two is 0. `referenceMs` is the counter
// value the datagram's second time counts from, `statusFlags` the state word it carries.
class GuidePulseReporter {
public:
    virtual ~GuidePulseReporter() = default;
    virtual void ReportGuidePulse(int ewMs, int nsMs, std::uint32_t referenceMs,
                                  int statusFlags) = 0;
};

}  // namespace corvale
