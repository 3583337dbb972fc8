#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvale {

inline constexpr int kGuiderPortOfSetting = 0;

// The command line of a headless run: corvale --headless --simulate [options].
struct HeadlessOptions {
    bool headless = false;
    bool simulate = false;
    bool help = false;
    std::optional<std::string> setupFile;
    bool calibrate = false;
    double guideSeconds = 0;
    double ditherSeconds = 0;                // 0: no dithering
    std::string scenario;                    // empty: the default scenario
    std::vector<std::string> simSettings;    // "key=value", in order
    std::vector<std::string> setupSettings;  // "Key=Value", in order
    bool log = false;
    bool periodicCorrection = false;
    std::optional<std::string> summaryJson;
    std::optional<std::string> folder;  // none: a new temporary folder
    // "HOST:PORT" of a served sky (corvale-simscope): guide on its Alpaca telescope/0 and
    // camera/0 in real time instead of on the in-process simulator.
    std::optional<std::string> alpacaSky;
    // The guider protocol server, when asked for: its port (kGuiderPortOfSetting: the
    // per-user setting's), and the address to listen on (none: the per-user setting's).
    std::optional<int> guiderPort;
    std::optional<std::string> guiderBind;
    // The engine's stacking choice, 0 ... 4 (centroid ... fit); none: the program's own.
    std::optional<int> stackMode;
};

// Reads the arguments after the program name. Options take their value as the next argument
// or after '='. False with a reason for an unknown option, a missing or bad value.
bool ParseHeadlessArguments(const std::vector<std::string>& arguments, HeadlessOptions& options,
                            std::string* error);

// The --help text: options, scenarios and every simulator setting.
std::string HeadlessUsage();

}  // namespace corvale
