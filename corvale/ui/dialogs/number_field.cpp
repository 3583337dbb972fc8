/*
 * Parses and formats the setup dialog's numeric fields and builds its out-of-range message. Both
 * parsers first trim spaces and tabs, then require that the whole remaining text is consumed. The
 * float parser handles the sign itself and refuses values that do not fit a float.
 */
#include "corvale/ui/dialogs/number_field.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "corvale/setup/setup_data.h"

namespace corvale::dialogs {

namespace {

std::string_view TrimBlanks(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// %g drops trailing zeros, so a range of 0.1 to 100 reads "0.1" and "100" in the message.
std::string FormatLimit(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

}  // namespace

std::string FormatFloatField(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", value);
    return buffer;
}

std::optional<float> ParseFloatField(std::string_view text) {
    text = TrimBlanks(text);
    if (text.empty()) {
        return std::nullopt;
    }
    const char first = text.front();
    std::string_view digits = text;
    bool negative = false;
    if (first == '+' || first == '-') {
        negative = first == '-';
        digits.remove_prefix(1);
    }
    // from_chars takes neither a sign here nor the words "inf" and "nan".
    if (digits.empty() ||
        !(std::isdigit(static_cast<unsigned char>(digits.front())) || digits.front() == '.')) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                              std::chars_format::general);
    if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    // Text such as ".0" parses to 0 but starts with neither a sign nor "0", so it is refused;
    // "0.0" and "-.0" pass.
    if (value == 0.0 && !(first == '+' || first == '-' || first == '0')) {
        return std::nullopt;
    }
    // A finite double above float's largest value, such as 1e39, would not survive the narrowing
    // below, so it is refused.
    if (std::fabs(value) > std::numeric_limits<float>::max()) {
        return std::nullopt;
    }
    return static_cast<float>(negative ? -value : value);
}

std::optional<int> ParseIntField(std::string_view text) {
    text = TrimBlanks(text);
    // from_chars takes a leading "-" but not "+", so the "+" is dropped here. "+-5" must then be
    // refused explicitly, because the remaining "-5" would parse.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::string RangeMessage(std::string_view label, FieldRange range) {
    return std::string(label) + ": please enter a value from " + FormatLimit(range.low) + " to " +
           FormatLimit(range.high) + ".";
}

bool FitsSetupText(std::string_view utf8) {
    return utf8.size() <= kSetupTextMax;
}

}  // namespace corvale::dialogs
