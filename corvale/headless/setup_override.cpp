/*
 * Sets one field of the setup data from a key and a value given as text, such as a command-line
 * argument. The key is matched against the setup key table without regard to case. The value is
 * read according to the key's kind and checked against its range, then written through the table's
 * member pointer. When the key is unknown or the value is rejected, both overloads return false,
 * leave the setup untouched and, if an error string is given, fill it with the reason.
 */
#include "corvale/headless/setup_override.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <variant>

#include "corvale/setup/setup_file_format.h"
#include "corvale/setup/setup_keys.h"
#include "corvale/setup/setup_value_parse.h"

namespace corvale {

namespace {

// Lengths must match as well, so "Seeing" equals "seeing" but not "seeing2". Each byte goes to
// tolower as unsigned char, which keeps bytes above 127 defined.
bool SameKey(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// The value as a number of the key's kind; nullopt when unreadable. A flag takes 0 or 1 only,
// so that a mistyped value is not taken for "on".
std::optional<double> ReadNumber(SetupValueKind kind, std::string_view text) {
    // Each parser's result is widened to double so that one range check serves every numeric kind.
    switch (kind) {
        case SetupValueKind::kFloat: {
            const auto v = ParseSetupFloat(text);
            return v ? std::optional<double>(*v) : std::nullopt;
        }
        case SetupValueKind::kInt: {
            const auto v = ParseSetupInt(text);
            return v ? std::optional<double>(*v) : std::nullopt;
        }
        case SetupValueKind::kFlag: {
            if (text == "0" || text == "1") {
                return text == "1" ? 1.0 : 0.0;
            }
            return std::nullopt;
        }
        case SetupValueKind::kHex: {
            const auto v = ParseSetupHex(text);
            return v ? std::optional<double>(*v) : std::nullopt;
        }
        case SetupValueKind::kIntFromFloat: {
            const auto v = ParseSetupTruncatedInt(text);
            return v ? std::optional<double>(*v) : std::nullopt;
        }
        case SetupValueKind::kText:
        case SetupValueKind::kWord:
            return std::nullopt;
    }
    // Reached only for a kind value that is none of the listed enumerators.
    return std::nullopt;
}

}  // namespace

bool ApplySetupOverride(SetupData& setup, std::string_view key, std::string_view value,
                        std::string* error) {
    key = Trim(key);
    value = Trim(value);
    for (const SetupKey& entry : SetupKeys()) {
        if (!SameKey(entry.name, key)) {
            continue;
        }
        // Text and word keys skip number reading and range checks. A word key also refuses a value
        // containing a space or tab, such as "my scope". Because the value is trimmed first,
        // blanks at either end still pass.
        const bool text =
            entry.kind == SetupValueKind::kText || entry.kind == SetupValueKind::kWord;
        if (text && entry.kind == SetupValueKind::kWord &&
            value.find_first_of(" \t") != std::string_view::npos) {
            if (error != nullptr) {
                *error = "the value of " + std::string(entry.name) + " must be one word";
            }
            return false;
        }
        const std::optional<double> number = text ? std::nullopt : ReadNumber(entry.kind, value);
        if (!text && (!number || !SetupValueInRange(entry, *number))) {
            if (error != nullptr) {
                *error = "bad value \"" + std::string(value) + "\" for " + std::string(entry.name);
            }
            return false;
        }
        // The member pointer's type differs from key to key, so the branch is chosen at compile
        // time. A string field gets the value through FitSetupText, a bool is true for any nonzero
        // number (a flag reads "1" as true), and any other field gets the number cast to its own
        // type.
        std::visit(
            [&](auto member) {
                using Field = std::remove_reference_t<decltype(setup.*member)>;
                if constexpr (std::is_same_v<Field, std::string>) {
                    setup.*member = FitSetupText(value);
                } else if constexpr (std::is_same_v<Field, bool>) {
                    setup.*member = *number != 0;
                } else {
                    setup.*member = static_cast<Field>(*number);
                }
            },
            entry.field);
        return true;
    }
    if (error != nullptr) {
        *error = "unknown setup key \"" + std::string(key) + "\"";
    }
    return false;
}

bool ApplySetupOverride(SetupData& setup, std::string_view keyValue, std::string* error) {
    // The split is at the first '=', so the value may itself contain '=': "Name=a=b" gives key
    // "Name" and value "a=b". The other overload then trims both halves.
    const std::size_t equals = keyValue.find('=');
    if (equals == std::string_view::npos) {
        if (error != nullptr) {
            *error = "expected Key=Value, got \"" + std::string(keyValue) + "\"";
        }
        return false;
    }
    return ApplySetupOverride(setup, keyValue.substr(0, equals), keyValue.substr(equals + 1),
                              error);
}

}  // namespace corvale
