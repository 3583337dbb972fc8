/*
 * Command-line client for the remote channel. It takes the --socket and --timeout options, joins
 * every other argument into one command line, and checks that line with the same parser the server
 * uses. It finds the socket path from the environment when none is given, sends the formatted
 * command, and maps the outcome to exit statuses 0 to 3. The help lists the command kinds by their
 * names, with argument hints for some.
 */
#include "corvale/telemetry/remote_cli.h"

#include <charconv>

#include "corvale/telemetry/remote_client.h"
#include "corvale/telemetry/remote_command.h"
#include "corvale/telemetry/remote_socket_path.h"

namespace corvale {

namespace {

// Matches the default the help text states.
constexpr int kDefaultTimeoutMs = 5000;

void PrintHelp(std::ostream& out) {
    out << "Usage: corvale-remote [--socket PATH] [--timeout MS] COMMAND [NUMBER [NUMBER]]\n"
           "       corvale-remote --help\n"
           "\n"
           "Sends one command to the running Corvale and prints its reply.\n"
           "\n"
           "Commands (numbers are signed 32-bit integers; those not given are 0):\n";
    // The kind values from 1 to kRemoteCommandKindCount are listed, so a kind with value 0 is
    // never shown.
    for (int i = 1; i <= kRemoteCommandKindCount; ++i) {
        const auto kind = static_cast<RemoteCommandKind>(i);
        out << "  " << RemoteCommandName(kind);
        switch (kind) {
            case RemoteCommandKind::kSetShift:
                out << " EAST+10000 NORTH+10000   (shift rates, arc-seconds per hour)";
                break;
            case RemoteCommandKind::kMarkLog:
                out << " A [B]";
                break;
            case RemoteCommandKind::kCentroidType:
                out << " MODE   (0 Centroid, 1 Peak, 2 Point, 3 DynamicCentroid, 4 Fit)";
                break;
            case RemoteCommandKind::kRotatorAngle:
                out << " TENTHS_OF_DEGREE";
                break;
            case RemoteCommandKind::kDitherRadius:
                out << " TENTHS_OF_ARCSEC";
                break;
            case RemoteCommandKind::kExposure:
            case RemoteCommandKind::kGain:
                out << " VALUE";
                break;
            case RemoteCommandKind::kGuideMode:
                out << " MODE   (0 standard, 1 seeing-aware)";
                break;
            case RemoteCommandKind::kAssist:
                out << " SECONDS [FLAGS]   (guiding assistant; flags: 1 apply, 2 backlash test)";
                break;
            case RemoteCommandKind::kPulse:
                out << " DIRECTION MS   (0 North, 1 South, 2 East, 3 West)";
                break;
            // Kinds without a case print only their name.
            default:
                break;
        }
        out << '\n';
    }
    out << "\n"
           "Options:\n"
           "  --socket PATH  the socket of Corvale (default $XDG_RUNTIME_DIR/corvale/remote.sock)\n"
           "  --timeout MS   how long to wait for the reply (default 5000)\n"
           "\n"
           "Exit status: 0 taken, 1 refused, 2 usage error, 3 no Corvale listening or no reply.\n";
}

int Usage(std::ostream& err, const std::string& message) {
    err << "corvale-remote: " << message << "\n"
        << "Try 'corvale-remote --help'.\n";
    return kRemoteExitUsage;
}

}  // namespace

int RunRemoteCli(const std::vector<std::string>& arguments, const Environment& environment,
                 std::ostream& out, std::ostream& err) {
    std::string socketPath;
    int timeoutMs = kDefaultTimeoutMs;
    std::string line;
    // Options may appear anywhere. Every other argument, including an unknown one starting with
    // "--", joins the command line. Example: "A --timeout 200 B" gives the line "A B" and a 200 ms
    // timeout.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Help wins even after other arguments and exits with status 0.
        if (argument == "--help" || argument == "-h") {
            PrintHelp(out);
            return kRemoteExitTaken;
        }
        if (argument == "--socket" || argument == "--timeout") {
            if (i + 1 == arguments.size()) {
                return Usage(err, argument + " needs a value");
            }
            const std::string& value = arguments[++i];
            if (argument == "--socket") {
                socketPath = value;
                continue;
            }
            // from_chars accepts no leading '+' or spaces, and the end check rejects trailing
            // text, so "200ms" is a usage error. Zero and negative values are refused too.
            const auto parsed =
                std::from_chars(value.data(), value.data() + value.size(), timeoutMs);
            if (parsed.ec != std::errc() || parsed.ptr != value.data() + value.size() ||
                timeoutMs <= 0) {
                return Usage(err, "--timeout needs a positive number of milliseconds");
            }
            continue;
        }
        if (!line.empty()) {
            line += ' ';
        }
        line += argument;
    }
    if (line.empty()) {
        return Usage(err, "no command given");
    }
    // Refuse typing errors here, without needing a running Corvale.
    const RemoteParseResult parsed = ParseRemoteLine(line);
    if (parsed.code != RemoteParseCode::kOk) {
        return Usage(err, std::string(RemoteParseCodeText(parsed.code)) + ": " + line);
    }
    // Without --socket, the path comes from the environment. If it cannot be found, the exit
    // status is 3, as when nothing is listening.
    if (socketPath.empty()) {
        const auto path = DefaultRemoteSocketPath(environment);
        if (!path) {
            err << "corvale-remote: XDG_RUNTIME_DIR is not set; give the socket with --socket "
                   "PATH\n";
            return kRemoteExitNoCorvale;
        }
        socketPath = *path;
    }

    const RemoteClientResult result =
        SendRemoteLine(socketPath, FormatRemoteLine(parsed.command), timeoutMs);
    // A taken reply goes to standard output with status 0, a refused one to standard error with
    // status 1. Every other outcome falls through to the error message and status 3.
    switch (result.code) {
        case RemoteClientCode::kTaken:
            out << result.reply << '\n';
            return kRemoteExitTaken;
        case RemoteClientCode::kRefused:
            err << "corvale-remote: " << result.reply << '\n';
            return kRemoteExitRefused;
        case RemoteClientCode::kNotListening:
        case RemoteClientCode::kNoReply:
        case RemoteClientCode::kFailed:
            break;
    }
    err << "corvale-remote: " << result.error << '\n';
    return kRemoteExitNoCorvale;
}

}  // namespace corvale
