/*
 * Applies one key=value setting to the observatory options. The key is matched first against the
 * observatory's own numeric rules; a key the camera recognises goes to the camera setter, and any
 * other key goes to the mount setter, which decides whether it is known. SimObservatoryOptionHelp
 * lists the own rules only.
 */
#include "simulator/sim_observatory_options.h"

#include "simulator/sim_option_text.h"

namespace corvale::sim {

namespace {

// Each rule binds a key to a double member through a pointer to member, with an inclusive range of
// accepted values.
struct ObservatoryRule {
    const char* key;
    const char* help;
    double SimObservatoryOptions::*field;
    double lowest;
    double highest;
};

constexpr ObservatoryRule kRules[] = {
    {"pixel_size", "camera pixel size reported to clients, micrometres (3.75)",
     &SimObservatoryOptions::pixelSizeMicrometres, 0.1, 100},
    {"seeing_time", "correlation time of the seeing's image motion, seconds (0.05)",
     &SimObservatoryOptions::seeingSeconds, 0.001, 60},
};

}  // namespace

bool SetSimObservatoryOption(SimObservatoryOptions& options, std::string_view keyValue,
                             std::string* error) {
    const std::size_t equals = keyValue.find('=');
    // The split is at the first '=', so the value may itself contain '='.
    if (equals == std::string_view::npos) {
        if (error != nullptr) {
            *error = "expected key=value, got \"" + std::string(keyValue) + "\"";
        }
        return false;
    }
    const std::string_view key = keyValue.substr(0, equals);
    const std::string_view value = keyValue.substr(equals + 1);
    // Only the comparison with the own rules uses the trimmed, lower-cased key; the camera and
    // mount setters receive the key as it was given.
    const std::string wanted = LowerOptionText(TrimOptionText(key));
    for (const ObservatoryRule& rule : kRules) {
        if (wanted != rule.key) {
            continue;
        }
        const auto number = ParseOptionNumber(value);
        // The bounds are inclusive: pixel_size=0.1 is accepted and 0.09 is refused, and a refused
        // value leaves options untouched.
        if (!number || *number < rule.lowest || *number > rule.highest) {
            if (error != nullptr) {
                *error =
                    "bad value \"" + std::string(value) + "\" for " + rule.key + ": " + rule.help;
            }
            return false;
        }
        options.*rule.field = *number;
        return true;
    }
    if (IsSimCameraOptionKey(key)) {
        return SetSimCameraOption(options.camera, key, value, error);
    }
    return SetSimMountOption(options.mount, key, value, error);
}

std::vector<SimOptionHelp> SimObservatoryOptionHelp() {
    std::vector<SimOptionHelp> help;
    for (const ObservatoryRule& rule : kRules) {
        help.push_back({rule.key, rule.help});
    }
    return help;
}

}  // namespace corvale::sim
