/*
 * Reads setup numbers with std::from_chars, so parsing does not depend on the locale. A leading
 * '+' is accepted, and trailing characters after the number are ignored. Floats that are not
 * finite, and ints or hex values that do not fit, are refused. Truncated ints are read as floats
 * first.
 */
#include "corvale/setup/setup_value_parse.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace corvale {

namespace {

// Removes a leading '+', which from_chars does not take; a sign after it is refused.
bool StripPlus(std::string_view& word) {
    // "+" alone and "+-5" are refused; "-5" passes untouched because from_chars takes the minus
    // itself.
    if (!word.empty() && word.front() == '+') {
        word.remove_prefix(1);
        return !word.empty() && word.front() != '-' && word.front() != '+';
    }
    return true;
}

}  // namespace

std::optional<float> ParseSetupFloat(std::string_view word) {
    if (!StripPlus(word)) {
        return std::nullopt;
    }
    float value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // from_chars accepts "inf" and "nan", so isfinite is what refuses them. "1e40" exceeds float
    // and fails with an error. "8.5mm" gives 8.5.
    if (error != std::errc() || end == word.data() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> ParseSetupInt(std::string_view word) {
    if (!StripPlus(word)) {
        return std::nullopt;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // "2147483648" is out of range and refused; "15.000000" stops at the dot and gives 15.
    if (error != std::errc() || end == word.data()) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> ParseSetupHex(std::string_view word) {
    bool negative = false;
    if (!word.empty() && (word.front() == '+' || word.front() == '-')) {
        negative = word.front() == '-';
        word.remove_prefix(1);
    }
    // The size check keeps a bare "0x" unstripped; from_chars then reads its "0" and stops at the
    // 'x', giving 0.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        word.remove_prefix(2);
    }
    std::uint64_t magnitude = 0;
    const auto [end, error] =
        std::from_chars(word.data(), word.data() + word.size(), magnitude, 16);
    if (error != std::errc() || end == word.data() || magnitude > 0xffffffffu) {
        return std::nullopt;
    }
    // Negation wraps in 64 bits and the cast keeps the low 32: "-1" gives magnitude 1, then all
    // ones, then -1; "ffffffff" gives the same bits.
    const std::uint32_t bits = static_cast<std::uint32_t>(negative ? 0u - magnitude : magnitude);
    return static_cast<int>(bits);
}

std::optional<int> ParseSetupTruncatedInt(std::string_view word) {
    const std::optional<float> value = ParseSetupFloat(word);
    if (!value) {
        return std::nullopt;
    }
    // Goes through float, so precision is limited: "16777217" reads as 16777216. Truncation runs
    // toward zero, so "-2.7" gives -2.
    const double truncated = std::trunc(static_cast<double>(*value));
    // The bounds are checked in double before the cast to int, so a value that does not fit an int
    // is refused rather than converted.
    if (truncated < -2147483648.0 || truncated > 2147483647.0) {
        return std::nullopt;
    }
    return static_cast<int>(truncated);
}

}  // namespace corvale
