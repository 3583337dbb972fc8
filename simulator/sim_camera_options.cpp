/*
 * Maps the text keys of the camera's key=value settings onto SimCameraOptions fields through a
 * static table of rules, each holding a key, its help text and a parser that checks a value and
 * writes one field. SetSimCameraOption looks a key up after trimming and lowering it, applies the
 * rule to a copy and keeps the copy only on success. IsSimCameraOptionKey and SimCameraOptionHelp
 * read the same table, so the help lists the keys in table order. EffectiveArcsecPerPixel gives
 * the scale the camera works at when none was chosen.
 */
#include "simulator/sim_camera_options.h"

#include <cmath>
#include <functional>

#include "simulator/sim_option_text.h"

namespace corvale::sim {

namespace {

// One settable key: its name, the help text shown in the key list and in error messages, and the
// function that parses text into the options.
struct CameraRule {
    const char* key;
    const char* help;
    std::function<bool(SimCameraOptions&, std::string_view)> apply;
};

// Builds a rule for a double field through a pointer to member; unparsable or out-of-range values
// are refused without touching the field. The lambda captures by value, so the bounds live on
// after this call.
CameraRule Number(const char* key, const char* help, double SimCameraOptions::*field, double lowest,
                  double highest) {
    return {key, help, [=](SimCameraOptions& o, std::string_view text) {
                const auto value = ParseOptionNumber(text);
                if (!value || *value < lowest || *value > highest) {
                    return false;
                }
                o.*field = *value;
                return true;
            }};
}

// A number that may also be "auto" (NaN: the camera's own choice).
CameraRule NumberOrAuto(const char* key, const char* help, double SimCameraOptions::*field,
                        double lowest, double highest) {
    return {key, help, [=](SimCameraOptions& o, std::string_view text) {
                // "auto" stores NaN, which the camera reads as its own choice; the text goes
                // through TrimOptionText and LowerOptionText before the comparison, and any other
                // text must be a number in range.
                if (LowerOptionText(TrimOptionText(text)) == "auto") {
                    o.*field = std::numeric_limits<double>::quiet_NaN();
                    return true;
                }
                const auto value = ParseOptionNumber(text);
                if (!value || *value < lowest || *value > highest) {
                    return false;
                }
                o.*field = *value;
                return true;
            }};
}

// Integer field: the text is parsed as a double and must be whole and in range, so "640" and
// "640.0" both give 640 while "640.5" is refused; the range check comes before the cast, so the
// cast never overflows int.
CameraRule Whole(const char* key, const char* help, int SimCameraOptions::*field, int lowest,
                 int highest) {
    return {key, help, [=](SimCameraOptions& o, std::string_view text) {
                const auto value = ParseOptionNumber(text);
                if (!value || *value < lowest || *value > highest || *value != std::floor(*value)) {
                    return false;
                }
                o.*field = static_cast<int>(*value);
                return true;
            }};
}

// Boolean field; which spellings count as true or false is decided by ParseOptionFlag.
CameraRule Flag(const char* key, const char* help, bool SimCameraOptions::*field) {
    return {key, help, [=](SimCameraOptions& o, std::string_view text) {
                const auto value = ParseOptionFlag(text);
                if (!value) {
                    return false;
                }
                o.*field = *value;
                return true;
            }};
}

// Built once on the first call as a function-local static and shared afterwards; the order here is
// the order of the help list, and FindRule returns the first rule whose key matches.
const std::vector<CameraRule>& Rules() {
    static const std::vector<CameraRule> rules = {
        Whole("width", "frame width, pixels (640)", &SimCameraOptions::width, 64, 4096),
        Whole("height", "frame height, pixels (480)", &SimCameraOptions::height, 64, 4096),
        NumberOrAuto("scale", "image scale, arc-seconds per pixel (auto: the setup's scale)",
                     &SimCameraOptions::arcsecPerPixel, 0.01, 100),
        Number("rotation",
               "West angle against the image x axis with the tube east of the pier, degrees (20)",
               &SimCameraOptions::westAngleDeg, -360, 720),
        {"parity", "view parity: normal (North at West + 90) or mirrored (0 or 1 too) (normal)",
         [](SimCameraOptions& o, std::string_view text) {
             // Accepts normal or 0 and mirrored or 1, after trimming and lowering.
             const std::string value = LowerOptionText(TrimOptionText(text));
             if (value == "normal" || value == "0") {
                 o.mirrored = false;
             } else if (value == "mirrored" || value == "1") {
                 o.mirrored = true;
             } else {
                 return false;
             }
             return true;
         }},
        Number("rotator", "camera rotator angle, degrees, added to the West angle (0)",
               &SimCameraOptions::rotatorDeg, -360, 360),
        Flag("flip_rotates", "a meridian flip turns the image by 180 degrees (true)",
             &SimCameraOptions::flipRotates180),
        NumberOrAuto("star_x", "star column with no pointing error, pixels (auto: the centre)",
                     &SimCameraOptions::starX, 0, 4096),
        NumberOrAuto("star_y", "star row with no pointing error, pixels (auto: the centre)",
                     &SimCameraOptions::starY, 0, 4096),
        Number("fwhm", "star width (FWHM), arc-seconds (3)", &SimCameraOptions::fwhmArcsec, 0.1,
               60),
        NumberOrAuto("flux", "star signal, gray levels summed over the star (auto: a peak of 160)",
                     &SimCameraOptions::starFlux, 1, 1e9),
        Number("background", "sky background, gray levels (20)", &SimCameraOptions::background, 0,
               250),
        Number("read_noise", "read noise, gray levels RMS (2)", &SimCameraOptions::readNoise, 0,
               100),
        Flag("photon_noise", "shot noise of star and sky, one electron per level (true)",
             &SimCameraOptions::photonNoise),
        Number("saturation", "level at which pixels clip, 1 to 255 (255)",
               &SimCameraOptions::saturation, 1, 255),
        Whole("hot_pixels", "number of hot pixels, at fixed places (0)",
              &SimCameraOptions::hotPixels, 0, 100000),
        {"clouds",
         "clouds hiding the star, START:DURATION[:TRANSMISSION] seconds after the start, "
         "comma-separated, e.g. 120:30,400:60:0.2 (none)",
         [](SimCameraOptions& o, std::string_view text) {
             // A valid schedule replaces the whole cloud list; a bad entry refuses the whole value
             // and keeps the old list. No error text is requested here, so the caller's message is
             // the rule's help.
             std::optional<std::vector<SimCloud>> clouds = ParseSimClouds(text, nullptr);
             if (!clouds) {
                 return false;
             }
             o.clouds = std::move(*clouds);
             return true;
         }},
        Number("seeing", "image motion by seeing, arc-seconds RMS per axis, per frame (1)",
               &SimCameraOptions::seeingArcsec, 0, 60),
        Number("fps", "frames per second, in simulated time (10)",
               &SimCameraOptions::framesPerSecond, 0.1, 200),
        {"seed", "random seed of seeing, noise and hot pixels (1)",
         [](SimCameraOptions& o, std::string_view text) {
             // The seed must be a whole number from 0 to 2^32 - 1, the range of uint32_t, and this
             // is checked before the cast.
             const auto value = ParseOptionNumber(text);
             if (!value || *value < 0 || *value > 4294967295.0 || *value != std::floor(*value)) {
                 return false;
             }
             o.seed = static_cast<std::uint32_t>(*value);
             return true;
         }},
    };
    return rules;
}

const CameraRule* FindRule(std::string_view key) {
    // The key is trimmed and lowercased before the comparison, so " Width " finds width; every key
    // in the table is written in lower case.
    const std::string wanted = LowerOptionText(TrimOptionText(key));
    for (const CameraRule& rule : Rules()) {
        if (wanted == rule.key) {
            return &rule;
        }
    }
    return nullptr;
}

}  // namespace

double EffectiveArcsecPerPixel(const SimCameraOptions& options) {
    // NaN means the scale was not chosen; the camera then works at 1 arcsec per pixel.
    return std::isnan(options.arcsecPerPixel) ? 1.0 : options.arcsecPerPixel;
}

bool SetSimCameraOption(SimCameraOptions& options, std::string_view key, std::string_view value,
                        std::string* error) {
    const CameraRule* rule = FindRule(key);
    if (rule == nullptr) {
        if (error != nullptr) {
            *error = "unknown simulator option \"" + std::string(TrimOptionText(key)) + "\"";
        }
        return false;
    }
    // The rule works on a copy, so that on failure the caller's options stay exactly as they were.
    SimCameraOptions changed = options;
    if (!rule->apply(changed, value)) {
        // The message quotes the raw value and appends the rule's help text.
        if (error != nullptr) {
            *error =
                "bad value \"" + std::string(value) + "\" for " + rule->key + ": " + rule->help;
        }
        return false;
    }
    options = changed;
    return true;
}

bool IsSimCameraOptionKey(std::string_view key) {
    // Only checks that the key exists; the value is not examined.
    return FindRule(key) != nullptr;
}

std::vector<SimOptionHelp> SimCameraOptionHelp() {
    std::vector<SimOptionHelp> help;
    for (const CameraRule& rule : Rules()) {
        // One help entry per rule, in table order.
        help.push_back({rule.key, rule.help});
    }
    return help;
}

}  // namespace corvale::sim
