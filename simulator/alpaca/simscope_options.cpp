/*
 * Parses the simscope command line into SimscopeOptions and builds its usage text. Flags without a
 * value are set directly. Each option listed in TakesValue consumes the next argument, which its
 * own parser checks, and --sim settings go on to SetSimObservatoryOption. The first problem stops
 * parsing and leaves a message in error, while options read before it stay set. The usage text
 * appends the help lists for the observatory, mount and camera settings under their headings.
 */
#include "simulator/alpaca/simscope_options.h"

#include <charconv>
#include <cmath>

namespace corvale::sim {

namespace {

bool ParsePort(const std::string& text, int lowest, int& port) {
    int value = 0;
    // from_chars must consume the whole text, so "80x", " 80" and an empty string all fail. The
    // value must lie between lowest and 65535: with lowest -1 a discovery port of -1 passes, and
    // with lowest 0 the HTTP port cannot be negative.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        value < lowest || value > 65535) {
        return false;
    }
    port = value;
    return true;
}

bool ParseSeconds(const std::string& text, double& seconds) {
    double value = 0;
    // The same whole-text rule applies, and infinity, NaN, zero and negatives are refused, so
    // "0.5" is accepted and "0" is not.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value) || value <= 0) {
        return false;
    }
    seconds = value;
    return true;
}

// Only these options consume the next argument; anything else that is not one of the two plain
// flags is an unknown argument.
bool TakesValue(const std::string& argument) {
    return argument == "--port" || argument == "--bind" || argument == "--discovery-port" ||
           argument == "--sim" || argument == "--truth-log" || argument == "--summary-window";
}

void AppendHelp(std::string& text, const std::vector<SimOptionHelp>& help) {
    for (const SimOptionHelp& option : help) {
        text += "      " + option.key + ": " + option.text + "\n";
    }
}

}  // namespace

bool ParseSimscopeArguments(const std::vector<std::string>& arguments, SimscopeOptions& options,
                            std::string* error) {
    std::string ignored;
    // A null error pointer is pointed at a local string, so the assignments below need no null
    // check.
    error = error != nullptr ? error : &ignored;
    // The port is reset to the default before parsing, so a later --port overrides it and a reused
    // options struct does not keep an old port.
    options.server.port = kSimscopeDefaultPort;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            continue;
        }
        if (argument == "--summary") {
            options.summary = true;
            continue;
        }
        if (!TakesValue(argument)) {
            *error = "unknown argument \"" + argument + "\"";
            return false;
        }
        if (i + 1 >= arguments.size()) {
            *error = argument + " needs a value";
            return false;
        }
        // The index moves past the value, so the loop resumes at the argument after it.
        const std::string& value = arguments[++i];
        // Each check below tests its own option name, so only one applies to a given value; a
        // repeated --port, --bind or --truth-log overwrites the earlier value.
        if (argument == "--port" && !ParsePort(value, 0, options.server.port)) {
            *error = "bad port \"" + value + "\"";
            return false;
        }
        if (argument == "--discovery-port" && !ParsePort(value, -1, options.server.discoveryPort)) {
            *error = "bad discovery port \"" + value + "\"";
            return false;
        }
        if (argument == "--summary-window" && !ParseSeconds(value, options.summaryWindowSeconds)) {
            *error = "bad summary window \"" + value + "\" (seconds, above 0)";
            return false;
        }
        if (argument == "--bind") {
            options.server.bindAddress = value;
        }
        if (argument == "--truth-log") {
            if (value.empty()) {
                *error = "--truth-log needs a file name";
                return false;
            }
            options.truthLog = value;
        }
        if (argument == "--sim" && !SetSimObservatoryOption(options, value, error)) {
            return false;
        }
    }
    return true;
}

std::string SimscopeUsage() {
    std::string text =
        "Usage: corvale-simscope [--port N] [--bind ADDRESS] [--discovery-port N]\n"
        "                        [--sim key=value ...] [--truth-log FILE]\n"
        "                        [--summary] [--summary-window SECONDS]\n"
        "Serves one simulated sky as an Alpaca observatory: the mount as telescope/0 and the\n"
        "guide camera as camera/0, in real time, until SIGINT or SIGTERM.\n"
        "  --port N            HTTP port (default 11111; 0 picks a free one)\n"
        "  --bind ADDRESS      IPv4 address to serve on (default 127.0.0.1)\n"
        "  --discovery-port N  Alpaca discovery port on the same address (default 32227,\n"
        "                      -1 for none)\n"
        "  --truth-log FILE    write the truth as CSV at 10 Hz of simulated time: time_s,\n"
        "                      ra_arcsec, dec_arcsec (the mount's pointing error against a\n"
        "                      perfectly tracking mount, RA on the sky) and the pulses received\n"
        "  --summary           print the RMS of the true pointing error when stopped\n"
        "  --summary-window S  ... over the last S seconds of the run (default: all of it)\n"
        "  --sim key=value     a setting of the sky, as the headless runner takes them; the\n"
        "                      same seed gives the same sky and mount errors. Keys:\n"
        "    observatory:\n";
    AppendHelp(text, SimObservatoryOptionHelp());
    text += "    mount:\n";
    AppendHelp(text, SimMountOptionHelp());
    text += "    camera (levels are those of one video frame, fps of them per second):\n";
    AppendHelp(text, SimCameraOptionHelp());
    text +=
        "Notes: camera/0 is a 16-bit monochrome sensor; at gain 1 one gray level of the video\n"
        "camera is one ADU, so an exposure of 1/fps s shows a video frame's levels, and it clips\n"
        "at 65535 (saturation applies to 8-bit video frames only). An exposure integrates the\n"
        "sky: the mount's motion and the seeing during it, so exposures much longer than\n"
        "seeing_time see the seeing averaged. With scale=auto the image scale is 1\"/px: give\n"
        "the guider's own scale.\n";
    return text;
}

}  // namespace corvale::sim
