/*
 * Reads and writes setup text, whose values are taken by position in SetupKeys order.
 * ParseSetupText reads one entry per key, parses it by the key's kind and checks its range. It
 * then assigns the value through the key's member pointer, or applies the key's missing rule.
 * ApplyLoadRules then settles values that depend on other keys. FormatSetupText walks the same key
 * list, so reading and writing line up only while both use SetupKeys. FitSetupText trims texts in
 * both directions.
 */
#include "corvale/setup/setup_file_format.h"

#include <optional>
#include <type_traits>

#include "corvale/setup/calibration_state.h"
#include "corvale/setup/setup_text_reader.h"
#include "corvale/setup/setup_value_parse.h"
#include "platform/c_format.h"

namespace corvale {

namespace {

constexpr std::size_t kShortOutputDir = 4;
constexpr float kMinimumPulsePollTime = 5;

// Bytes below 0x20 other than tab, plus DEL. Bytes from 0x80 up are kept, so UTF-8 text passes
// through.
bool IsControl(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7f;
}

// Length of a text once its control characters are dropped.
std::size_t TextLength(std::string_view text) {
    // Counts bytes, so a two-byte UTF-8 character adds 2, matching the byte limit of FitSetupText.
    std::size_t length = 0;
    for (char c : text) {
        length += IsControl(c) ? 0 : 1;
    }
    return length;
}

struct ParsedValue {
    std::optional<float> number;
    std::optional<int> integer;
    std::optional<std::string> text;
};

// A word the parser rejects leaves every field empty, and the caller treats that like a missing
// value.
ParsedValue ParseValue(SetupValueKind kind, std::string_view word) {
    ParsedValue v;
    switch (kind) {
        case SetupValueKind::kFloat:
            v.number = ParseSetupFloat(word);
            break;
        case SetupValueKind::kInt:
        // Flags are read as integers, and Assign turns any nonzero into true.
        case SetupValueKind::kFlag:
            v.integer = ParseSetupInt(word);
            break;
        case SetupValueKind::kHex:
            v.integer = ParseSetupHex(word);
            break;
        case SetupValueKind::kIntFromFloat:
            v.integer = ParseSetupTruncatedInt(word);
            break;
        case SetupValueKind::kText:
        case SetupValueKind::kWord:
            v.text = std::string(word);
            break;
    }
    return v;
}

bool HasValue(const ParsedValue& v) {
    return v.number || v.integer || v.text;
}

// A text has no range check, and an integer is checked only when it is present.
bool InRange(const SetupKey& key, const ParsedValue& v) {
    if (v.number) {
        return SetupValueInRange(key, *v.number);
    }
    return !v.integer || SetupValueInRange(key, *v.integer);
}

// Dereferences the optional that belongs to the field's type. The caller reaches this only with
// HasValue true, so each key's kind must produce the optional its field type needs.
void Assign(const SetupKey& key, const ParsedValue& v, SetupData& setup) {
    std::visit(
        [&](auto member) {
            using T = std::remove_cvref_t<decltype(setup.*member)>;
            if constexpr (std::is_same_v<T, float>) {
                setup.*member = *v.number;
            } else if constexpr (std::is_same_v<T, int>) {
                setup.*member = *v.integer;
            } else if constexpr (std::is_same_v<T, bool>) {
                setup.*member = *v.integer != 0;
            } else {
                setup.*member = *v.text;
            }
        },
        key.field);
}

void ApplyMissing(const SetupKey& key, SetupData& setup) {
    // kZero gives 0, false or an empty text. Any other rule leaves the field as it was before the
    // load.
    static const SetupData kDefaults{};
    std::visit(
        [&](auto member) {
            using T = std::remove_cvref_t<decltype(setup.*member)>;
            if (key.missing == MissingRule::kZero) {
                setup.*member = T{};
            } else if (key.missing == MissingRule::kDefault) {
                setup.*member = kDefaults.*member;
            }
        },
        key.field);
}

// The rules that look at more than one key, or at the value after reading it.
void ApplyLoadRules(const std::string& userFolder, bool calibrationStateRead,
                    bool rotationAtCalibrationRead, SetupData& setup, SetupSessionValues& session,
                    SetupLoadReport& report) {
    // Always false after a load, whatever the file holds.
    setup.IgnoreSatStars = false;
    if (calibrationStateRead) {
        // Only the bits in kCalStateLoadMask survive. A key that was absent or unreadable sets 0,
        // so all three flip flags below end up false.
        setup.CalibrationState &= kCalStateLoadMask;
    } else {
        setup.CalibrationState = 0;
    }
    session.Rot180OnFlip = (setup.CalibrationState & kCalStateRot180OnFlip) != 0;
    session.NSRevOnFlip = (setup.CalibrationState & kCalStateNSRevOnFlip) != 0;
    session.EWRevOnFlip = (setup.CalibrationState & kCalStateEWRevOnFlip) != 0;
    if (!rotationAtCalibrationRead) {
        // With no usable line of its own, the rotation at calibration is taken to be the Rotation
        // just read.
        setup.CalibrationStateRotation = setup.Rotation;
    }
    if (setup.PulsePollTime < kMinimumPulsePollTime) {
        setup.PulsePollTime = kMinimumPulsePollTime;
    }
    if (setup.CameraName.empty()) {
        setup.CameraName = SetupData{}.CameraName;
    }
    // The check is on bytes: an OutputDir such as "C:" (2 bytes) is replaced by the user folder
    // and reported.
    if (setup.OutputDir.size() < kShortOutputDir) {
        setup.OutputDir = userFolder;
        report.outputDirReplaced = true;
    }
}

}  // namespace

std::string FitSetupText(std::string_view text) {
    std::string fitted;
    fitted.reserve(text.size());
    for (char c : text) {
        if (!IsControl(c)) {
            fitted += c;
        }
    }
    if (fitted.size() > kSetupTextMax) {
        std::size_t cut = kSetupTextMax;
        // Steps back over UTF-8 continuation bytes (10xxxxxx) so the cut falls before a lead byte.
        // If a two-byte character starts at byte 126, byte 127 is a continuation, so cut becomes
        // 126 and 126 bytes remain.
        while (cut > 0 && (static_cast<unsigned char>(fitted[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        fitted.resize(cut);
    }
    return fitted;
}

SetupLoadReport ParseSetupText(std::string_view text, const std::string& userFolder,
                               SetupData& setup, SetupSessionValues& session) {
    SetupLoadReport report;
    SetupTextReader reader(text);
    bool calibrationStateRead = false;
    bool rotationAtCalibrationRead = false;
    for (const SetupKey& key : SetupKeys()) {
        const bool isText = key.kind == SetupValueKind::kText;
        const SetupTextReader::Entry entry =
            isText ? reader.ReadTextEntry() : reader.ReadWordEntry();
        if (entry.linePresent) {
            ++report.linesRead;
        }
        ParsedValue value;
        if (entry.value) {
            value = ParseValue(key.kind, *entry.value);
        }
        if (!HasValue(value) || !InRange(key, value)) {
            // A line that is present but unreadable is reported only for non-text keys. An absent
            // line gets the missing rule without a report.
            if (entry.linePresent && !isText) {
                report.unreadableKeys.emplace_back(key.name);
            }
            ApplyMissing(key, setup);
            continue;
        }
        if (value.text) {
            // Measured without control characters, so only a cut that actually happens is
            // reported.
            if (TextLength(*value.text) > kSetupTextMax) {
                report.shortenedKeys.emplace_back(key.name);
            }
            value.text = FitSetupText(*value.text);
        }
        Assign(key, value, setup);
        // Set only for a value that was read and in range. A failed line leaves the flag false, so
        // ApplyLoadRules applies its fallback.
        calibrationStateRead |= key.field == SetupField(&SetupData::CalibrationState);
        rotationAtCalibrationRead |= key.field == SetupField(&SetupData::CalibrationStateRotation);
    }
    // Trailing non-blank text is reported but does not make Damaged() true.
    report.extraContent = !reader.OnlyWhiteSpaceLeft();
    ApplyLoadRules(userFolder, calibrationStateRead, rotationAtCalibrationRead, setup, session,
                   report);
    return report;
}

std::string FormatSetupLine(const SetupKey& key, const SetupData& setup) {
    const std::string name(key.name);
    return std::visit(
        [&](auto member) -> std::string {
            using T = std::remove_cvref_t<decltype(setup.*member)>;
            const T& value = setup.*member;
            if constexpr (std::is_same_v<T, float>) {
                return FormatC("%s %f", name.c_str(), static_cast<double>(value));
            } else if constexpr (std::is_same_v<T, int>) {
                if (key.kind == SetupValueKind::kHex) {
                    // Written without a prefix. A negative value such as LPTPort -1 goes out as
                    // its unsigned bit pattern.
                    return FormatC("%s %x", name.c_str(), static_cast<unsigned>(value));
                }
                return FormatC("%s %d", name.c_str(), value);
            } else if constexpr (std::is_same_v<T, bool>) {
                // Booleans are written as 1 or 0, which the kFlag path reads back.
                return FormatC("%s %d", name.c_str(), value ? 1 : 0);
            } else {
                return name + ' ' + FitSetupText(value);
            }
        },
        key.field);
}

std::string FormatSetupText(const SetupData& setup, int connectToAscom) {
    std::string text;
    text.reserve(2048);
    for (const SetupKey& key : SetupKeys()) {
        // Taken from the argument instead of the setup, so the saved value reflects the connection
        // state passed in.
        if (key.field == SetupField(&SetupData::ConnectToASCOM)) {
            text += FormatC("%s %d", "ConnectToASCOM", connectToAscom);
        } else {
            text += FormatSetupLine(key, setup);
        }
        text += '\n';
    }
    return text;
}

}  // namespace corvale
