/*
 * Turns the datagrams of each 200 ms tick into the monitor's display and counts, and keeps the
 * clocks that the charts and the alarm run on. Tick first advances the second counters on every
 * fifth call, then hands each datagram to Take. Take filters by the protocol header, parses STATUS
 * messages and resets the no-data and no-star ages. Tick then decides from those ages whether the
 * charts advance, the display is cleared or the alarm sounds.
 */
#include "pelwatch/status_monitor.h"

#include <array>

#include "common/status_fields.h"
#include "common/status_parser.h"

namespace corvale::pelwatch {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

bool IsProtocolDatagram(std::string_view datagram) {
    if (datagram.size() > kMaxDatagramLength) {
        return false;
    }
    // The type (third word) may be anything but empty.
    static constexpr std::array<std::string_view, 5> kHeader = {"DEDUDEZ", "ASTRO", "", "QV", "01"};
    std::size_t position = 0;
    for (const std::string_view expected : kHeader) {
        while (position < datagram.size() && IsBlank(datagram[position])) {
            ++position;
        }
        const std::size_t start = position;
        while (position < datagram.size() && !IsBlank(datagram[position])) {
            ++position;
        }
        const std::string_view word = datagram.substr(start, position - start);
        if (word.empty() || (!expected.empty() && word != expected)) {
            return false;
        }
    }
    return true;
}

bool StatusMonitor::SetSamplePeriod(int seconds) {
    if (!IsSamplePeriod(seconds)) {
        return false;
    }
    samplePeriod_ = seconds;
    return true;
}

void StatusMonitor::Take(std::string_view datagram) {
    // Anything outside the protocol is dropped whole: stray traffic on the port must neither
    // keep a vanished session looking alive nor silence the alarm.
    if (!IsProtocolDatagram(datagram)) {
        ++counts_.ignored;
        return;
    }
    const StatusParseResult parsed = ParseStatus(datagram);
    if (parsed.code == StatusParseCode::kNotStatus) {
        ++counts_.other;
    } else if (parsed.code == StatusParseCode::kOk) {
        ++counts_.status;
        const StatusFields& f = parsed.fields;
        display_.starX = f.xRight / f.cameraWidth;
        display_.starY = f.yUp / f.cameraHeight;
        display_.intensity = f.intensity;
        display_.fwhm = f.fwhm;
        display_.seeing = f.seeing;
        display_.guiding = f.guiding;
        display_.errorWestEast = f.errorWest;
        display_.errorNorthSouth = f.errorNorth;
        display_.locked = f.locked;
    } else {
        // A STATUS that cannot be read in full changes nothing, not even the star's age.
        ++counts_.ignored;
        return;
    }
    // Any protocol message, STATUS or not, counts as data; the star's age resets only when the
    // updated display holds a star.
    secondsWithoutData_ = 0;
    if (display_.HasStar()) {
        secondsWithoutStar_ = 0;
    }
}

TickOutcome StatusMonitor::Tick(const std::vector<std::string>& datagrams) {
    TickOutcome outcome;
    // The ages advance before this tick's datagrams are taken, so a datagram in the same tick
    // brings them back to 0.
    if (++tickCount_ == kTicksPerSecond) {
        tickCount_ = 0;
        ++seconds_;
        ++secondsWithoutData_;
        ++secondsWithoutStar_;
    }
    for (const std::string& datagram : datagrams) {
        Take(datagram);
    }
    if (tickCount_ == 0 && seconds_ % samplePeriod_ == 0) {
        outcome.chartsAdvance = true;
    }
    // With a 5 s period the display is cleared in the sixth second without data. Guiding and
    // locked are kept, so a session that was guiding still counts as guiding for the alarm.
    if (secondsWithoutData_ > samplePeriod_) {
        const bool guiding = display_.guiding;
        const bool locked = display_.locked;
        display_ = MonitorDisplay{};
        display_.guiding = guiding;
        display_.locked = locked;
    }
    // The alarm is checked only on a second boundary, so it fires at 20, 40, 60 ... seconds
    // without a star.
    if (tickCount_ == 0 && secondsWithoutStar_ >= kAlarmSeconds &&
        secondsWithoutStar_ % kAlarmSeconds == 0 && display_.guiding && alarmEnabled_) {
        outcome.alarm = true;
    }
    return outcome;
}

}  // namespace corvale::pelwatch
