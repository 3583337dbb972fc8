#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/calendar_time.h"
#include "platform/clock.h"
#include "simulator/sim_mount_options.h"

namespace corvale::sim {

// ASCOM error numbers the simulated mount answers with.
inline constexpr int kSimNotImplemented = 0x400;
inline constexpr int kSimInvalidValue = 0x401;
inline constexpr int kSimValueNotSet = 0x402;
inline constexpr int kSimNotConnected = 0x407;
inline constexpr int kSimInvalidOperation = 0x40B;
inline constexpr int kSimActionNotImplemented = 0x40C;
inline constexpr int kSimDriverError = 0x500;  // injected failures

// Guide directions, as the ASCOM enumeration numbers them.
inline constexpr int kSimGuideNorth = 0;
inline constexpr int kSimGuideSouth = 1;
inline constexpr int kSimGuideEast = 2;
inline constexpr int kSimGuideWest = 3;

// The telescope members the mount answers, for failure injection.
enum class SimMember {
    kConnected,
    kName,
    kCanPulseGuide,
    kPulseGuide,
    kIsPulseGuiding,
    kCanSetGuideRates,
    kGuideRateRightAscension,
    kGuideRateDeclination,
    kDeclination,
    kRightAscension,
    kSideOfPier,
    kSiderealTime,
    kAltitude,
    kAzimuth,
};
inline constexpr int kSimMemberCount = 14;

// The member's ASCOM name ("PulseGuide"); FromName accepts any letter case.
std::string_view SimMemberName(SimMember member);
std::optional<SimMember> SimMemberFromName(std::string_view name);

// Outcome of a member call: number 0 for success, else an ASCOM error number and its text.
struct SimError {
    int number = 0;
    std::string message;

    bool Ok() const { return number == 0; }
};

template <typename T>
struct SimReply {
    T value{};
    SimError error;

    bool Ok() const { return error.Ok(); }
};

// Where the mount points, with its offset from the target a perfect mount would hold.
struct SimPointing {
    double raHours = 0;  // 0..24
    double decDeg = 0;
    bool pierWest = false;
    double raAxisOffsetArcsec = 0;  // pointing minus target, RA axis angle (East positive)
    double decOffsetArcsec = 0;     // pointing minus target (North positive)
};

// A guide pulse as the mount received it.
struct SimPulseEvent {
    std::int64_t startMs = 0;  // on the clock's process time base
    int direction = 0;         // 0 N, 1 S, 2 E, 3 W
    int durationMs = 0;
};

// A German equatorial mount on a simulated sky: it tracks the target, with a periodic error
// and a constant drift, and moves at the guide rates while guide pulses run (asynchronously:
// a pulse runs on the clock after PulseGuide returned). Declination has backlash; either axis
// can be wired reversed. All time comes from the injected clock, so the mount runs in virtual
// time under a virtual clock. Not thread-safe: one thread (or one lock) at a time.
//
// Two faces: the truth (Pointing, never fails, for a simulated camera and for logs) and the
// telescope members (may fail as a driver does: not connected, not implemented, invalid
// values, injected failures).
class SimMount {
public:
    SimMount(const Clock& clock, SimMountOptions options);

    const SimMountOptions& Options() const { return options_; }

    // --- Truth ---

    SimPointing Pointing() const;

    // Pointing at `processMs` on the clock's process time base; exact for any time from two
    // minutes before the latest pulse onwards (earlier pulses are folded into one offset).
    // Times after now assume that no further pulse arrives.
    SimPointing PointingAt(std::int64_t processMs) const;

    // Where a perfect mount would point.
    double TargetRaHours() const { return targetRaHours_; }
    double TargetDecDeg() const { return targetDecDeg_; }

    // Seconds of clock time since the mount was made (the periodic error's time base).
    double ElapsedSeconds() const;

    // Called for every accepted pulse (for truth logs); none by default.
    void SetPulseObserver(std::function<void(const SimPulseEvent&)> observer);

    // --- Commands beyond the members ---

    // Makes the mount read the given coordinates now; the target moves with it, so the
    // current pointing error is kept.
    void SyncTo(double raHours, double decDeg);
    void SetPierWest(bool west);

    // Every later call of `member` fails with a driver error carrying `message`.
    void FailMember(SimMember member, std::string message);
    void ClearFailure(SimMember member);
    void ClearFailures();

