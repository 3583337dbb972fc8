/*
 * Simulates a guided mount whose true pointing is computed on demand from clock time: the target
 * coordinates, plus folded old pulse motion, linear drift, sinusoidal periodic error on RA, plus
 * the motion of the pulses still kept per axis. Telescope members first run Check, where an
 * injected failure beats "not connected". They then answer with a SimReply or SimError. Site, time
 * and slew members check only the connection. PulseGuide truncates a still-running pulse on its
 * axis, records the new one and folds pulses older than the history window into a per-axis sum.
 * Declination backlash is tracked across pulses by updating the taken-up play only when the next
 * declination pulse arrives.
 */
#include "simulator/sim_mount.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <utility>

#include "simulator/sky_math.h"

namespace corvale::sim {

namespace {

// Pulses that ended more than two minutes before the latest pulse are folded into foldedArcsec_.
// Before that point PointingAt can no longer tell when their motion happened.
constexpr std::int64_t kPulseHistoryMs = 120000;
constexpr double kSiderealDegPerSec = 0.004178074163137548;
// Upper bound for written guide rates; the options allow at most 10 times sidereal as well.
constexpr double kHighestRateDegPerSec = 10 * kSiderealDegPerSec;

// The order must match SimMember: SimMemberName indexes this table by the enum value, and
// SimMemberFromName casts the index back.
constexpr std::array<std::string_view, kSimMemberCount> kMemberNames = {
    "Connected",
    "Name",
    "CanPulseGuide",
    "PulseGuide",
    "IsPulseGuiding",
    "CanSetGuideRates",
    "GuideRateRightAscension",
    "GuideRateDeclination",
    "Declination",
    "RightAscension",
    "SideOfPier",
    "SiderealTime",
    "Altitude",
    "Azimuth",
};

// The four-iterator std::equal also compares lengths, so "Name" does not match "Names". Each char
// is cast to unsigned char before std::tolower, as that function requires.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

SimError NotImplemented(SimMember member) {
    return {kSimNotImplemented, std::string(SimMemberName(member)) + " is not implemented"};
}

// Leaves the error default-constructed, number 0, so the reply reads Ok.
template <typename T>
SimReply<T> Answer(T value) {
    SimReply<T> reply;
    reply.value = std::move(value);
    return reply;
}

// The value stays value-initialised; callers must check Ok before reading it.
template <typename T>
SimReply<T> Refusal(SimError error) {
    SimReply<T> reply;
    reply.error = std::move(error);
    return reply;
}

}  // namespace

std::string_view SimMemberName(SimMember member) {
    return kMemberNames[static_cast<std::size_t>(member)];
}

// Linear, case-insensitive search, so "pulseguide" gives kPulseGuide and an unknown name gives
// nullopt.
std::optional<SimMember> SimMemberFromName(std::string_view name) {
    for (std::size_t i = 0; i < kMemberNames.size(); ++i) {
        if (EqualNoCase(kMemberNames[i], name)) {
            return static_cast<SimMember>(i);
        }
    }
    return std::nullopt;
}

// originMs_ is the time base for drift and periodic error. A NaN start RA puts the target at
// sidereal time minus one hour, an hour angle of +1 h. Guide rates come as fractions of sidereal:
// 0.5 gives about 0.00209 degrees per second.
SimMount::SimMount(const Clock& clock, SimMountOptions options)
    : clock_(clock), options_(std::move(options)) {
    originMs_ = clock_.ProcessClockMs();
    targetRaHours_ = std::isnan(options_.raHours) ? WrapHours(LocalSiderealNow() - 1.0)
                                                  : WrapHours(options_.raHours);
    targetDecDeg_ = std::clamp(options_.decDeg, -90.0, 90.0);
    pierWest_ = options_.pierWest;
    rateRaDegPerSec_ = options_.guideRateRa * kSiderealDegPerSec;
    rateDecDegPerSec_ = options_.guideRateDec * kSiderealDegPerSec;
}

std::int64_t SimMount::NowMs() const {
    return clock_.ProcessClockMs();
}

double SimMount::ElapsedSeconds() const {
    return static_cast<double>(NowMs() - originMs_) / 1000.0;
}

// Sidereal time comes from the calendar UTC clock, while pulses and drift use the process clock.
double SimMount::LocalSiderealNow() const {
    return LocalSiderealHours(UnixMsFromCalendar(clock_.UtcNow()), options_.longitudeDeg);
}

void SimMount::SetPulseObserver(std::function<void(const SimPulseEvent&)> observer) {
    pulseObserver_ = std::move(observer);
}

// --- Truth ---

double SimMount::PulseMotionArcsec(const Pulse& pulse, std::int64_t atMs) {
    const std::int64_t elapsed =
        std::clamp<std::int64_t>(atMs - pulse.startMs, 0, pulse.durationMs);
    const double motor = pulse.arcsecPerMs * static_cast<double>(elapsed);
    return pulse.sign * std::max(0.0, motor - pulse.lashArcsec);
}

// Example of the periodic phase: with a 480 s period at 2 minutes, 2π·120/480 = π/2 is added to
// the start phase. Drift and periodic error grow from originMs_, not from the last sync.
double SimMount::AxisOffsetArcsec(Axis axis, std::int64_t atMs) const {
    const double minutes = static_cast<double>(atMs - originMs_) / 60000.0;
    double offset = foldedArcsec_[axis];
    if (axis == kRa) {
        offset += options_.driftRaArcsecPerMinute * minutes;
        if (options_.periodicPeriodSeconds > 0) {
            const double phase =
                2 * std::numbers::pi * minutes * 60 / options_.periodicPeriodSeconds +
                options_.periodicPhaseDeg * std::numbers::pi / 180;
            offset += options_.periodicAmplitudeArcsec * std::sin(phase);
        }
    } else {
        offset += options_.driftDecArcsecPerMinute * minutes;
    }
    for (const Pulse& pulse : pulses_[axis]) {
        offset += PulseMotionArcsec(pulse, atMs);
    }
    return offset;
}

SimPointing SimMount::PointingAt(std::int64_t processMs) const {
    SimPointing pointing;
    pointing.raAxisOffsetArcsec = AxisOffsetArcsec(kRa, processMs);
    pointing.decOffsetArcsec = AxisOffsetArcsec(kDec, processMs);
    // The RA offset is an axis angle, turned into hours of RA with kArcsecPerHourOfRa. Declination
    // is clamped after the offset is added, so it never passes a pole.
    pointing.raHours = WrapHours(targetRaHours_ + pointing.raAxisOffsetArcsec / kArcsecPerHourOfRa);
    pointing.decDeg =
        std::clamp(targetDecDeg_ + pointing.decOffsetArcsec / kArcsecPerDegree, -90.0, 90.0);
    pointing.pierWest = pierWest_;
    return pointing;
}

SimPointing SimMount::Pointing() const {
    return PointingAt(NowMs());
}

// --- Commands ---

void SimMount::SyncTo(double raHours, double decDeg) {
    const std::int64_t now = NowMs();
    targetRaHours_ = WrapHours(raHours - AxisOffsetArcsec(kRa, now) / kArcsecPerHourOfRa);
    targetDecDeg_ = decDeg - AxisOffsetArcsec(kDec, now) / kArcsecPerDegree;
}

void SimMount::SetPierWest(bool west) {
    pierWest_ = west;
}

void SimMount::FailMember(SimMember member, std::string message) {
    // A later call replaces the previous message for the same member.
    failures_[static_cast<std::size_t>(member)] = std::move(message);
}

void SimMount::ClearFailure(SimMember member) {
    failures_[static_cast<std::size_t>(member)].reset();
}

void SimMount::ClearFailures() {
    for (auto& failure : failures_) {
        failure.reset();
    }
}

// Only clears the link; SetConnected(true) can restore it unless RefuseConnection is set.
void SimMount::DropConnection() {
    connected_ = false;
}

// --- Members ---

SimError SimMount::Check(SimMember member, bool needsConnection) const {
    // The injected failure is tested first, so it is reported even while disconnected.
    const auto& failure = failures_[static_cast<std::size_t>(member)];
    if (failure) {
        return {kSimDriverError, *failure};
    }
    if (needsConnection && !connected_) {
        return {kSimNotConnected, "Not connected"};
    }
    return {};
}

SimError SimMount::CheckPosition(SimMember member) const {
    SimError error = Check(member, true);
    // reportsPosition is consulted only after failure and connection checks pass, so a
    // disconnected mount answers "not connected" rather than "not implemented".
    if (error.Ok() && !options_.reportsPosition) {
        error = NotImplemented(member);
    }
    return error;
}

SimReply<bool> SimMount::Connected() const {
    // Connected needs no connection, so it can read false after DropConnection.
    SimError error = Check(SimMember::kConnected, false);
    return error.Ok() ? Answer(connected_) : Refusal<bool>(std::move(error));
}

SimError SimMount::SetConnected(bool connected) {
    SimError error = Check(SimMember::kConnected, false);
    if (!error.Ok()) {
        return error;
    }
    // Refusal applies only to connecting; disconnecting always succeeds unless a failure is
    // injected.
    if (connected && refuseConnection_) {
        return {kSimDriverError, "The mount does not answer"};
    }
    connected_ = connected;
    return {};
}

SimReply<std::string> SimMount::Name() const {
    SimError error = Check(SimMember::kName, false);
    return error.Ok() ? Answer(options_.name) : Refusal<std::string>(std::move(error));
}

SimReply<bool> SimMount::CanPulseGuide() const {
    SimError error = Check(SimMember::kCanPulseGuide, false);
    return error.Ok() ? Answer(options_.canPulseGuide) : Refusal<bool>(std::move(error));
}

SimReply<bool> SimMount::CanSetGuideRates() const {
    SimError error = Check(SimMember::kCanSetGuideRates, false);
    return error.Ok() ? Answer(options_.canSetGuideRates) : Refusal<bool>(std::move(error));
}

// Cuts the axis's latest pulse short at nowMs if it is still running, so a new pulse replaces it
// instead of overlapping. Keeping this order means pulse end times on an axis never decrease.
void SimMount::EndRunningPulse(Axis axis, std::int64_t nowMs) {
    if (pulses_[axis].empty()) {
        return;
    }
    Pulse& last = pulses_[axis].back();
    if (last.startMs + last.durationMs <= nowMs) {
        return;
    }
    last.durationMs = std::max<std::int64_t>(0, nowMs - last.startMs);
    // The declination motor motion is recomputed from the shortened duration, so the backlash
    // update on the next pulse uses only what the motor really turned.
    if (axis == kDec) {
        latestDecMotorArcsec_ = last.sign * last.arcsecPerMs * static_cast<double>(last.durationMs);
    }
}

void SimMount::FoldOldPulses(std::int64_t nowMs) {
    for (int axis = kRa; axis <= kDec; ++axis) {
        auto& pulses = pulses_[axis];
        // Pulses are checked oldest first and folding stops at the first one still inside the
        // window. Each folded pulse adds its full motion, lash included, as evaluated at its end.
        while (!pulses.empty() &&
               pulses.front().startMs + pulses.front().durationMs < nowMs - kPulseHistoryMs) {
            const Pulse& pulse = pulses.front();
            foldedArcsec_[axis] += PulseMotionArcsec(pulse, pulse.startMs + pulse.durationMs);
            pulses.erase(pulses.begin());
        }
    }
}

SimError SimMount::PulseGuide(int direction, int durationMs) {
    SimError error = Check(SimMember::kPulseGuide, true);
    if (!error.Ok()) {
        return error;
    }
    if (!options_.canPulseGuide) {
        return NotImplemented(SimMember::kPulseGuide);
    }
    // Checks run in a fixed order: failure and connection, capability, direction, then duration;
    // the first failing check is returned.
    if (direction < kSimGuideNorth || direction > kSimGuideWest) {
        return {kSimInvalidValue, "Invalid guide direction " + std::to_string(direction)};
    }
    if (durationMs < 0 || durationMs > options_.maxPulseMs) {
        return {kSimInvalidValue, "Invalid guide duration " + std::to_string(durationMs) +
                                      " ms, allowed 0 to " + std::to_string(options_.maxPulseMs)};
    }
    const std::int64_t now = NowMs();
    // Directions 0 and 1 (North, South) drive declination; 2 and 3 (East, West) drive RA.
    const Axis axis = direction <= kSimGuideSouth ? kDec : kRa;
    // Truncation happens before the zero-duration return, so a 0 ms pulse stops the running pulse
    // on that axis and reports nothing to the observer.
    EndRunningPulse(axis, now);
    if (durationMs == 0) {
        return {};  // cancels the axis's running pulse
    }

    Pulse pulse;
    pulse.startMs = now;
    pulse.durationMs = durationMs;
    if (axis == kRa) {
        pulse.sign = direction == kSimGuideEast ? 1 : -1;
        pulse.sign *= options_.reverseRa ? -1 : 1;
        // The speed is fixed when the pulse starts, so a later guide-rate write does not change
        // pulses already recorded.
        pulse.arcsecPerMs = rateRaDegPerSec_ * kArcsecPerDegree / 1000.0;
    } else {
        pulse.sign = direction == kSimGuideNorth ? 1 : -1;
        pulse.sign *= options_.reverseDec ? -1 : 1;
        pulse.sign *= options_.decReversedOnWestPier && pierWest_ ? -1 : 1;
        pulse.arcsecPerMs = rateDecDegPerSec_ * kArcsecPerDegree / 1000.0;
        // Play taken up by the previous declination pulse, then what this one must take up.
        const double backlash = std::max(0.0, options_.decBacklashArcsec);
        // Example with 10" backlash: lashPosition_ 0 and a North pulse of 15" motor motion give a
        // lash of 10", so 5" of motion. The next pulse first sets lashPosition_ to clamp(0 + 15,
        // 0, 10) = 10. A South pulse then has a lash of 10".
        lashPosition_ = std::clamp(lashPosition_ + latestDecMotorArcsec_, 0.0, backlash);
        pulse.lashArcsec = pulse.sign > 0 ? backlash - lashPosition_ : lashPosition_;
        // This holds the full planned motion; EndRunningPulse lowers it if the pulse is cut short.
        latestDecMotorArcsec_ = pulse.sign * pulse.arcsecPerMs * durationMs;
    }
    pulses_[axis].push_back(pulse);
    // Folding runs after the new pulse is stored, measuring the history window against now.
    FoldOldPulses(now);
    if (pulseObserver_) {
        pulseObserver_(SimPulseEvent{now, direction, durationMs});
    }
    return {};
}

SimReply<bool> SimMount::IsPulseGuiding() const {
    SimError error = Check(SimMember::kIsPulseGuiding, true);
    if (!error.Ok()) {
        return Refusal<bool>(std::move(error));
    }
    if (!options_.canPulseGuide) {
        return Refusal<bool>(NotImplemented(SimMember::kIsPulseGuiding));
    }
    // True while the latest pulse on either axis has time left.
    return Answer(PulseRemainingMs() > 0);
}

// Only each axis's last pulse is checked, because earlier ones end no later than it starts.
// Starting from 0 keeps the result from going negative once all pulses have ended.
std::int64_t SimMount::PulseRemainingMs() const {
    const std::int64_t now = NowMs();
    std::int64_t remaining = 0;
    for (const auto& pulses : pulses_) {
        if (!pulses.empty()) {
            remaining = std::max(remaining, pulses.back().startMs + pulses.back().durationMs - now);
        }
    }
    return remaining;
}

SimReply<double> SimMount::GuideRateRightAscension() const {
    SimError error = Check(SimMember::kGuideRateRightAscension, true);
    return error.Ok() ? Answer(rateRaDegPerSec_) : Refusal<double>(std::move(error));
}

SimReply<double> SimMount::GuideRateDeclination() const {
    SimError error = Check(SimMember::kGuideRateDeclination, true);
    return error.Ok() ? Answer(rateDecDegPerSec_) : Refusal<double>(std::move(error));
}

namespace {

SimError CheckRate(double degreesPerSecond) {
    // The negated comparison also rejects NaN.
    if (!(degreesPerSecond >= 0 && degreesPerSecond <= kHighestRateDegPerSec)) {
        return {kSimInvalidValue,
                "Invalid guide rate " + std::to_string(degreesPerSecond) + " degrees per second"};
    }
    return {};
}

}  // namespace

SimError SimMount::SetGuideRateRightAscension(double degreesPerSecond) {
    SimError error = Check(SimMember::kGuideRateRightAscension, true);
    // Same order as PulseGuide: failure and connection, then capability, then range. The rate is
    // written only if all pass.
    if (error.Ok() && !options_.canSetGuideRates) {
        error = NotImplemented(SimMember::kGuideRateRightAscension);
    }
    if (error.Ok()) {
        error = CheckRate(degreesPerSecond);
    }
    if (error.Ok()) {
        rateRaDegPerSec_ = degreesPerSecond;
    }
    return error;
}

SimError SimMount::SetGuideRateDeclination(double degreesPerSecond) {
    SimError error = Check(SimMember::kGuideRateDeclination, true);
    if (error.Ok() && !options_.canSetGuideRates) {
        error = NotImplemented(SimMember::kGuideRateDeclination);
    }
    if (error.Ok()) {
        error = CheckRate(degreesPerSecond);
    }
    if (error.Ok()) {
        rateDecDegPerSec_ = degreesPerSecond;
    }
    return error;
}

SimReply<double> SimMount::Declination() const {
    SimError error = CheckPosition(SimMember::kDeclination);
    if (!error.Ok()) {
        return Refusal<double>(std::move(error));
    }
    // With zero position set, the reply is 0 but all the checks above still apply; Altitude and
    // Azimuth still use the true pointing.
    return Answer(options_.reportsZeroPosition ? 0.0 : Pointing().decDeg);
}

SimReply<double> SimMount::RightAscension() const {
    SimError error = CheckPosition(SimMember::kRightAscension);
    if (!error.Ok()) {
        return Refusal<double>(std::move(error));
    }
    return Answer(options_.reportsZeroPosition ? 0.0 : Pointing().raHours);
}

SimReply<int> SimMount::SideOfPier() const {
    SimError error = CheckPosition(SimMember::kSideOfPier);
    // Pier side follows SetPierWest and slews, not the pointing offsets.
    return error.Ok() ? Answer(pierWest_ ? 1 : 0) : Refusal<int>(std::move(error));
}

SimReply<double> SimMount::SiderealTime() const {
    SimError error = Check(SimMember::kSiderealTime, true);
    return error.Ok() ? Answer(LocalSiderealNow()) : Refusal<double>(std::move(error));
}

SimReply<double> SimMount::Altitude() const {
    SimError error = CheckPosition(SimMember::kAltitude);
    if (!error.Ok()) {
        return Refusal<double>(std::move(error));
    }
    const SimPointing p = Pointing();
    return Answer(
        EquatorialToHorizontal(p.raHours, p.decDeg, LocalSiderealNow(), options_.latitudeDeg)
            .altitudeDeg);
}

SimReply<double> SimMount::Azimuth() const {
    SimError error = CheckPosition(SimMember::kAzimuth);
    if (!error.Ok()) {
        return Refusal<double>(std::move(error));
    }
    const SimPointing p = Pointing();
    return Answer(
        EquatorialToHorizontal(p.raHours, p.decDeg, LocalSiderealNow(), options_.latitudeDeg)
            .azimuthDeg);
}

// --- Site, time, slews and syncs ---

SimError SimMount::CheckConnected() const {
    // Site and date members have no SimMember entry, so injected failures never reach them.
    return connected_ ? SimError{} : SimError{kSimNotConnected, "Not connected"};
}

SimReply<double> SimMount::SiteLatitude() const {
    SimError error = CheckConnected();
    return error.Ok() ? Answer(options_.latitudeDeg) : Refusal<double>(std::move(error));
}

SimReply<double> SimMount::SiteLongitude() const {
    SimError error = CheckConnected();
    if (!error.Ok()) {
        return Refusal<double>(std::move(error));
    }
    // Options take 0..360 east; the interface reads -180..180.
    double degrees = std::fmod(options_.longitudeDeg + 180.0, 360.0);
    if (degrees < 0) {
        degrees += 360.0;
    }
    return Answer(degrees - 180.0);
}

SimReply<double> SimMount::SiteElevation() const {
    SimError error = CheckConnected();
    return error.Ok() ? Answer(options_.elevationMetres) : Refusal<double>(std::move(error));
}

namespace {

SimError CheckRange(double value, double lowest, double highest, const char* what) {
    if (!(value >= lowest && value <= highest)) {
        return {kSimInvalidValue, "Invalid " + std::string(what) + " " + std::to_string(value) +
                                      ", allowed " + std::to_string(lowest) + " to " +
                                      std::to_string(highest)};
    }
    return {};
}

}  // namespace

// The field is changed only after both checks pass. The setters write options_, so later sidereal
// time, altitude and azimuth use the new site.
SimError SimMount::SetSiteValue(double& field, double value, double lowest, double highest,
                                const char* what) {
    SimError error = CheckConnected();
    if (error.Ok()) {
        error = CheckRange(value, lowest, highest, what);
    }
    if (error.Ok()) {
        field = value;
    }
    return error;
}

SimError SimMount::SetSiteLatitude(double degrees) {
    return SetSiteValue(options_.latitudeDeg, degrees, -90, 90, "site latitude");
}

SimError SimMount::SetSiteLongitude(double degrees) {
    return SetSiteValue(options_.longitudeDeg, degrees, -180, 180, "site longitude");
}

SimError SimMount::SetSiteElevation(double metres) {
    return SetSiteValue(options_.elevationMetres, metres, -300, 10000, "site elevation");
}

SimReply<CalendarTime> SimMount::UtcDate() const {
    SimError error = CheckConnected();
    return error.Ok() ? Answer(clock_.UtcNow()) : Refusal<CalendarTime>(std::move(error));
}

bool SimMount::PierWestFor(double raHours) const {
    // East of the meridian a German mount points through the pole.
    return WrapHours(LocalSiderealNow() - raHours) >= 12.0;
}

SimError SimMount::CheckSlewTarget(double raHours, double decDeg) const {
    SimError error = CheckConnected();
    if (error.Ok() && !CanSlewAndSync()) {
        error = {kSimNotImplemented, "Slewing and syncing are not implemented"};
    }
    // 24 h itself is rejected and NaN fails the negated test.
    if (error.Ok() && !(raHours >= 0 && raHours < 24)) {
        error = {kSimInvalidValue,
                 "Invalid right ascension " + std::to_string(raHours) + " h, allowed 0 to 24"};
    }
    if (error.Ok()) {
        error = CheckRange(decDeg, -90, 90, "declination");
    }
    return error;
}

SimError SimMount::SlewToCoordinates(double raHours, double decDeg) {
    SimError error = CheckSlewTarget(raHours, decDeg);
    if (error.Ok()) {
        // The pier side is set before SyncTo, and the slew arrives at once with its pointing
        // errors kept.
        pierWest_ = PierWestFor(raHours);
        SyncTo(raHours, decDeg);
    }
    return error;
}

SimError SimMount::SyncToCoordinates(double raHours, double decDeg) {
    SimError error = CheckSlewTarget(raHours, decDeg);
    if (error.Ok()) {
        SyncTo(raHours, decDeg);
    }
    return error;
}

SimReply<int> SimMount::DestinationSideOfPier(double raHours, double decDeg) const {
    SimError error = CheckSlewTarget(raHours, decDeg);
    // Reports the pier side a slew would choose without changing any state.
    return error.Ok() ? Answer(PierWestFor(raHours) ? 1 : 0) : Refusal<int>(std::move(error));
}

}  // namespace corvale::sim
