/*
 * Parses pelwatch's command line into PelwatchOptions and supplies the usage and version texts.
 * Each argument is matched by name. Options starting with "--" may carry their value after '=';
 * otherwise the value is the next argument. The first problem stops parsing with a reason. The
 * check that --alarm-command needs --headless runs only after all arguments are read, so their
 * order does not matter. A repeated option overwrites the earlier value.
 */
#include "pelwatch/pelwatch_options.h"

#include <arpa/inet.h>

#include <charconv>

namespace corvale::pelwatch {

namespace {

// inet_pton returns 1 only for a complete dotted-decimal IPv4 address, so names such as
// "localhost" and short forms such as "1.2.3" are refused.
bool IsIpv4Address(const std::string& text) {
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

std::optional<int> ParsePort(const std::string& text) {
    int value = 0;
    // from_chars stops at the first non-digit, so the end check rejects "80x". A leading blank or
    // '+' makes it fail, and a number too large for int sets error.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1 ||
        value > 65535) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::vector<std::string> SplitCommandWords(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : command) {
        // Runs of blanks count as one separator and produce no empty words: "  a  b " gives {"a",
        // "b"}.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (!word.empty()) {
                words.push_back(word);
                word.clear();
            }
        } else {
            word += c;
        }
    }
    if (!word.empty()) {
        words.push_back(word);
    }
    return words;
}

bool ParsePelwatchArguments(const std::vector<std::string>& arguments, PelwatchOptions& options,
                            std::string* error) {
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
        // Only arguments starting with "--" are split at '=': "--port=1277" becomes name "--port"
        // with value "1277", while "-h=x" stays whole and is reported as unknown.
        if (name.rfind("--", 0) == 0 && equals != std::string::npos) {
            attached = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        // Taking the next argument advances i, so the loop does not read it again as an option. An
        // attached empty value, as in "--port=", still counts as given and then fails its check.
        const auto value = [&]() -> std::optional<std::string> {
            if (attached) {
                return attached;
            }
            if (i + 1 < arguments.size()) {
                return arguments[++i];
            }
            return std::nullopt;
        };
        // A flag refuses an attached value such as "--headless=1" and never consumes the following
        // argument.
        const auto flag = [&](bool& target) {
            if (attached) {
                return fail(name + " takes no value");
            }
            target = true;
            return true;
        };
        bool ok = true;
        if (name == "--help" || name == "-h") {
            ok = flag(options.help);
        } else if (name == "--version") {
            ok = flag(options.version);
        } else if (name == "--headless") {
            ok = flag(options.headless);
        } else if (name == "--bind") {
            const std::optional<std::string> text = value();
            if (!text || !IsIpv4Address(*text)) {
                return fail("--bind needs an IPv4 address such as 127.0.0.1 or 0.0.0.0");
            }
            options.bindAddress = *text;
        } else if (name == "--port") {
            const std::optional<std::string> text = value();
            const std::optional<int> port = text ? ParsePort(*text) : std::nullopt;
            if (!port) {
                return fail("--port needs a UDP port from 1 to 65535");
            }
            options.port = port;
        } else if (name == "--alarm-command") {
            const std::optional<std::string> text = value();
            // A command made only of blanks splits into no words and is refused.
            if (!text || SplitCommandWords(*text).empty()) {
                return fail("--alarm-command needs a command");
            }
            options.alarmCommand = SplitCommandWords(*text);
        } else {
            // Reports the whole argument, including any "=value", as typed.
            return fail("unknown option " + arguments[i]);
        }
        if (!ok) {
            return false;
        }
    }
    if (!options.alarmCommand.empty() && !options.headless) {
        return fail("--alarm-command works with --headless only");
    }
    return true;
}

std::string PelwatchUsage() {
    return "Usage: pelwatch [options]\n"
           "Shows the guiding status that Corvale broadcasts: FWHM and seeing, guide errors,\n"
           "intensity and the star's place, with an alarm when the star has been lost for 20 s\n"
           "while guiding (repeated every 20 s).\n"
           "\n"
           "Options:\n"
           "  --bind ADDRESS         IPv4 address to listen on (default 0.0.0.0, every local\n"
           "                         address, which is needed to receive broadcasts)\n"
           "  --port N               UDP port (default: the stored \"Port\", at first 1277)\n"
           "  --headless             no window: listen and raise the alarm only\n"
           "  --alarm-command CMD    with --headless: run CMD on every alarm. CMD is split into\n"
           "                         words at blanks and started directly, without a shell\n"
           "                         (no quotes, variables or redirection); put anything more\n"
           "                         into a script and name the script\n"
           "  --version              print the version and end\n"
           "  -h, --help             print this help and end\n"
           "\n"
           "Settings \"Port\", \"MaxFWHM\" and \"NightVision\" are kept in\n"
           "$XDG_CONFIG_HOME/Wendimar/Wendimar.conf (default ~/.config).\n";
}

std::string PelwatchVersion() {
    return std::string("pelwatch ") + PELWATCH_VERSION;
}

}  // namespace corvale::pelwatch
