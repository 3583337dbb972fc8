/*
 * Turns the headless command line into HeadlessOptions and builds the --help text.
 * ParseHeadlessArguments walks the arguments once. It splits "--name=value", sends each name to a
 * flag, a checked value or a duration, and stops at the first bad one; a final check ties --apply
 * and --backlash to --assist. ParseSeconds checks durations. HeadlessUsage appends the scenario
 * list and the simulator's mount and camera option help, each in fixed-width columns.
 */
#include "corvale/headless/headless_options.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "corvale/guider/guider_server_settings.h"
#include "corvale/headless/scenario.h"
#include "simulator/sim_camera_options.h"
#include "simulator/sim_mount_options.h"
#include "starsift/engine/mode_flags.h"

namespace corvale {

namespace {

// Accepts only a whole number text from 0 to 30 days (2592000 seconds). "1e3" gives 1000, while
// "10s", "-1", "inf" and "" give none.
std::optional<double> ParseSeconds(const std::string& text) {
    double value = 0;
    // from_chars ignores the locale and stops at the first character it cannot use, so "1,5" fails
    // the end check below.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value) || value < 0 || value > 30 * 86400.0) {
        return std::nullopt;
    }
    return value;
}

// Each entry becomes one line with the key padded to 26 columns; snprintf cuts any line longer
// than 255 characters.
void AppendHelp(std::string& text, const std::vector<sim::SimOptionHelp>& help) {
    for (const sim::SimOptionHelp& entry : help) {
        char line[256];
        std::snprintf(line, sizeof line, "    %-26s %s\n", entry.key.c_str(), entry.text.c_str());
        text += line;
    }
}

}  // namespace

