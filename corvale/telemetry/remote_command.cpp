/*
 * Reads and writes the line protocol: a command name matched without regard to letter case, then
 * up to two signed 32-bit integers separated by blanks, plus the "OK" and "REFUSED" reply lines.
 * kNames maps each kind to its name by position, and both name lookups use it. ParseRemoteLine
 * checks the whole line's length and characters first, then splits it and checks name, word count,
 * each number, the required count and the pulse sign in that order, so a line with several faults
 * gets the code of the earliest check.
 */
#include "corvale/telemetry/remote_command.h"

#include <array>
#include <charconv>
#include <limits>

namespace corvale {

namespace {

// Position i holds the name of the kind whose value is i + 1, so the order must follow the enum.
constexpr std::array<std::string_view, kRemoteCommandKindCount> kNames = {
    "QV_RemoteLock",         "QV_RemoteUnLock",
    "QV_RemoteGuide",        "QV_RemoteUnGuide",
    "QV_RemoteDither",       "QV_RemoteLog",
    "QV_RemoteUnLog",        "QV_RemoteSetShift",
    "QV_RemoteShift",        "QV_RemoteUnShift",
    "QV_RemoteMeridianFlip", "QV_RemoteNSReversed",
    "QV_RemoteNSUnReversed", "QV_RemoteExit",
    "QV_RemoteSaveImage",    "QV_RemoteMarkLog",
    "QV_RemoteCentroidType", "QV_RemoteRotatorAngle",
    "QV_RemoteDitherRadius", "QV_RemoteExposure",
    "QV_RemoteGain",         "QV_RemoteReconnectCamera",
    "QV_RemoteGuideMode",    "QV_RemoteAssist",
    kPulseCommandName,
};

// Only spaces and tabs separate words; ParseRemoteLine refuses other control characters before
// splitting.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

// Decimal integer with an optional sign; kOk, kBadNumber or kNumberOutOfRange.
RemoteParseCode ReadNumber(std::string_view word, std::int32_t& value) {
    std::size_t start = 0;
    bool negative = false;
    if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
        negative = word[0] == '-';
        start = 1;
    }
    const std::string_view digits = word.substr(start);
    // A sign alone, or an empty word, leaves no digits and counts as a bad number.
    if (digits.empty()) {
        return RemoteParseCode::kBadNumber;
    }
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return RemoteParseCode::kBadNumber;
        }
    }
    // Leading zeros cannot push a small number out of range.
    std::size_t first = digits.find_first_not_of('0');
    const std::string_view significant =
        first == std::string_view::npos ? std::string_view("0") : digits.substr(first);
    // Eleven or more significant digits cannot fit 32 bits, while ten always fit the 64-bit
    // magnitude, so from_chars cannot overflow; e.g. "-2147483648" passes, and "2147483648" fails
    // the range check below.
    if (significant.size() > 10) {
        return RemoteParseCode::kNumberOutOfRange;
    }
    std::int64_t magnitude = 0;
    std::from_chars(significant.data(), significant.data() + significant.size(), magnitude);
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue < std::numeric_limits<std::int32_t>::min() ||
        signedValue > std::numeric_limits<std::int32_t>::max()) {
        return RemoteParseCode::kNumberOutOfRange;
    }
    value = static_cast<std::int32_t>(signedValue);
    return RemoteParseCode::kOk;
}

// Control bytes and bytes outside ASCII each become a space, so a reason can never put a newline
// into a reply line; a multi-byte UTF-8 character becomes several spaces.
std::string OneLine(std::string_view text) {
    std::string line;
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        line.push_back(u >= 0x20 && u < 0x7f ? c : ' ');
    }
    return line;
}

}  // namespace

std::string_view RemoteCommandName(RemoteCommandKind kind) {
    // Kinds start at 1; any value outside 1..kRemoteCommandKindCount gets an empty name.
    const int index = static_cast<int>(kind) - 1;
    if (index < 0 || index >= static_cast<int>(kNames.size())) {
        return "";
    }
    return kNames[static_cast<std::size_t>(index)];
}

// Linear scan over kNames; e.g. "pulse", "PULSE" and "qv_remotelock" are all found.
std::optional<RemoteCommandKind> RemoteCommandFromName(std::string_view name) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (EqualIgnoringCase(name, kNames[i])) {
            return static_cast<RemoteCommandKind>(i + 1);
        }
    }
    return std::nullopt;
}

int RequiredRemoteNumbers(RemoteCommandKind kind) {
    switch (kind) {
        case RemoteCommandKind::kSetShift:
        case RemoteCommandKind::kPulse:
            return 2;
        case RemoteCommandKind::kMarkLog:
        case RemoteCommandKind::kCentroidType:
        case RemoteCommandKind::kRotatorAngle:
        case RemoteCommandKind::kDitherRadius:
        case RemoteCommandKind::kExposure:
        case RemoteCommandKind::kGain:
        case RemoteCommandKind::kGuideMode:
        case RemoteCommandKind::kAssist:
            return 1;
        default:
            return 0;
    }
}

