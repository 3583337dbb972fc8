/*
 * Drives a telescope through an INDI server by reading and writing the device's standard
 * properties over an IndiLink. Reads check the CONNECTION switch through RequireConnection, then
 * take a snapshot of the property and pick an element; NumberOf does this for numbers. Writes note
 * link_->Serial() before sending and wait for a newer update, judging the answer by its state and
 * Alert mark. Guide pulses are tracked per axis in pulses_ (0 North/South, 1 West/East), so
 * IsPulseGuiding can tell when each ends.
 */
#include "corvale/mount/indi_telescope.h"

#include <charconv>
#include <cmath>

#include "corvale/mount/indi_link.h"
#include "corvale/setup/guide_rate_units.h"
#include "simulator/sky_math.h"

namespace corvale {

namespace {

constexpr const char* kConnection = "CONNECTION";
constexpr const char* kGuideNS = "TELESCOPE_TIMED_GUIDE_NS";
constexpr const char* kGuideWE = "TELESCOPE_TIMED_GUIDE_WE";
constexpr const char* kGuideRate = "GUIDE_RATE";
constexpr const char* kGuideRateWE = "GUIDE_RATE_WE";
constexpr const char* kGuideRateNS = "GUIDE_RATE_NS";
constexpr const char* kCoordinatesNow = "EQUATORIAL_EOD_COORD";
constexpr const char* kCoordinatesJ2000 = "EQUATORIAL_COORD";
constexpr const char* kPierSide = "TELESCOPE_PIER_SIDE";
constexpr const char* kSite = "GEOGRAPHIC_COORD";
constexpr const char* kSiderealTime = "TIME_LST";
constexpr const char* kHorizontal = "HORIZONTAL_COORD";
constexpr const char* kCoordSet = "ON_COORD_SET";
// Extra wait in ListIndiDevices after the first DRIVER_INFO arrives.
constexpr int kIndiSettleMs = 300;

}  // namespace

IndiTelescope::IndiTelescope(std::string host, int port, std::string device, const Clock& clock,
                             IndiTimeouts timeouts)
    : host_(std::move(host)),
      port_(port),
      device_(std::move(device)),
      clock_(clock),
      timeouts_(timeouts),
      link_(std::make_unique<IndiLink>(host_, port_, device_)) {}

IndiTelescope::~IndiTelescope() = default;

// Connected means the link is open and CONNECTION's CONNECT element is on. A missing property or
// element counts as not connected.
bool IndiTelescope::DeviceConnected() const {
    if (!link_->IsOpen()) {
        return false;
    }
    const auto connection = link_->Find(device_, kConnection);
    return connection && connection->Switch("CONNECT").value_or(false);
}

DriverStatus IndiTelescope::RequireConnection() const {
    if (DeviceConnected()) {
        return DriverStatus::Success();
    }
    return DriverStatus::Failure("Not connected to INDI device \"" + device_ + "\"");
}

DriverReply<bool> IndiTelescope::Connected() {
    return DriverReply<bool>::Of(DeviceConnected());
}

DriverStatus IndiTelescope::SetConnected(bool connected) {
    // Both the disconnect and the connect path drop any tracked pulses.
    pulses_ = {};
    if (!connected) {
        link_->Close();
        return DriverStatus::Success();
    }
    const std::string where = host_ + ":" + std::to_string(port_);
    if (!link_->Open(timeouts_.connectMs)) {
        return DriverStatus::Failure("Cannot reach the INDI server at " + where);
    }
    IndiLink& link = *link_;
    const std::string& device = device_;
    // The device exists for this client once its CONNECTION property is defined. The predicate
    // runs with the link's lock held, so it uses FindLocked.
    if (!link.WaitFor([&] { return link.FindLocked(device, kConnection) != nullptr; },
                      timeouts_.deviceMs)) {
        return DriverStatus::Failure("The INDI server at " + where + " has no device \"" + device_ +
                                     "\"");
    }
    if (!DeviceConnected()) {
        // Only updates newer than this serial count as the answer. With serial 40, an update at 41
        // that is still Busy keeps waiting, and one at 42 that is Ok with CONNECT on ends the
        // wait. Alert also ends it, and DeviceConnected then fails the call.
        const std::uint64_t sent = link.Serial();
        link.SendSwitches(device_, kConnection, {{"CONNECT", true}, {"DISCONNECT", false}});
        const bool answered = link.WaitFor(
            [&] {
                const IndiPropertySnapshot* p = link.FindLocked(device, kConnection);
                return p != nullptr && p->serial > sent &&
                       (p->state == IPS_ALERT ||
                        (p->state != IPS_BUSY && p->Switch("CONNECT").value_or(false)));
            },
            timeouts_.deviceMs);
        if (!answered || !DeviceConnected()) {
            return DriverStatus::Failure("INDI device \"" + device_ + "\" did not connect");
        }
    }
    // The mount's own properties are defined once it is connected.
    link.WaitFor(
        [&] {
            return link.FindLocked(device, kCoordinatesNow) != nullptr &&
                   link.FindLocked(device, kGuideNS) != nullptr &&
                   link.FindLocked(device, kGuideWE) != nullptr;
        },
        timeouts_.deviceMs);
    // Success does not depend on the preceding wait. Properties that never appeared show up later
    // as failures of the calls that need them.
    return DriverStatus::Success();
}

DriverReply<std::string> IndiTelescope::Name() {
    return DriverReply<std::string>::Of(device_);
}

DriverReply<bool> IndiTelescope::CanPulseGuide() {
    const DriverStatus connected = RequireConnection();
    if (!connected.Ok()) {
        return DriverReply<bool>::Failure(connected);
    }
    // Pulse guiding needs both timed guide vectors to be defined.
    return DriverReply<bool>::Of(link_->Find(device_, kGuideNS).has_value() &&
                                 link_->Find(device_, kGuideWE).has_value());
}

DriverStatus IndiTelescope::PulseGuide(int direction, int durationMs) {
    const DriverStatus connected = RequireConnection();
    if (!connected.Ok()) {
        return connected;
    }
    if (direction < kGuideNorth || direction > kGuideWest) {
        return DriverStatus::Failure("Invalid guide direction " + std::to_string(direction));
    }
    if (durationMs < 0) {
        return DriverStatus::Failure("Invalid guide duration " + std::to_string(durationMs));
    }
    if (durationMs == 0) {
        return DriverStatus::Success();  // a pulse of nothing; devices only echo it
    }
    // North (0) and South (1) use axis 0, TELESCOPE_TIMED_GUIDE_NS; East (2) and West (3) use axis
    // 1, TELESCOPE_TIMED_GUIDE_WE.
    const int axis = direction <= kGuideSouth ? 0 : 1;
    const std::string property = axis == 0 ? kGuideNS : kGuideWE;
    if (!link_->Find(device_, property)) {
        return DriverStatus::Failure("INDI device \"" + device_ + "\" has no " + property);
    }
    const double ms = durationMs;
    // Both elements of the axis are sent, the unused one as 0. East for 250 ms sends TIMED_GUIDE_W
    // 0 and TIMED_GUIDE_E 250.
    std::vector<std::pair<std::string, double>> values;
    if (axis == 0) {
        values = {{"TIMED_GUIDE_N", direction == kGuideNorth ? ms : 0},
                  {"TIMED_GUIDE_S", direction == kGuideSouth ? ms : 0}};
    } else {
        values = {{"TIMED_GUIDE_W", direction == kGuideWest ? ms : 0},
                  {"TIMED_GUIDE_E", direction == kGuideEast ? ms : 0}};
    }
    // Recorded before sending, so serialAtSend precedes any reply. A new pulse on the same axis
    // replaces the old record.
    PendingPulse& pulse = pulses_[static_cast<std::size_t>(axis)];
    pulse.serialAtSend = link_->Serial();
    pulse.sentAtMs = clock_.MillisecondCounter();
    pulse.durationMs = durationMs;
    pulse.active = true;
    link_->SendNumbers(device_, property, values);

    IndiLink& link = *link_;
    const std::string& device = device_;
    const std::uint64_t sent = pulse.serialAtSend;
    // Waits up to replyMs for any update or removal of the property. A timeout alone is not a
    // failure; only an Alert after the send is.
    link.WaitFor(
        [&] {
            const IndiPropertySnapshot* p = link.FindLocked(device, property);
            return p == nullptr || p->serial > sent;
        },
        timeouts_.replyMs);
    const auto answer = link_->Find(device_, property);
    if (answer && answer->lastAlertSerial > sent) {
        pulse.active = false;
        return DriverStatus::Failure("INDI device \"" + device_ + "\" refused the guide pulse (" +
                                     property + " went to Alert)");
    }
    return DriverStatus::Success();
}

// Decides whether the axis's pulse is still on, clearing active once it is not. A vanished
// property ends the pulse, and an Alert since the send is a failure. Passing duration plus
// pulseMarginMs ends it whatever the device says. A Busy state seen since the send lets the
// current state decide, and with no update yet the pulse counts as running. For 500 ms with a 200
// ms margin, still Busy at 600 ms means running, and at 700 ms it has ended.
DriverReply<bool> IndiTelescope::PulseRunning(int axis) {
    PendingPulse& pulse = pulses_[static_cast<std::size_t>(axis)];
    if (!pulse.active) {
        return DriverReply<bool>::Of(false);
    }
    const std::string property = axis == 0 ? kGuideNS : kGuideWE;
    const auto snapshot = link_->Find(device_, property);
    if (!snapshot) {
        pulse.active = false;
        return DriverReply<bool>::Of(false);
    }
    // Unsigned subtraction keeps elapsed correct across a wrap of the millisecond counter.
    const std::uint32_t elapsed = clock_.MillisecondCounter() - pulse.sentAtMs;
    bool running = true;
    if (snapshot->lastAlertSerial > pulse.serialAtSend) {
        pulse.active = false;
        return DriverReply<bool>::Failure("INDI device \"" + device_ + "\" reported the guide " +
                                          "pulse failed (" + property + " went to Alert)");
    }
    if (elapsed >= static_cast<std::uint32_t>(pulse.durationMs + timeouts_.pulseMarginMs)) {
        running = false;
    } else if (snapshot->lastBusySerial > pulse.serialAtSend) {
        running = snapshot->state == IPS_BUSY;
    } else if (snapshot->serial > pulse.serialAtSend) {
        // Answered Ok or Idle at once: the mount times the pulse itself.
        running = elapsed < static_cast<std::uint32_t>(pulse.durationMs);
    }
    pulse.active = running;
    return DriverReply<bool>::Of(running);
}

DriverReply<bool> IndiTelescope::IsPulseGuiding() {
    const DriverStatus connected = RequireConnection();
    if (!connected.Ok()) {
        return DriverReply<bool>::Failure(connected);
    }
    // Both axes are evaluated before either result is checked, so both pulse records update. A
    // North/South failure is reported first.
    const auto northSouth = PulseRunning(0);
    const auto westEast = PulseRunning(1);
    if (!northSouth.Ok()) {
        return northSouth;
    }
    if (!westEast.Ok()) {
        return westEast;
    }
    return DriverReply<bool>::Of(northSouth.value || westEast.value);
}

// Fails separately for no connection, a missing property and a missing element, naming what is
// missing.
DriverReply<double> IndiTelescope::NumberOf(const char* property, const char* element) {
    const DriverStatus connected = RequireConnection();
    if (!connected.Ok()) {
        return DriverReply<double>::Failure(connected);
    }
    const auto snapshot = link_->Find(device_, property);
    if (!snapshot) {
        return DriverReply<double>::Failure("INDI device \"" + device_ + "\" has no " + property);
    }
    const auto value = snapshot->Number(element);
    if (!value) {
        return DriverReply<double>::Failure("INDI property " + std::string(property) + " has no " +
                                            element);
    }
    return DriverReply<double>::Of(*value);
}

DriverReply<bool> IndiTelescope::CanSetGuideRates() {
    const DriverStatus connected = RequireConnection();
    if (!connected.Ok()) {
        return DriverReply<bool>::Failure(connected);
    }
    const auto rates = link_->Find(device_, kGuideRate);
    // Rates are settable only when GUIDE_RATE is not read-only and has both the WE and NS
    // elements.
    return DriverReply<bool>::Of(rates && rates->permission != IP_RO &&
                                 rates->Number(kGuideRateWE) && rates->Number(kGuideRateNS));
}

DriverReply<double> IndiTelescope::GuideRateRightAscension() {
    // Converted with GuideRateToDegreesPerSecond; SetGuideRate writes the device value as degrees
    // per second over kSiderealDegreesPerSecond.
    auto rate = NumberOf(kGuideRate, kGuideRateWE);
    if (rate.Ok()) {
        rate.value = GuideRateToDegreesPerSecond(rate.value);
    }
    return rate;
}

DriverReply<double> IndiTelescope::GuideRateDeclination() {
    auto rate = NumberOf(kGuideRate, kGuideRateNS);
    if (rate.Ok()) {
        rate.value = GuideRateToDegreesPerSecond(rate.value);
    }
    return rate;
}

DriverStatus IndiTelescope::SetGuideRate(const char* element, double degreesPerSecond) {
    // Both current elements are read because the whole vector is sent, so the element not named
    // keeps its value. Read failures are returned before the new rate is checked.
    auto westEast = NumberOf(kGuideRate, kGuideRateWE);
    auto northSouth = NumberOf(kGuideRate, kGuideRateNS);
    if (!westEast.Ok()) {
        return westEast.status;
    }
    if (!northSouth.Ok()) {
        return northSouth.status;
    }
    if (!std::isfinite(degreesPerSecond) || degreesPerSecond < 0) {
        return DriverStatus::Failure("Invalid guide rate");
    }
    // For example, half of kSiderealDegreesPerSecond gives 0.5. The ternary below picks which
    // reply's value receives it.
    const double fraction = degreesPerSecond / kSiderealDegreesPerSecond;
    (std::string(element) == kGuideRateWE ? westEast.value : northSouth.value) = fraction;
    return SendAndWait(kGuideRate,
                       {{kGuideRateWE, westEast.value}, {kGuideRateNS, northSouth.value}});
}

DriverStatus IndiTelescope::SetGuideRateRightAscension(double degreesPerSecond) {
    return SetGuideRate(kGuideRateWE, degreesPerSecond);
}

DriverStatus IndiTelescope::SetGuideRateDeclination(double degreesPerSecond) {
    return SetGuideRate(kGuideRateNS, degreesPerSecond);
}

// Waits up to deviceMs for an update after the send that is not Busy, or for the property to go. A
// timeout or a removed property counts as "did not answer". Any Alert since the send counts as
// "refused", even if a later update is Ok.
DriverStatus IndiTelescope::SendAndWait(const std::string& property,
                                        const std::vector<std::pair<std::string, double>>& values) {
    IndiLink& link = *link_;
    const std::string& device = device_;
    const std::uint64_t sent = link.Serial();
    link.SendNumbers(device_, property, values);
    const bool answered = link.WaitFor(
        [&] {
            const IndiPropertySnapshot* p = link.FindLocked(device, property);
            return p == nullptr || (p->serial > sent && p->state != IPS_BUSY);
        },
        timeouts_.deviceMs);
    const auto answer = link.Find(device_, property);
    if (!answered || !answer) {
        return DriverStatus::Failure("INDI device \"" + device_ + "\" did not answer " + property);
    }
    if (answer->lastAlertSerial > sent) {
        return DriverStatus::Failure("INDI device \"" + device_ + "\" refused the new " + property);
    }
    return DriverStatus::Success();
}

DriverReply<double> IndiTelescope::Declination() {
    auto value = NumberOf(kCoordinatesNow, "DEC");
    // EQUATORIAL_COORD is tried only when the EOD read failed and the device defines it. Otherwise
    // the EOD reply stands, failure included.
    return value.Ok() || !link_->Find(device_, kCoordinatesJ2000)
               ? value
               : NumberOf(kCoordinatesJ2000, "DEC");
}

DriverReply<double> IndiTelescope::RightAscension() {
    auto value = NumberOf(kCoordinatesNow, "RA");
    return value.Ok() || !link_->Find(device_, kCoordinatesJ2000)
               ? value
               : NumberOf(kCoordinatesJ2000, "RA");
}

DriverReply<int> IndiTelescope::SideOfPier() {
    const DriverStatus connected = RequireConnection();
    if (!connected.Ok()) {
        return DriverReply<int>::Failure(connected);
    }
    const auto side = link_->Find(device_, kPierSide);
    if (!side) {
        return DriverReply<int>::Failure("INDI device \"" + device_ + "\" has no " + kPierSide);
    }
    // Mapped by name: INDI numbers the sides the other way round.
    if (side->Switch("PIER_EAST").value_or(false)) {
        return DriverReply<int>::Of(kPierEast);
    }
    if (side->Switch("PIER_WEST").value_or(false)) {
        return DriverReply<int>::Of(kPierWest);
    }
    // With neither switch on, the side is kPierUnknown.
    return DriverReply<int>::Of(kPierUnknown);
}

DriverReply<double> IndiTelescope::LocalSidereal() {
    // TIME_LST is used when defined. Otherwise LST is computed from the site's LONG and the
    // clock's UTC time, and a failed LONG read is returned as it is.
    if (link_->Find(device_, kSiderealTime)) {
        return NumberOf(kSiderealTime, "LST");
    }
    auto longitude = NumberOf(kSite, "LONG");
    if (longitude.Ok()) {
        longitude.value =
            sim::LocalSiderealHours(sim::UnixMsFromCalendar(clock_.UtcNow()), longitude.value);
    }
    return longitude;
}

DriverReply<double> IndiTelescope::SiderealTime() {
    return LocalSidereal();
}

DriverReply<double> IndiTelescope::Altitude() {
    // HORIZONTAL_COORD is read directly when defined. Otherwise altitude is computed from RA, Dec,
    // local sidereal time and site latitude.
    if (link_->Find(device_, kHorizontal)) {
        return NumberOf(kHorizontal, "ALT");
    }
    const auto ra = RightAscension();
    const auto dec = Declination();
    const auto lst = LocalSidereal();
    const auto latitude = NumberOf(kSite, "LAT");
    // Returns the first failure in the order RA, Dec, LST, latitude.
    for (const auto* reply : {&ra, &dec, &lst, &latitude}) {
        if (!reply->Ok()) {
            return *reply;
        }
    }
    return DriverReply<double>::Of(
        sim::EquatorialToHorizontal(ra.value, dec.value, lst.value, latitude.value).altitudeDeg);
}

DriverReply<double> IndiTelescope::Azimuth() {
    // Same fallback as Altitude, taking the azimuth of the same conversion.
    if (link_->Find(device_, kHorizontal)) {
        return NumberOf(kHorizontal, "AZ");
    }
    const auto ra = RightAscension();
    const auto dec = Declination();
    const auto lst = LocalSidereal();
    const auto latitude = NumberOf(kSite, "LAT");
    for (const auto* reply : {&ra, &dec, &lst, &latitude}) {
        if (!reply->Ok()) {
            return *reply;
        }
    }
    return DriverReply<double>::Of(
        sim::EquatorialToHorizontal(ra.value, dec.value, lst.value, latitude.value).azimuthDeg);
}

DriverStatus IndiTelescope::SyncTo(double raHours, double decDeg) {
    const DriverStatus connected = RequireConnection();
    if (!connected.Ok()) {
        return connected;
    }
    const auto mode = link_->Find(device_, kCoordSet);
    // Syncing needs ON_COORD_SET with a SYNC element. All its switches are sent with only SYNC on;
    // then the coordinates go to EQUATORIAL_EOD_COORD and SendAndWait judges the answer.
    if (!mode || !mode->Switch("SYNC")) {
        return DriverStatus::Failure("INDI device \"" + device_ + "\" cannot sync");
    }
    std::vector<std::pair<std::string, bool>> switches;
    for (const auto& [name, on] : mode->switches) {
        switches.emplace_back(name, name == "SYNC");
    }
    IndiLink& link = *link_;
    const std::string& device = device_;
    const std::uint64_t sent = link.Serial();
    link.SendSwitches(device_, kCoordSet, switches);
    // This wait is bounded by replyMs and its result is not checked; the coordinate send decides
    // the outcome.
    link.WaitFor(
        [&] {
            const IndiPropertySnapshot* p = link.FindLocked(device, kCoordSet);
            return p == nullptr || p->serial > sent;
        },
        timeouts_.replyMs);
    return SendAndWait(kCoordinatesNow, {{"RA", raHours}, {"DEC", decDeg}});
}

// Lists the devices whose DRIVER_INTERFACE shares a bit with interfaceMask, or returns an empty
// list for an unreachable server. waitMs bounds both the connect and the wait for the first
// DRIVER_INFO.
std::vector<std::string> ListIndiDevices(const std::string& host, int port, int waitMs,
                                         unsigned interfaceMask) {
    IndiLink link(host, port, "");
    if (!link.Open(waitMs)) {
        return {};
    }
    // Every device defines DRIVER_INFO; give the rest of the burst a moment to arrive.
    link.WaitFor([&] { return link.CountLocked("DRIVER_INFO") > 0; }, waitMs);
    // The predicate never holds, so this always waits the full kIndiSettleMs.
    link.WaitFor([] { return false; }, kIndiSettleMs);
    std::vector<std::string> telescopes;
    for (const std::string& device : link.Devices()) {
        const auto info = link.Find(device, "DRIVER_INFO");
        const auto interfaceText = info ? info->Text("DRIVER_INTERFACE") : std::nullopt;
        // A missing or non-numeric DRIVER_INTERFACE leaves 0, which no mask matches. "5" with mask
        // 1 gives 5 & 1 = 1, so that device is kept.
        unsigned interfaces = 0;
        if (interfaceText) {
            std::from_chars(interfaceText->data(), interfaceText->data() + interfaceText->size(),
                            interfaces);
        }
        if ((interfaces & interfaceMask) != 0) {
            telescopes.push_back(device);
        }
    }
    return telescopes;
}

}  // namespace corvale