bool ParseHeadlessArguments(const std::vector<std::string>& arguments, HeadlessOptions& options,
                            std::string* error) {
    // The reason is stored only when the caller passed somewhere to put it. The result is always
    // false, so every branch can return fail(...) directly.
    const auto fail = [error](const std::string& reason) {
        if (error != nullptr) {
            *error = reason;
        }
        return false;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> attached;
        const std::size_t equals = name.find('=');
        // Only names that start with "--" are split at the first '=': "--guide=60" gives name
        // "--guide" with "60" attached, while "-h=1" stays one name and fails as unknown.
        if (name.rfind("--", 0) == 0 && equals != std::string::npos) {
            attached = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        // Returns the attached value, or else takes the next argument by advancing i so that the
        // loop skips it; returns none when no arguments are left.
        const auto value = [&]() -> std::optional<std::string> {
            if (attached) {
                return attached;
            }
            if (i + 1 < arguments.size()) {
                return arguments[++i];
            }
            return std::nullopt;
        };
        // Boolean options refuse an attached value ("--log=1" fails) and never take the next
        // argument.
        const auto flag = [&](bool& target) {
            if (attached) {
                return fail(name + " takes no value");
            }
            target = true;
            return true;
        };
        // ok carries a flag's failure to the shared check after the chain; the value options
        // return directly.
        bool ok = true;
        if (name == "--headless") {
            ok = flag(options.headless);
        } else if (name == "--simulate") {
            ok = flag(options.simulate);
        } else if (name == "--help" || name == "-h") {
            ok = flag(options.help);
        } else if (name == "--print-setup") {
            ok = flag(options.printSetup);
        } else if (name == "--calibrate") {
            ok = flag(options.calibrate);
        } else if (name == "--log") {
            ok = flag(options.log);
        } else if (name == "--apply") {
            ok = flag(options.assistApply);
        } else if (name == "--backlash") {
            ok = flag(options.assistBacklash);
        } else if (name == "--periodic-correction") {
            ok = flag(options.periodicCorrection);
        } else if (name == "--guide-mode") {
            const std::optional<std::string> text = value();
            // A missing value and an unknown mode name give the same message.
            const std::optional<GuideLaw> law = text ? GuideLawFromName(*text) : std::nullopt;
            if (!law) {
                return fail("--guide-mode needs \"standard\" or \"seeing\"");
            }
            options.guideLaw = *law;
        } else if (name == "--no-return-to-start") {
            // The flag is read into a local and inverted, so --no-return-to-start sets
            // returnToStart to false.
            bool off = false;
            ok = flag(off);
            options.returnToStart = !off;
        } else if (name == "--guider-server") {
            // Only the attached form carries a port. A bare --guider-server stores
            // kGuiderPortOfSetting and leaves the next argument to be parsed as an option of its
            // own. A value that ParseGuiderPort returns as 0 is refused.
            options.guiderPort = attached ? ParseGuiderPort(*attached) : kGuiderPortOfSetting;
            if (attached && *options.guiderPort == 0) {
                return fail("--guider-server=" + *attached + ": expected a port 1-65535");
            }
        } else if (name == "--setup" || name == "--scenario" || name == "--sim" ||
                   name == "--set" || name == "--summary-json" || name == "--folder" ||
                   name == "--guide" || name == "--dither" || name == "--assist" ||
                   name == "--alpaca-sky" || name == "--guider-bind" || name == "--stack-mode" ||
                   name == "--shared-block") {
            // Every option in this group needs a non-empty value. Repeated --sim and --set values
            // add up in order; for the others the last one given wins.
            const std::optional<std::string> text = value();
            if (!text || text->empty()) {
                return fail(name + " needs a value");
            }
            if (name == "--setup") {
                options.setupFile = *text;
            } else if (name == "--scenario") {
                // Scenario names are checked here, so a named scenario is known by the time the
                // run looks it up.
                if (FindScenario(*text) == nullptr) {
                    return fail("unknown scenario \"" + *text + "\" (see --help)");
                }
                options.scenario = *text;
            } else if (name == "--sim") {
                options.simSettings.push_back(*text);
            } else if (name == "--set") {
                options.setupSettings.push_back(*text);
            } else if (name == "--summary-json") {
                options.summaryJson = *text;
            } else if (name == "--folder") {
                options.folder = *text;
            } else if (name == "--alpaca-sky") {
                options.alpacaSky = *text;
            } else if (name == "--guider-bind") {
                options.guiderBind = *text;
            } else if (name == "--shared-block") {
                // The name must be a '/' with no further '/' and at most 200 characters:
                // "/QVDATA2" passes, while "/a/b" and "QVDATA" fail. text is not empty here,
                // because empty values were refused above.
                if ((*text)[0] != '/' || text->find('/', 1) != std::string::npos ||
                    text->size() > 200) {
                    return fail("--shared-block " + *text + ": expected /NAME");
                }
                options.sharedBlock = *text;
            } else if (name == "--stack-mode") {
                options.stackMode = starsift::StackingChoiceFromName(*text);
                if (!options.stackMode) {
                    return fail("unknown stacking mode \"" + *text +
                                "\" (centroid, peak, point, dynamic or fit)");
                }
            } else {
                // The remaining names are --guide, --assist and --dither, all durations; the
                // conditional picks the field that gets the value.
                const std::optional<double> seconds = ParseSeconds(*text);
                if (!seconds) {
                    return fail("bad number of seconds \"" + *text + "\" for " + name);
                }
                (name == "--guide"    ? options.guideSeconds
                 : name == "--assist" ? options.assistSeconds
                                      : options.ditherSeconds) = *seconds;
            }
        } else {
            // The message quotes the argument as given, "=value" included.
            return fail("unknown option \"" + arguments[i] + "\" (see --help)");
        }
        if (!ok) {
            return false;
        }
    }
    // The check runs after all arguments are read, so --apply may come before --assist. "--apply
    // --assist 0" fails, because 0 seconds means no assistant.
    if ((options.assistApply || options.assistBacklash) && options.assistSeconds <= 0) {
        return fail("--apply and --backlash go with --assist SECONDS");
    }
    return true;
}

// The fixed text comes first. Then come one line per entry of Scenarios() and the help lines of
// every mount and camera simulator setting, so new entries appear in the help.
std::string HeadlessUsage() {
    std::string text =
        "Usage: corvale --headless --simulate [options]\n"
        "       corvale --headless --setup FILE [--calibrate] [--guide SECONDS] [--log]\n"
        "       corvale --headless --setup FILE --print-setup\n"
        "\n"
        "With --setup and without --simulate, a live session runs in real time on the camera\n"
        "and the mount the setup names (CameraName; ASCOMScopeName alpaca://, indi:// or\n"
        "sim://): it calibrates when asked, guides for SECONDS (0 or none: until SIGINT,\n"
        "SIGTERM or the remote close command), answers remote commands (corvale-remote) and\n"
        "stops cleanly. --print-setup prints every setup key with its value and the derived\n"
        "values (focal length, image scale, field of view).\n"
        "\n"
        "With --simulate:\n"
        "Runs a whole session on the sky simulator in simulated time, as fast as the machine\n"
        "allows: frames of the simulated camera go through the star analysis, guide pulses go\n"
        "through the mount driver (sim://) to the simulated mount. Messages go to standard\n"
        "error; a summary goes to standard output.\n"
        "\n"
        "Options:\n"
        "  --setup FILE          use this setup file (never written); default: a fresh default\n"
        "                        setup, saved as HeadlessSetup.qv in the run folder\n"
        "  --calibrate           run a calibration first; the star then goes back to where it\n"
        "                        started before anything else runs\n"
        "  --no-return-to-start  leave the star where the calibration ends (live runs also\n"
        "                        follow the per-user setting [Calibration] ReturnToStart)\n"
        "  --guide SECONDS       then guide for this many simulated seconds\n"
        "  --assist SECONDS      before guiding (after --calibrate), watch the star without\n"
        "                        guiding and recommend StackTime, GuidePeriod, RAAgg, DecAgg\n"
        "                        and MinMove for the sky; prints the table\n"
        "  --apply               guide with the assistant's recommendation\n"
        "  --backlash            the assistant also measures the Dec backlash with pulses\n"
        "  --dither SECONDS      dither every SECONDS while guiding\n"
        "  --scenario NAME       a preset of the simulator (below); default \"periodic\"\n"
        "  --sim KEY=VALUE       a simulator setting (below); repeatable, wins over the scenario.\n"
        "                        Without --setup, the fresh setup's pixel size follows the\n"
        "                        image scale (scale=X); with --alpaca-sky, scale=X says the\n"
        "                        served sky's scale, and the camera's pixel size and the\n"
        "                        telescope's focal length are asked for\n"
        "  --set Key=Value       a setup value by its setup-file key; repeatable\n"
        "  --log                 write the guide logs for the whole run into OutputDir\n"
        "  --periodic-correction feed the periodic error model forward while guiding (it\n"
        "                        needs the setup's CorvaPeriod and 50 samples of it)\n"
        "  --guide-mode MODE     how guide steps correct: standard (the proportional law on\n"
        "                        one stacked position per guide period) or seeing (every\n"
        "                        frame through a filter that tells the mount's drift from\n"
        "                        the seeing; corrects only what the seeing cannot explain);\n"
        "                        default: standard\n"
        "  --stack-mode MODE     the star position: centroid, peak, point, dynamic or fit\n"
        "                        (Gaussian fit of each frame's star); default: centroid\n"
        "  --summary-json FILE   write the summary as JSON as well\n"
        "  --folder DIR          run folder: DIR/Corvale gets the debug log, the fresh setup\n"
        "                        and the guide logs; default: a new temporary folder\n"
        "  --alpaca-sky HOST:PORT  a live session in real time on the Alpaca camera/0 and\n"
        "                        telescope/0 of the sky that corvale-simscope serves there,\n"
        "                        instead of --simulate: it settles, calibrates and guides as\n"
        "                        asked, then stops. The true pointing error is the server's\n"
        "                        (--truth-log, --summary)\n"
        "  --guider-server[=PORT]  serve the guider protocol of imaging suites (JSON-RPC\n"
        "                        events) and run in real time until interrupted; the port\n"
        "                        and address default to the per-user setting (4400 on\n"
        "                        127.0.0.1); live runs also serve when that setting is on\n"
        "  --guider-bind ADDRESS listen on this IPv4 address instead of 127.0.0.1. The\n"
        "                        protocol has no authentication: whoever reaches the port\n"
        "                        can move the mount\n"
        "  --shared-block /NAME  live runs: the position block shared with a second instance\n"
        "                        (flexure), instead of /QVDATA\n"
        "  --print-setup         print the setup file's keys and derived values and stop\n"
        "  --help                this text\n"
        "\n"
        "Scenarios:\n";
    // Scenario names are padded to 10 columns, and each line is cut at 255 characters.
    for (const Scenario& scenario : Scenarios()) {
        char line[256];
        std::snprintf(line, sizeof line, "  %-10s %s\n", scenario.name.c_str(),
                      scenario.description.c_str());
        text += line;
    }
    text += "\nSimulator settings, mount:\n";
    AppendHelp(text, sim::SimMountOptionHelp());
    text += "\nSimulator settings, camera:\n";
    AppendHelp(text, sim::SimCameraOptionHelp());
    text +=
        "\nThe guide rates of the simulated mount also become the setup's RARate and DecRate when\n"
        "they are given with --sim; otherwise the setup's rates are sent to the mount as usual.\n"
        "With scale=auto the camera takes the image scale of the setup.\n";
    return text;
}

}  // namespace corvale