RemoteParseResult ParseRemoteLine(std::string_view line) {
    RemoteParseResult result;
    // One carriage return is removed before the length check, so 200 characters followed by a
    // carriage return are accepted.
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    if (line.size() > kMaxRemoteLineLength) {
        result.code = RemoteParseCode::kLineTooLong;
        return result;
    }
    for (const char c : line) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Tab is the only control byte allowed; DEL and every byte from 0x80 up are refused.
        if ((u < 0x20 && c != '\t') || u >= 0x7f) {
            result.code = RemoteParseCode::kBadCharacter;
            return result;
        }
    }

    // Holds the name and two numbers; scanning goes on past a fourth word only to record the
    // overflow.
    std::array<std::string_view, 3> words;
    std::size_t count = 0;
    bool overflow = false;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i])) {
            ++i;
        }
        if (i == line.size()) {
            break;
        }
        const std::size_t start = i;
        while (i < line.size() && !IsBlank(line[i])) {
            ++i;
        }
        if (count == words.size()) {
            overflow = true;
        } else {
            words[count++] = line.substr(start, i - start);
        }
    }
    if (count == 0) {
        result.code = RemoteParseCode::kEmpty;
        return result;
    }
    // The name is checked before the word count, so "foo 1 2 3" is an unknown command while
    // "QV_RemoteLock 1 2 3" has too many numbers.
    const auto kind = RemoteCommandFromName(words[0]);
    if (!kind) {
        result.code = RemoteParseCode::kUnknownCommand;
        return result;
    }
    if (overflow) {
        result.code = RemoteParseCode::kTooManyNumbers;
        return result;
    }
    std::int32_t numbers[2] = {0, 0};
    // Each number is read before the required count is checked, so "pulse x" is a bad number
    // rather than a missing one.
    for (std::size_t n = 1; n < count; ++n) {
        const RemoteParseCode code = ReadNumber(words[n], numbers[n - 1]);
        if (code != RemoteParseCode::kOk) {
            result.code = code;
            return result;
        }
    }
    // count - 1 is how many numbers were given; e.g. "QV_RemoteSetShift 5" gives 1 of the 2
    // needed.
    if (static_cast<int>(count) - 1 < RequiredRemoteNumbers(*kind)) {
        result.code = RemoteParseCode::kMissingNumber;
        return result;
    }
    // Only the pulse duration must be non-negative; the direction is not range-checked here.
    if (*kind == RemoteCommandKind::kPulse && numbers[1] < 0) {
        result.code = RemoteParseCode::kNumberOutOfRange;
        return result;
    }
    result.code = RemoteParseCode::kOk;
    result.command = RemoteCommand{*kind, numbers[0], numbers[1]};
    return result;
}

// Both numbers are always written; e.g. kLock gives "QV_RemoteLock 0 0", which parses back to the
// same command.
std::string FormatRemoteLine(const RemoteCommand& command) {
    std::string line(RemoteCommandName(command.kind));
    line += ' ';
    line += std::to_string(command.wParam);
    line += ' ';
    line += std::to_string(command.lParam);
    return line;
}

std::string_view RemoteParseCodeText(RemoteParseCode code) {
    switch (code) {
        case RemoteParseCode::kOk:
            return "ok";
        case RemoteParseCode::kEmpty:
            return "empty line";
        case RemoteParseCode::kBadCharacter:
            return "bad character";
        case RemoteParseCode::kLineTooLong:
            return "line too long";
        case RemoteParseCode::kUnknownCommand:
            return "unknown command";
        case RemoteParseCode::kMissingNumber:
            return "missing number";
        case RemoteParseCode::kTooManyNumbers:
            return "too many numbers";
        case RemoteParseCode::kBadNumber:
            return "bad number";
        case RemoteParseCode::kNumberOutOfRange:
            return "number out of range";
    }
    return "refused";
}

std::string RemoteTakenReply(RemoteCommandKind kind) {
    return "OK " + std::string(RemoteCommandName(kind));
}

// The reason is cut to 200 bytes before cleaning, and an empty one becomes "refused", so the reply
// always carries text after its prefix.
std::string RemoteRefusedReply(std::string_view reason) {
    std::string text = OneLine(reason.substr(0, kMaxRemoteLineLength));
    if (text.empty()) {
        text = "refused";
    }
    return "REFUSED " + text;
}

// Each prefix includes its space and is matched case-sensitively, so "OK" alone, "ok x" and "OKAY"
// are not valid, while "OK " is valid with empty text.
RemoteReply ParseRemoteReply(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    RemoteReply reply;
    constexpr std::string_view kOk = "OK ";
    constexpr std::string_view kRefused = "REFUSED ";
    if (line.substr(0, kOk.size()) == kOk) {
        reply.valid = true;
        reply.taken = true;
        reply.text = std::string(line.substr(kOk.size()));
    } else if (line.substr(0, kRefused.size()) == kRefused) {
        reply.valid = true;
        reply.text = std::string(line.substr(kRefused.size()));
    }
    return reply;
}

}  // namespace corvale
