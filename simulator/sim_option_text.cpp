/*
 * Text helpers shared by the option setters: trimming, lower-casing, and strict parsing that
 * returns an empty optional instead of a partial result.
 */
#include "simulator/sim_option_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace corvale::sim {

std::string_view TrimOptionText(std::string_view text) {
    // The cast to unsigned char is needed because passing a negative char to isspace or tolower is
    // undefined.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

std::string LowerOptionText(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::optional<double> ParseOptionNumber(std::string_view text) {
    text = TrimOptionText(text);
    // std::from_chars accepts a leading minus sign but not a plus, so a single '+' is removed here
    // first.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed, so "3x" fails. "inf" and "nan" parse but are refused by
    // isfinite, and out-of-range or empty text also fails.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<bool> ParseOptionFlag(std::string_view text) {
    const std::string lower = LowerOptionText(TrimOptionText(text));
    if (lower == "1" || lower == "true" || lower == "yes" || lower == "on") {
        return true;
    }
    if (lower == "0" || lower == "false" || lower == "no" || lower == "off") {
        return false;
    }
    return std::nullopt;
}

}  // namespace corvale::sim
