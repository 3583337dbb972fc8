/*
 * Holds the telescope interface as one table of members, each with its verb, whether it needs a
 * connection, its parameters and a handler. It also holds the lookup and parameter reading that
 * the device runs before calling a handler. Handlers reach the mount and the device's own state
 * through a context and turn the mount's replies or errors into Alpaca responses; a null handler
 * means not implemented. Members the simulated mount lacks answer fixed values (not slewing,
 * tracking at sidereal rate, not parked), and the capability members report the same limits, so
 * clients see a consistent picture.
 */
#include "simulator/alpaca/alpaca_telescope_members.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

#include "platform/c_format.h"
#include "simulator/alpaca/alpaca_params.h"

namespace corvale::sim {

namespace {

// Enumeration values of the ASCOM telescope interface as they go on the wire: alignment mode,
// equatorial system and drive rate.
constexpr int kAlignmentGermanPolar = 2;
constexpr int kEquatorialTopocentric = 1;
constexpr int kDriveSidereal = 0;
constexpr int kAxisCount = 3;  // primary, secondary, tertiary
constexpr int kInterfaceVersion = 4;

using P = AlpacaParamType;
using Ctx = AlpacaTelescopeContext;
using Args = AlpacaMemberArgs;

// Turns a mount reply into a value response, or into an error carrying the mount's own error
// number and message.
template <typename T>
AlpacaResponse FromReply(const SimReply<T>& reply) {
    if (!reply.Ok()) {
        return AlpacaResponse::Error(reply.error.number, reply.error.message);
    }
    return AlpacaResponse::Value(reply.value);
}

// Every range check in the table answers with the invalid-value error number through this.
AlpacaResponse Invalid(std::string message) {
    return AlpacaResponse::Error(kSimInvalidValue, std::move(message));
}

// Gives ISO 8601 with seven fractional digits: the three millisecond digits followed by four
// zeros, so a millisecond of 7 ends the text with .0070000Z.
std::string FormatUtc(const CalendarTime& t) {
    return FormatC("%04d-%02d-%02dT%02d:%02d:%02d.%03d0000Z", t.year, t.month, t.day, t.hour,
                   t.minute, t.second, t.millisecond);
}

AlpacaResponse UtcDate(Ctx& c, const Args&) {
    const SimReply<CalendarTime> now = c.mount.UtcDate();
    if (!now.Ok()) {
        return AlpacaFromSimError(now.error);
    }
    return AlpacaResponse::Value(FormatUtc(now.value));
}

// numbers[0] is the Axis parameter already read as Int32, so only 0, 1 and 2 pass; 3 or -1 gets
// the invalid-value error.
AlpacaResponse CheckAxis(const Args& a) {
    const double axis = a.numbers[0];
    return axis >= 0 && axis < kAxisCount
               ? AlpacaResponse::Done()
               : Invalid("Invalid axis " + FormatC("%.0f", axis) + ", allowed 0 to 2");
}

// The operational state in one reply: the readable state members that answer now.
AlpacaResponse DeviceState(Ctx& c, const Args& a) {
    // Each add keeps an entry only when its reply has no error and carries a value. If a mount
    // reading fails, that name is simply left out instead of failing the whole reply.
    nlohmann::json entries = nlohmann::json::array();
    auto add = [&](const char* name, const AlpacaResponse& reply) {
        if (reply.errorNumber == 0 && reply.value) {
            entries.push_back({{"Name", name}, {"Value", *reply.value}});
        }
    };
    add("Altitude", FromReply(c.mount.Altitude()));
    // These fixed entries match the fixed answers of the AtHome, AtPark, Slewing and Tracking
    // members in the table.
    add("AtHome", AlpacaResponse::Value(false));
    add("AtPark", AlpacaResponse::Value(false));
    add("Azimuth", FromReply(c.mount.Azimuth()));
    add("Declination", FromReply(c.mount.Declination()));
    add("IsPulseGuiding", FromReply(c.mount.IsPulseGuiding()));
    add("RightAscension", FromReply(c.mount.RightAscension()));
    add("SideOfPier", FromReply(c.mount.SideOfPier()));
    add("SiderealTime", FromReply(c.mount.SiderealTime()));
    add("Slewing", AlpacaResponse::Value(false));
    add("Tracking", AlpacaResponse::Value(true));
    // One UTC reading fills both UTCDate and TimeStamp, so the two always agree within a reply.
    const AlpacaResponse utc = UtcDate(c, a);
    add("UTCDate", utc);
    add("TimeStamp", utc);
    return AlpacaResponse::Value(std::move(entries));
}

// Stores both coordinates as read, without range checks; MoveTo calls it only after the mount has
// accepted them.
AlpacaResponse SetTarget(Ctx& c, const Args& a) {
    c.state.targetRaHours = a.numbers[0];
    c.state.targetDecDeg = a.numbers[1];
    return AlpacaResponse::Done();
}

// Slews and syncs to the given coordinates, which become the target as the interface says.
template <SimError (SimMount::*Move)(double, double)>
AlpacaResponse MoveTo(Ctx& c, const Args& a) {
    // Move is SlewToCoordinates or SyncToCoordinates. The target changes only when the mount
    // reports success, so a refused slew leaves the previous target in place.
    const SimError error = (c.mount.*Move)(a.numbers[0], a.numbers[1]);
    return error.Ok() ? SetTarget(c, a) : AlpacaFromSimError(error);
}

template <SimError (SimMount::*Move)(double, double)>
AlpacaResponse MoveToTarget(Ctx& c, const Args&) {
    // Both coordinates must have been set, by their own PUTs or by an earlier successful slew or
    // sync, or the value-not-set error is returned. A move to the target leaves the target
    // unchanged.
    if (!c.state.targetRaHours || !c.state.targetDecDeg) {
        return AlpacaResponse::Error(kSimValueNotSet, "The target has not been set");
    }
    return AlpacaFromSimError((c.mount.*Move)(*c.state.targetRaHours, *c.state.targetDecDeg));
}

// Member is a pointer to a SimMount method taking nothing and returning a SimReply, so one
// template serves every read that maps straight onto the mount.
template <auto Member>
AlpacaResponse MountValue(Ctx& c, const Args&) {
    return FromReply((c.mount.*Member)());
}

template <auto Member>
AlpacaResponse SetMountValue(Ctx& c, const Args& a) {
    return AlpacaFromSimError((c.mount.*Member)(a.numbers[0]));
}

AlpacaResponse False(Ctx&, const Args&) {
    return AlpacaResponse::Value(false);
}

AlpacaResponse True(Ctx&, const Args&) {
    return AlpacaResponse::Value(true);
}

// The RA and Dec rates always read zero, matching their PUTs being not implemented.
AlpacaResponse Zero(Ctx&, const Args&) {
    return AlpacaResponse::Value(0.0);
}

// One mount capability answers CanSlew, CanSlewAsync and CanSync alike.
AlpacaResponse CanSlewAndSync(Ctx& c, const Args&) {
    return AlpacaResponse::Value(c.mount.CanSlewAndSync());
}

AlpacaResponse Target(const std::optional<double>& value) {
    return value ? AlpacaResponse::Value(*value)
                 : AlpacaResponse::Error(kSimValueNotSet, "The target has not been set");
}

// The table is built once, on the first call, into a function-local static; the parameter lists
// are copied into it, so the locals may go out of scope. Lookup takes the first entry that
// matches, so a name listed twice for one verb would leave the second entry unreachable. The same
// name may appear once as GET and once as PUT.
const std::vector<AlpacaTelescopeMember>& Members() {
    constexpr bool kGet = false;
    constexpr bool kPut = true;
    constexpr bool kFree = false;      // answers whether connected or not
    constexpr bool kConnected = true;  // needs the connection
    constexpr AlpacaTelescopeHandler kNotImplemented = nullptr;
    const std::vector<AlpacaParam> none;
    const std::vector<AlpacaParam> coordinates = {{"RightAscension", P::kDouble},
                                                  {"Declination", P::kDouble}};
    const std::vector<AlpacaParam> altAz = {{"Azimuth", P::kDouble}, {"Altitude", P::kDouble}};
    const std::vector<AlpacaParam> axis = {{"Axis", P::kInt32}};
    const std::vector<AlpacaParam> command = {{"Command", P::kText}, {"Raw", P::kBool}};
    static const std::vector<AlpacaTelescopeMember> members = {
        // Common to every device.
        {"Connected", kGet, kFree, none, MountValue<&SimMount::Connected>},
        {"Connecting", kGet, kFree, none, False},  // connects at once
        {"Description", kGet, kFree, none,
         [](Ctx&, const Args&) {
             return AlpacaResponse::Value("Simulated German equatorial mount of the Corvale sky");
         }},
        {"DeviceState", kGet, kConnected, none, DeviceState},
        {"DriverInfo", kGet, kFree, none,
         [](Ctx&, const Args&) { return AlpacaResponse::Value("Corvale sky simulator"); }},
        {"DriverVersion", kGet, kFree, none,
         [](Ctx&, const Args&) { return AlpacaResponse::Value("1.0"); }},
        {"InterfaceVersion", kGet, kFree, none,
         [](Ctx&, const Args&) { return AlpacaResponse::Value(kInterfaceVersion); }},
        {"Name", kGet, kFree, none, MountValue<&SimMount::Name>},
        {"SupportedActions", kGet, kFree, none,
         [](Ctx&, const Args&) { return AlpacaResponse::Value(nlohmann::json::array()); }},
        {"Connected",
         kPut,
         kFree,
         {{"Connected", P::kBool}},
         [](Ctx& c, const Args& a) { return AlpacaFromSimError(c.mount.SetConnected(a.flag)); }},
        {"Connect", kPut, kFree, none,
         [](Ctx& c, const Args&) { return AlpacaFromSimError(c.mount.SetConnected(true)); }},
        {"Disconnect", kPut, kFree, none,
         [](Ctx& c, const Args&) { return AlpacaFromSimError(c.mount.SetConnected(false)); }},
        {"Action",
         kPut,
         kConnected,
         {{"Action", P::kText}, {"Parameters", P::kText}},
         [](Ctx&, const Args& a) {
             // Every action is refused with the action-not-implemented error naming it, and
             // SupportedActions accordingly lists none.
             return AlpacaResponse::Error(kSimActionNotImplemented,
                                          "Action \"" + a.texts[0] + "\" is not implemented");
         }},
        {"CommandBlind", kPut, kConnected, command, kNotImplemented},
        {"CommandBool", kPut, kConnected, command, kNotImplemented},
        {"CommandString", kPut, kConnected, command, kNotImplemented},

        // What the mount is and can do.
        {"AlignmentMode", kGet, kConnected, none,
         [](Ctx&, const Args&) { return AlpacaResponse::Value(kAlignmentGermanPolar); }},
        {"ApertureArea", kGet, kConnected, none, kNotImplemented},
        {"ApertureDiameter", kGet, kConnected, none, kNotImplemented},
        {"FocalLength", kGet, kConnected, none,
         [](Ctx& c, const Args&) {
             // NaN, the value until SetFocalLength is called, makes this member report not
             // implemented; any other value, zero or negative included, is returned as set.
             return std::isnan(c.state.focalLengthMetres)
                        ? AlpacaResponse::Error(kSimNotImplemented,
                                                "FocalLength is not implemented")
                        : AlpacaResponse::Value(c.state.focalLengthMetres);
         }},
        {"EquatorialSystem", kGet, kConnected, none,
         [](Ctx&, const Args&) { return AlpacaResponse::Value(kEquatorialTopocentric); }},
        {"DoesRefraction", kGet, kConnected, none, False},
        {"DoesRefraction", kPut, kConnected, {{"DoesRefraction", P::kBool}}, kNotImplemented},
        {"CanFindHome", kGet, kFree, none, False},
        {"CanPark", kGet, kFree, none, False},
        {"CanPulseGuide", kGet, kFree, none, MountValue<&SimMount::CanPulseGuide>},
        {"CanSetDeclinationRate", kGet, kFree, none, False},
        {"CanSetGuideRates", kGet, kFree, none, MountValue<&SimMount::CanSetGuideRates>},
        {"CanSetPark", kGet, kFree, none, False},
        {"CanSetPierSide", kGet, kFree, none, False},
        {"CanSetRightAscensionRate", kGet, kFree, none, False},
        {"CanSetTracking", kGet, kFree, none, False},
        {"CanSlew", kGet, kFree, none, CanSlewAndSync},
        {"CanSlewAltAz", kGet, kFree, none, False},
        {"CanSlewAltAzAsync", kGet, kFree, none, False},
        {"CanSlewAsync", kGet, kFree, none, CanSlewAndSync},
        {"CanSync", kGet, kFree, none, CanSlewAndSync},
        {"CanSyncAltAz", kGet, kFree, none, False},
        {"CanUnpark", kGet, kFree, none, False},
        {"CanMoveAxis", kGet, kFree, axis,
         [](Ctx&, const Args& a) {
             // The axis is still validated before answering false, so an out-of-range axis gets an
             // invalid-value error rather than false.
             const AlpacaResponse checked = CheckAxis(a);
             return checked.errorNumber != 0 ? checked : AlpacaResponse::Value(false);
         }},
        {"AxisRates", kGet, kConnected, axis,
         [](Ctx&, const Args& a) {
             // An empty rate list matches CanMoveAxis being false for every axis.
             const AlpacaResponse checked = CheckAxis(a);
             return checked.errorNumber != 0 ? checked
                                             : AlpacaResponse::Value(nlohmann::json::array());
         }},

        // Where it points.
        {"RightAscension", kGet, kFree, none, MountValue<&SimMount::RightAscension>},
        {"Declination", kGet, kFree, none, MountValue<&SimMount::Declination>},
        {"Altitude", kGet, kFree, none, MountValue<&SimMount::Altitude>},
        {"Azimuth", kGet, kFree, none, MountValue<&SimMount::Azimuth>},
        {"SideOfPier", kGet, kFree, none, MountValue<&SimMount::SideOfPier>},
        {"SideOfPier", kPut, kConnected, {{"SideOfPier", P::kInt32}}, kNotImplemented},
        {"DestinationSideOfPier", kGet, kFree, coordinates,
         [](Ctx& c, const Args& a) {
             // Both coordinates go to the mount as read, and no target is stored.
             return FromReply(c.mount.DestinationSideOfPier(a.numbers[0], a.numbers[1]));
         }},
        {"AtHome", kGet, kConnected, none, False},
        {"AtPark", kGet, kConnected, none, False},
        {"Slewing", kGet, kConnected, none, False},  // slews end at once

        // Site and time.
        {"SiderealTime", kGet, kFree, none, MountValue<&SimMount::SiderealTime>},
        {"SiteLatitude", kGet, kFree, none, MountValue<&SimMount::SiteLatitude>},
        {"SiteLongitude", kGet, kFree, none, MountValue<&SimMount::SiteLongitude>},
        {"SiteElevation", kGet, kFree, none, MountValue<&SimMount::SiteElevation>},
        {"SiteLatitude",
         kPut,
         kFree,
         {{"SiteLatitude", P::kDouble}},
         SetMountValue<&SimMount::SetSiteLatitude>},
        {"SiteLongitude",
         kPut,
         kFree,
         {{"SiteLongitude", P::kDouble}},
         SetMountValue<&SimMount::SetSiteLongitude>},
        {"SiteElevation",
         kPut,
         kFree,
         {{"SiteElevation", P::kDouble}},
         SetMountValue<&SimMount::SetSiteElevation>},
        {"UTCDate", kGet, kFree, none, UtcDate},
        // The sky's clock is shared by every device on it.
        {"UTCDate", kPut, kConnected, {{"UTCDate", P::kText}}, kNotImplemented},

        // Tracking.
        {"Tracking", kGet, kConnected, none, True},
        {"Tracking", kPut, kConnected, {{"Tracking", P::kBool}}, kNotImplemented},
        {"TrackingRate", kGet, kConnected, none,
         [](Ctx&, const Args&) { return AlpacaResponse::Value(kDriveSidereal); }},
        {"TrackingRate",
         kPut,
         kConnected,
         {{"TrackingRate", P::kInt32}},
         [](Ctx&, const Args& a) {
             // Only 0 is accepted, and nothing is stored, because the tracking rate always reads
             // as sidereal.
             return a.numbers[0] == kDriveSidereal
                        ? AlpacaResponse::Done()
                        : Invalid("Tracking rate " + FormatC("%.0f", a.numbers[0]) +
                                  " is not offered; only sidereal (0) is");
         }},
        {"TrackingRates", kGet, kConnected, none,
         [](Ctx&, const Args&) {
             return AlpacaResponse::Value(nlohmann::json::array({kDriveSidereal}));
         }},
        {"RightAscensionRate", kGet, kConnected, none, Zero},
        {"RightAscensionRate",
         kPut,
         kConnected,
         {{"RightAscensionRate", P::kDouble}},
         kNotImplemented},
        {"DeclinationRate", kGet, kConnected, none, Zero},
        {"DeclinationRate", kPut, kConnected, {{"DeclinationRate", P::kDouble}}, kNotImplemented},

        // Guiding.
        {"GuideRateRightAscension", kGet, kFree, none,
         MountValue<&SimMount::GuideRateRightAscension>},
        {"GuideRateDeclination", kGet, kFree, none, MountValue<&SimMount::GuideRateDeclination>},
        {"GuideRateRightAscension",
         kPut,
         kFree,
         {{"GuideRateRightAscension", P::kDouble}},
         SetMountValue<&SimMount::SetGuideRateRightAscension>},
        {"GuideRateDeclination",
         kPut,
         kFree,
         {{"GuideRateDeclination", P::kDouble}},
         SetMountValue<&SimMount::SetGuideRateDeclination>},
        {"PulseGuide",
         kPut,
         kFree,
         {{"Direction", P::kInt32}, {"Duration", P::kInt32}},
         kNotImplemented},  // answered by the device itself
        {"IsPulseGuiding", kGet, kFree, none, MountValue<&SimMount::IsPulseGuiding>},

        // Slews and syncs.
        {"TargetRightAscension", kGet, kConnected, none,
         [](Ctx& c, const Args&) { return Target(c.state.targetRaHours); }},
        {"TargetDeclination", kGet, kConnected, none,
         [](Ctx& c, const Args&) { return Target(c.state.targetDecDeg); }},
        {"TargetRightAscension",
         kPut,
         kConnected,
         {{"TargetRightAscension", P::kDouble}},
         [](Ctx& c, const Args& a) {
             // The negated form also rejects NaN, which fails both comparisons; the upper end is
             // excluded, so 23.99 passes and 24.0 does not.
             if (!(a.numbers[0] >= 0 && a.numbers[0] < 24)) {
                 return Invalid("Invalid target right ascension, allowed 0 to 24 hours");
             }
             c.state.targetRaHours = a.numbers[0];
             return AlpacaResponse::Done();
         }},
        {"TargetDeclination",
         kPut,
         kConnected,
         {{"TargetDeclination", P::kDouble}},
         [](Ctx& c, const Args& a) {
             // Unlike right ascension, both ends are included: -90 and 90 pass, -90.01 fails, and
             // NaN fails too.
             if (!(a.numbers[0] >= -90 && a.numbers[0] <= 90)) {
                 return Invalid("Invalid target declination, allowed -90 to 90 degrees");
             }
             c.state.targetDecDeg = a.numbers[0];
             return AlpacaResponse::Done();
         }},
        {"SlewSettleTime", kGet, kConnected, none,
         [](Ctx& c, const Args&) { return AlpacaResponse::Value(c.state.slewSettleSeconds); }},
        {"SlewSettleTime",
         kPut,
         kConnected,
         {{"SlewSettleTime", P::kInt32}},
         [](Ctx& c, const Args& a) {
             // Negative seconds are refused. The value, whole because it was read as Int32, is
             // only stored and reported back by the GET above.
             if (a.numbers[0] < 0) {
                 return Invalid("Invalid slew settle time, allowed 0 seconds or more");
             }
             c.state.slewSettleSeconds = static_cast<int>(a.numbers[0]);
             return AlpacaResponse::Done();
         }},
        {"SlewToCoordinates", kPut, kFree, coordinates, MoveTo<&SimMount::SlewToCoordinates>},
        {"SlewToCoordinatesAsync", kPut, kFree, coordinates, MoveTo<&SimMount::SlewToCoordinates>},
        {"SlewToTarget", kPut, kFree, none, MoveToTarget<&SimMount::SlewToCoordinates>},
        {"SlewToTargetAsync", kPut, kFree, none, MoveToTarget<&SimMount::SlewToCoordinates>},
        {"SyncToCoordinates", kPut, kFree, coordinates, MoveTo<&SimMount::SyncToCoordinates>},
        {"SyncToTarget", kPut, kFree, none, MoveToTarget<&SimMount::SyncToCoordinates>},
        {"AbortSlew", kPut, kConnected, none,
         [](Ctx& c, const Args&) {
             // AbortSlew is offered exactly when slews are, following the same mount capability as
             // CanSlew.
             return c.mount.CanSlewAndSync()
                        ? AlpacaResponse::Done()  // no slew is ever under way
                        : AlpacaResponse::Error(kSimNotImplemented, "AbortSlew is not implemented");
         }},
        {"SlewToAltAz", kPut, kConnected, altAz, kNotImplemented},
        {"SlewToAltAzAsync", kPut, kConnected, altAz, kNotImplemented},
        {"SyncToAltAz", kPut, kConnected, altAz, kNotImplemented},
        {"MoveAxis",
         kPut,
         kConnected,
         {{"Axis", P::kInt32}, {"Rate", P::kDouble}},
         kNotImplemented},
        {"FindHome", kPut, kConnected, none, kNotImplemented},
        {"Park", kPut, kConnected, none, kNotImplemented},
        {"SetPark", kPut, kConnected, none, kNotImplemented},
        {"Unpark", kPut, kConnected, none, kNotImplemented},
    };
    return members;
}

// Compares the path with the member name lower-cased character by character. The path must already
// be lower case and of the same length, so "rightascension" matches RightAscension but
// "RightAscension" and "rightascensio" do not.
bool IsPathOf(std::string_view path, const char* name) {
    return std::equal(
        path.begin(), path.end(), name, name + std::char_traits<char>::length(name),
        [](char p, char n) { return p == std::tolower(static_cast<unsigned char>(n)); });
}

}  // namespace

AlpacaResponse AlpacaFromSimError(const SimError& error) {
    return error.Ok() ? AlpacaResponse::Done() : AlpacaResponse::Error(error.number, error.message);
}

const AlpacaTelescopeMember* FindAlpacaTelescopeMember(std::string_view path, bool isPut) {
    // The whole table is scanned on each request, and the first entry with the right verb and name
    // is returned.
    for (const AlpacaTelescopeMember& member : Members()) {
        if (member.isPut == isPut && IsPathOf(path, member.name)) {
            return &member;
        }
    }
    return nullptr;
}

std::optional<AlpacaResponse> ReadAlpacaMemberArgs(const AlpacaTelescopeMember& member,
                                                   const AlpacaRequest& request,
                                                   AlpacaMemberArgs& args) {
    // Parameters are read in table order and reading stops at the first failure, so args may be
    // partly filled when an error is returned; Handle then returns that error without using args.
    for (const AlpacaParam& param : member.params) {
        const std::string* text = request.Find(param.key);
        if (text == nullptr) {
            return MissingAlpacaParameter(param.key);
        }
        bool readable = true;
        switch (param.type) {
            case AlpacaParamType::kBool: {
                const auto flag = ParseAlpacaBool(*text);
                readable = flag.has_value();
                // Only one boolean is kept, so a member with two Bool parameters would see only
                // the last; each Bool member in the table has just one.
                args.flag = flag.value_or(false);
                break;
            }
            case AlpacaParamType::kInt32: {
                const auto whole = ParseAlpacaInt32(*text);
                readable = whole.has_value();
                // Int32 values are stored as doubles beside the Double ones, so numbers follows
                // the order of the numeric parameters only: for PulseGuide, Direction is
                // numbers[0] and Duration numbers[1].
                args.numbers.push_back(whole.value_or(0));
                break;
            }
            case AlpacaParamType::kDouble: {
                const auto number = ParseAlpacaDouble(*text);
                readable = number.has_value();
                args.numbers.push_back(number.value_or(0));
                break;
            }
            case AlpacaParamType::kText:
                args.texts.push_back(*text);
                break;
        }
        // A value that fails to parse is reported just as an absent one, naming the same key.
        if (!readable) {
            return MissingAlpacaParameter(param.key);
        }
    }
    return std::nullopt;
}

}  // namespace corvale::sim