    // The link drops: Connected reads false and the other members answer "not connected".
    void DropConnection();
    // While set, writing Connected = true fails.
    void RefuseConnection(bool refuse) { refuseConnection_ = refuse; }

    // --- Telescope members (units of the ASCOM interface) ---

    SimReply<bool> Connected() const;
    SimError SetConnected(bool connected);
    SimReply<std::string> Name() const;
    SimReply<bool> CanPulseGuide() const;
    SimError PulseGuide(int direction, int durationMs);
    SimReply<bool> IsPulseGuiding() const;
    SimReply<bool> CanSetGuideRates() const;
    SimReply<double> GuideRateRightAscension() const;  // degrees per second
    SimReply<double> GuideRateDeclination() const;
    SimError SetGuideRateRightAscension(double degreesPerSecond);
    SimError SetGuideRateDeclination(double degreesPerSecond);
    SimReply<double> Declination() const;     // degrees
    SimReply<double> RightAscension() const;  // hours
    SimReply<int> SideOfPier() const;         // 0 pierEast, 1 pierWest
    SimReply<double> SiderealTime() const;    // hours, local
    SimReply<double> Altitude() const;        // degrees
    SimReply<double> Azimuth() const;         // degrees

    // The site; writes outside the interface's ranges are invalid values.
    SimReply<double> SiteLatitude() const;   // degrees north
    SimReply<double> SiteLongitude() const;  // degrees east, -180..180
    SimReply<double> SiteElevation() const;  // metres
    SimError SetSiteLatitude(double degrees);
    SimError SetSiteLongitude(double degrees);
    SimError SetSiteElevation(double metres);
    SimReply<CalendarTime> UtcDate() const;

    // Slews arrive at once and keep the mount's tracking errors; crossing the meridian turns
    // the pointing state as a German mount must. False: position is not reported, so neither
    // slews nor syncs are offered.
    bool CanSlewAndSync() const { return options_.reportsPosition; }
    SimError SlewToCoordinates(double raHours, double decDeg);
    SimError SyncToCoordinates(double raHours, double decDeg);
    // The pointing state a slew to the coordinates would end in: 0 pierEast, 1 pierWest.
    SimReply<int> DestinationSideOfPier(double raHours, double decDeg) const;

    // Milliseconds until every running pulse has ended (0 when none runs); for drivers that
    // answer PulseGuide synchronously.
    std::int64_t PulseRemainingMs() const;

private:
    struct Pulse {
        std::int64_t startMs = 0;
        std::int64_t durationMs = 0;
        double sign = 1;         // direction of the motion on its axis
        double arcsecPerMs = 0;  // motor speed at the time it started
        double lashArcsec = 0;   // motion taken up by backlash before the axis moves
    };
    enum Axis { kRa = 0, kDec = 1 };

    std::int64_t NowMs() const;
    SimError Check(SimMember member, bool needsConnection) const;
    SimError CheckPosition(SimMember member) const;
    SimError CheckConnected() const;
    SimError CheckSlewTarget(double raHours, double decDeg) const;
    SimError SetSiteValue(double& field, double value, double lowest, double highest,
                          const char* what);
    bool PierWestFor(double raHours) const;
    double AxisOffsetArcsec(Axis axis, std::int64_t atMs) const;
    static double PulseMotionArcsec(const Pulse& pulse, std::int64_t atMs);
    void EndRunningPulse(Axis axis, std::int64_t nowMs);
    void FoldOldPulses(std::int64_t nowMs);
    double LocalSiderealNow() const;

    const Clock& clock_;
    SimMountOptions options_;
    std::int64_t originMs_ = 0;
    double targetRaHours_ = 0;
    double targetDecDeg_ = 0;
    bool pierWest_ = false;
    double rateRaDegPerSec_ = 0;
    double rateDecDegPerSec_ = 0;
    bool connected_ = false;
    bool refuseConnection_ = false;

    std::array<std::vector<Pulse>, 2> pulses_;  // recent pulses per axis, oldest first
    std::array<double, 2> foldedArcsec_{};      // motion of pulses no longer kept
    double lashPosition_ = 0;          // play taken up: 0 (last moved South) .. backlash (North)
    double latestDecMotorArcsec_ = 0;  // signed motor motion of the latest declination pulse,
                                       // not yet in lashPosition_

    std::array<std::optional<std::string>, kSimMemberCount> failures_;
    std::function<void(const SimPulseEvent&)> pulseObserver_;
};

}  // namespace corvale::sim
