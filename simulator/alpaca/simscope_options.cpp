#include "simulator/alpaca/simscope_options.h"

#include <charconv>

namespace corvale::sim {

namespace {

bool ParsePort(const std::string& text, int lowest, int& port) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        value < lowest || value > 65535) {
        return false;
    }
    port = value;
    return true;
}

}  // namespace

bool ParseSimscopeArguments(const std::vector<std::string>& arguments, SimscopeOptions& options,
                            std::string* error) {
    std::string ignored;
    error = error != nullptr ? error : &ignored;
    options.server.port = kSimscopeDefaultPort;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            continue;
        }
        if (argument != "--port" && argument != "--bind" && argument != "--discovery-port" &&
            argument != "--sim") {
            *error = "unknown argument \"" + argument + "\"";
            return false;
        }
        if (i + 1 >= arguments.size()) {
            *error = argument + " needs a value";
            return false;
        }
        const std::string& value = arguments[++i];
        if (argument == "--port" && !ParsePort(value, 0, options.server.port)) {
            *error = "bad port \"" + value + "\"";
            return false;
        }
        if (argument == "--discovery-port" && !ParsePort(value, -1, options.server.discoveryPort)) {
            *error = "bad discovery port \"" + value + "\"";
            return false;
        }
        if (argument == "--bind") {
            options.server.bindAddress = value;
        }
        if (argument == "--sim" && !SetSimMountOption(options.mount, value, error)) {
            return false;
        }
    }
    return true;
}

std::string SimscopeUsage() {
    std::string text =
        "Usage: corvale-simscope [--port N] [--bind ADDRESS] [--discovery-port N]\n"
        "                        [--sim key=value ...]\n"
        "Serves the simulated mount as Alpaca device telescope/0.\n"
        "  --port N            HTTP port (default 11111; 0 picks a free one)\n"
        "  --bind ADDRESS      IPv4 address to serve on (default 127.0.0.1)\n"
        "  --discovery-port N  Alpaca discovery port on the same address (default 32227,\n"
        "                      -1 for none)\n"
        "  --sim key=value     simulated mount setting; keys:\n";
    for (const SimOptionHelp& option : SimMountOptionHelp()) {
        text += "      " + option.key + ": " + option.text + "\n";
    }
    return text;
}

}  // namespace corvale::sim
