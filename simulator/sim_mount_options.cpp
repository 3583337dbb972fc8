/*
 * Parses text options into a SimMountOptions through a fixed table of rules, each with a key, help
 * text and a function that parses, validates and writes one field. SetSimMountOption matches a
 * trimmed, lower-cased key against the table. It applies the rule to a copy and assigns the copy
 * back only on success, so a bad value leaves the options as they were. The key=value overload
 * splits at the first '=' and calls the first overload. The help list follows the table order.
 */
#include "simulator/sim_mount_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <functional>
#include <optional>

#include "simulator/sim_option_text.h"

namespace corvale::sim {

namespace {

// One option: its key, help text, and how a value is applied (false: bad value).
struct OptionRule {
    // Compared with the trimmed, lower-cased input key, so it must be written in lower case.
    const char* key;
    const char* help;
    // May write to the options it is given before returning false; the caller works on a copy and
    // discards it.
    std::function<bool(SimMountOptions&, std::string_view)> apply;
};

// Builds a rule for a double field through a member pointer. Both bounds are inclusive and are
// captured by value along with the pointer.
OptionRule Number(const char* key, const char* help, double SimMountOptions::*field, double lowest,
                  double highest) {
    return {key, help, [=](SimMountOptions& o, std::string_view text) {
                const auto value = ParseOptionNumber(text);
                if (!value || *value < lowest || *value > highest) {
                    return false;
                }
                o.*field = *value;
                return true;
            }};
}

// Builds a rule for a bool field; text that ParseOptionFlag cannot read is a bad value.
OptionRule Flag(const char* key, const char* help, bool SimMountOptions::*field) {
    return {key, help, [=](SimMountOptions& o, std::string_view text) {
                const auto value = ParseOptionFlag(text);
                if (!value) {
                    return false;
                }
                o.*field = *value;
                return true;
            }};
}

const std::vector<OptionRule>& Rules() {
    // A function-local static, built once on the first call; the table order is the help order.
    static const std::vector<OptionRule> rules = {
        {"name", "device name (text)",
         [](SimMountOptions& o, std::string_view text) {
             // Surrounding blanks are dropped, and a name that is empty after trimming is refused.
             o.name = std::string(TrimOptionText(text));
             return !o.name.empty();
         }},
        Number("latitude", "site latitude, degrees north (45)", &SimMountOptions::latitudeDeg, -90,
               90),
        Number("longitude", "site longitude, degrees east (0)", &SimMountOptions::longitudeDeg,
               -180, 360),
        Number("elevation", "site elevation, metres (0)", &SimMountOptions::elevationMetres, -300,
               10000),
        Number("ra", "right ascension at start, hours (one hour west of the meridian)",
               &SimMountOptions::raHours, 0, 24),
        Number("dec", "declination at start, degrees (20)", &SimMountOptions::decDeg, -90, 90),
        {"pier_side", "pointing state: east or west (east)",
         [](SimMountOptions& o, std::string_view text) {
             // Case and surrounding blanks do not matter, so " West " selects the west pier.
             const std::string side = LowerOptionText(TrimOptionText(text));
             if (side != "east" && side != "west") {
                 return false;
             }
             o.pierWest = side == "west";
             return true;
         }},
        Number("guide_rate_ra", "RA guide rate, fraction of sidereal (0.5)",
               &SimMountOptions::guideRateRa, 0, 10),
        Number("guide_rate_dec", "declination guide rate, fraction of sidereal (0.5)",
               &SimMountOptions::guideRateDec, 0, 10),
        Flag("reverse_ra", "East pulses move West and back (false)", &SimMountOptions::reverseRa),
        Flag("reverse_dec", "North pulses move South and back (false)",
             &SimMountOptions::reverseDec),
        Flag("dec_reversed_on_west_pier", "N/S swap while pointing through the pole (false)",
             &SimMountOptions::decReversedOnWestPier),
        Number("dec_backlash", "declination backlash, arc-seconds (0)",
               &SimMountOptions::decBacklashArcsec, 0, 36000),
        Number("pe_amplitude", "periodic error amplitude, arc-seconds of RA axis (0)",
               &SimMountOptions::periodicAmplitudeArcsec, 0, 36000),
        Number("pe_period", "periodic error period, seconds (480)",
               &SimMountOptions::periodicPeriodSeconds, 0.001, 1e9),
        Number("pe_phase", "periodic error phase at start, degrees (0)",
               &SimMountOptions::periodicPhaseDeg, -360, 360),
        Number("drift_ra", "RA drift, arc-seconds of axis per minute (0)",
               &SimMountOptions::driftRaArcsecPerMinute, -36000, 36000),
        Number("drift_dec", "declination drift, arc-seconds per minute (0)",
               &SimMountOptions::driftDecArcsecPerMinute, -36000, 36000),
        Flag("can_pulse_guide", "the mount offers PulseGuide (true)",
             &SimMountOptions::canPulseGuide),
        Flag("can_set_guide_rates", "the guide rates can be written (true)",
             &SimMountOptions::canSetGuideRates),
        Flag("reports_position", "position and pier side can be read (true)",
             &SimMountOptions::reportsPosition),
        Flag("zero_position", "right ascension and declination always read 0 (false)",
             &SimMountOptions::reportsZeroPosition),
        Flag("synchronous_pulses", "PulseGuide answers only when the pulse ended (false)",
             &SimMountOptions::synchronousPulses),
        {"max_pulse_ms", "longest pulse accepted, ms (30000)",
         [](SimMountOptions& o, std::string_view text) {
             const auto value = ParseOptionNumber(text);
             // Must be a whole number from 1 to 600000, so "250.5" and "0" are refused. The value
             // is floored-equal before the cast, so the int holds it exactly.
             if (!value || *value < 1 || *value > 600000 || *value != std::floor(*value)) {
                 return false;
             }
             o.maxPulseMs = static_cast<int>(*value);
             return true;
         }},
    };
    return rules;
}

}  // namespace

bool SetSimMountOption(SimMountOptions& options, std::string_view key, std::string_view value,
                       std::string* error) {
    // Only the key is normalised here; the value reaches the rule as given, and the error message
    // quotes it untrimmed.
    const std::string wanted = LowerOptionText(TrimOptionText(key));
    for (const OptionRule& rule : Rules()) {
        if (wanted != rule.key) {
            continue;
        }
        // Copy, apply, then commit, so a rejected value cannot leave half-written changes.
        SimMountOptions changed = options;
        if (!rule.apply(changed, value)) {
            if (error != nullptr) {
                *error =
                    "bad value \"" + std::string(value) + "\" for " + rule.key + ": " + rule.help;
            }
            return false;
        }
        options = std::move(changed);
        return true;
    }
    // The unknown-key message quotes the trimmed key, not its lower-cased form.
    if (error != nullptr) {
        *error = "unknown simulator option \"" + std::string(TrimOptionText(key)) + "\"";
    }
    return false;
}

bool SetSimMountOption(SimMountOptions& options, std::string_view keyValue, std::string* error) {
    // Splitting at the first '=' lets the value itself contain '=': "name=a=b" sets the name to
    // "a=b".
    const std::size_t equals = keyValue.find('=');
    if (equals == std::string_view::npos) {
        if (error != nullptr) {
            *error = "expected key=value, got \"" + std::string(keyValue) + "\"";
        }
        return false;
    }
    return SetSimMountOption(options, keyValue.substr(0, equals), keyValue.substr(equals + 1),
                             error);
}

std::vector<SimOptionHelp> SimMountOptionHelp() {
    // One entry per rule, in table order.
    std::vector<SimOptionHelp> help;
    for (const OptionRule& rule : Rules()) {
        help.push_back({rule.key, rule.help});
    }
    return help;
}

}  // namespace corvale::sim
