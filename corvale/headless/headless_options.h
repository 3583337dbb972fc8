#pragma once

#include <optional>
#include <string>
#include <vector>

#include "corvale/guiding/guide_law.h"

namespace corvale {

inline constexpr int kGuiderPortOfSetting = 0;

// The command line of a headless run: corvale --headless --simulate [options] (virtual time on
// the simulator) or corvale --headless --setup FILE [options] (a live session in real time on
// the devices the setup names).
struct HeadlessOptions {
    bool headless = false;
    bool simulate = false;
    bool help = false;
    bool printSetup = false;  // print the setup's keys and derived values, then stop
    std::optional<std::string> setupFile;
    bool calibrate = false;
    // Seconds to guide; 0 (or none given) in a live session: run until a signal or the remote
    // close command.
    double guideSeconds = 0;
    double ditherSeconds = 0;  // 0: no dithering
    // The guiding assistant (after any calibration, before guiding): seconds of watching (0:
    // none), whether guiding then uses its recommendation, and the Dec backlash test.
    double assistSeconds = 0;
    bool assistApply = false;
    bool assistBacklash = false;
    std::string scenario;                    // empty: the default scenario
    std::vector<std::string> simSettings;    // "key=value", in order
    std::vector<std::string> setupSettings;  // "Key=Value", in order
    bool log = false;
    bool periodicCorrection = false;
    GuideLaw guideLaw = GuideLaw::kStandard;  // --guide-mode
    // After a calibration the star goes back to where it started (--no-return-to-start: it
    // stays where the calibration left it).
    bool returnToStart = true;
    std::optional<std::string> summaryJson;
    std::optional<std::string> folder;  // none: a new temporary folder
    // "HOST:PORT" of a served sky (corvale-simscope): a live session on its Alpaca camera/0
    // and telescope/0, for the run's length, instead of the in-process simulator.
    std::optional<std::string> alpacaSky;
    // The guider protocol server, when asked for: its port (kGuiderPortOfSetting: the
    // per-user setting's), and the address to listen on (none: the per-user setting's).
    std::optional<int> guiderPort;
    std::optional<std::string> guiderBind;
    // The engine's stacking choice, 0 ... 4 (centroid ... fit); none: the program's own.
    std::optional<int> stackMode;
    // The name of the position block shared with a second instance (live runs); none: "/QVDATA".
    std::optional<std::string> sharedBlock;
};

// Reads the arguments after the program name. Options take their value as the next argument
// or after '='. False with a reason for an unknown option, a missing or bad value.
bool ParseHeadlessArguments(const std::vector<std::string>& arguments, HeadlessOptions& options,
                            std::string* error);

// The --help text: options, scenarios and every simulator setting.
std::string HeadlessUsage();

}  // namespace corvale
