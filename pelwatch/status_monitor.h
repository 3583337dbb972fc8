#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::pelwatch {

// What the monitor shows, from the last STATUS datagram. Positions are fractions of the frame
// with y counted upward; a negative one means no star.
struct MonitorDisplay {
    double starX = -1.0;
    double starY = -1.0;
    bool guiding = false;
    bool locked = false;
    double fwhm = 0.0;
    double seeing = 0.0;
    double errorWestEast = 0.0;
    double errorNorthSouth = 0.0;
    double intensity = 0.0;

    bool HasStar() const { return starX >= 0.0 && starY >= 0.0; }
};

// Datagrams taken so far, by what became of them.
struct DatagramCounts {
    std::uint64_t status = 0;   // STATUS read in full
    std::uint64_t other = 0;    // another message of the protocol (CAMERA, GUIDE, ...)
    std::uint64_t ignored = 0;  // not of the protocol, malformed, truncated or oversized
};

struct TickOutcome {
    bool chartsAdvance = false;  // append the display values to the charts and repaint
    bool alarm = false;          // sound the alarm now
};

// The monitor's logic without sockets or windows: it is driven by 200 ms ticks, so the ticks
// are its clock. Five ticks make a second; the charts advance once per sample period and the
// alarm sounds when the star has been gone for 20 s (and every 20 s after) while guiding.
class StatusMonitor {
public:
    static constexpr int kTicksPerSecond = 5;
    static constexpr int kAlarmSeconds = 20;

    // Sample periods the monitor offers, in seconds.
    static bool IsSamplePeriod(int seconds) {
        return seconds == 1 || seconds == 5 || seconds == 10;
    }

    // False, changing nothing, for a period not offered.
    bool SetSamplePeriod(int seconds);
    int SamplePeriod() const { return samplePeriod_; }
    void SetAlarmEnabled(bool enabled) { alarmEnabled_ = enabled; }
    bool AlarmEnabled() const { return alarmEnabled_; }

    // One tick with the datagrams that arrived since the previous one, oldest first.
    TickOutcome Tick(const std::vector<std::string>& datagrams);

    const MonitorDisplay& Display() const { return display_; }
    const DatagramCounts& Counts() const { return counts_; }
    int TickCount() const { return tickCount_; }
    std::int64_t Seconds() const { return seconds_; }
    std::int64_t SecondsWithoutData() const { return secondsWithoutData_; }
    std::int64_t SecondsWithoutStar() const { return secondsWithoutStar_; }

private:
    void Take(std::string_view datagram);

    MonitorDisplay display_;
    DatagramCounts counts_;
    int samplePeriod_ = 1;
    bool alarmEnabled_ = true;
    int tickCount_ = 0;
    std::int64_t seconds_ = 0;
    std::int64_t secondsWithoutData_ = 0;
    std::int64_t secondsWithoutStar_ = 0;
};

// True for a datagram of the status protocol: "DEDUDEZ ASTRO <type> QV 01", whatever follows.
bool IsProtocolDatagram(std::string_view datagram);

}  // namespace corvale::pelwatch
