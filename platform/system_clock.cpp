/*
 * Reads the machine clocks: the steady clock for the counter and elapsed time, and the wall clock
 * for UTC and local calendar time.
 */
#include "platform/system_clock.h"

#include <ctime>

namespace corvale {

namespace {

std::int64_t UnixMsNow() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

SystemClock::SystemClock() : start_(std::chrono::steady_clock::now()) {}

std::uint32_t SystemClock::MillisecondCounter() const {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // Truncated to 32 bits, so it wraps every 2^32 ms (about 49.7 days); only differences between
    // readings are meaningful.
    return static_cast<std::uint32_t>(ms);
}

std::int64_t SystemClock::ProcessClockMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now() - start_).count();
}

CalendarTime SystemClock::UtcNow() const {
    return CalendarTimeFromUnixMs(UnixMsNow());
}

CalendarTime SystemClock::LocalNow() const {
    const std::int64_t unixMs = UnixMsNow();
    const std::time_t seconds = static_cast<std::time_t>(unixMs / 1000);
    std::tm local{};
    // If the local conversion fails, UTC is returned with no offset.
    if (localtime_r(&seconds, &local) == nullptr) {
        return CalendarTimeFromUnixMs(unixMs);
    }
    // tm_gmtoff is in seconds east of UTC, so 3600 becomes 60 minutes.
    const int offsetMinutes = static_cast<int>(local.tm_gmtoff / 60);
    return CalendarTimeFromUnixMs(unixMs, offsetMinutes);
}

}  // namespace corvale
