#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvale {

// The remote commands other programs send to a running Corvale: the 22 "QV_Remote..." commands
// of the command table (values 1..22), Corvale's own commands after them, and the pulse request
// last.
enum class RemoteCommandKind : int {
    kLock = 1,
    kUnLock,
    kGuide,
    kUnGuide,
    kDither,
    kLog,
    kUnLog,
    kSetShift,  // East rate + 10000, North rate + 10000 (arc-seconds per hour)
    kShift,
    kUnShift,
    kMeridianFlip,
    kNSReversed,
    kNSUnReversed,
    kExit,
    kSaveImage,
    kMarkLog,       // mark A, mark B
    kCentroidType,  // 0 "Centroid", 1 "Peak", 2 "Point", 3 "DynamicCentroid", 4 "Fit"
    kRotatorAngle,  // tenths of a degree
    kDitherRadius,  // tenths of an arc-second
    kExposure,
    kGain,
    kReconnectCamera,
    kGuideMode,  // 0 standard, 1 seeing-aware
    kAssist,     // seconds; flags: 1 apply the recommendation, 2 the Dec backlash test too
    kPulse,      // direction 0 North, 1 South, 2 East, 3 West; duration in ms
};

inline constexpr int kRemoteCommandCount = 22;
// Every command, the pulse request included.
inline constexpr int kRemoteCommandKindCount = static_cast<int>(RemoteCommandKind::kPulse);
inline constexpr int kAssistApplyFlag = 1;
inline constexpr int kAssistBacklashFlag = 2;
inline constexpr std::string_view kPulseCommandName = "pulse";

// Longest command line taken, without its line end.
inline constexpr std::size_t kMaxRemoteLineLength = 200;

struct RemoteCommand {
    RemoteCommandKind kind = RemoteCommandKind::kLock;
    std::int32_t wParam = 0;  // first number (pulse: direction)
    std::int32_t lParam = 0;  // second number (pulse: duration)

    friend bool operator==(const RemoteCommand&, const RemoteCommand&) = default;
};

// "QV_RemoteLock" ... "QV_RemoteReconnectCamera", "QV_RemoteGuideMode", "QV_RemoteAssist", and
// "pulse".
std::string_view RemoteCommandName(RemoteCommandKind kind);

// Name lookup, ignoring letter case; nullopt for an unknown name.
std::optional<RemoteCommandKind> RemoteCommandFromName(std::string_view name);

// How many numbers the command needs. Numbers beyond these may be given and default to 0.
int RequiredRemoteNumbers(RemoteCommandKind kind);

enum class RemoteParseCode {
    kOk,
    kEmpty,         // nothing but blanks
    kBadCharacter,  // a control character or a byte outside ASCII
    kLineTooLong,   // longer than kMaxRemoteLineLength
    kUnknownCommand,
    kMissingNumber,     // fewer numbers than the command needs
    kTooManyNumbers,    // more than two
    kBadNumber,         // not a decimal integer
    kNumberOutOfRange,  // outside the signed 32-bit range, or a negative pulse duration
};

struct RemoteParseResult {
    RemoteParseCode code = RemoteParseCode::kEmpty;
    RemoteCommand command;  // meaningful only with kOk
};

// One command line: the command name, then up to two signed decimal integers, separated by
// blanks. A trailing carriage return is ignored. Depends on nothing but the standard library,
// so that it can be fuzzed on its own.
RemoteParseResult ParseRemoteLine(std::string_view line);

// The line that ParseRemoteLine reads back as `command` (no line end).
std::string FormatRemoteLine(const RemoteCommand& command);

// The reason given in a refusal, e.g. "unknown command".
std::string_view RemoteParseCodeText(RemoteParseCode code);

// Reply lines (no line end): "OK <command name>" when the command was taken, "REFUSED <reason>"
// otherwise. The reason is kept to one printable line.
std::string RemoteTakenReply(RemoteCommandKind kind);
std::string RemoteRefusedReply(std::string_view reason);

struct RemoteReply {
    bool valid = false;  // the line is an "OK" or a "REFUSED" reply
    bool taken = false;
    std::string text;  // the command name or the reason
};

RemoteReply ParseRemoteReply(std::string_view line);

}  // namespace corvale
