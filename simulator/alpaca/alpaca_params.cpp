/*
 * Reads Alpaca parameter texts strictly: each parser returns nullopt unless the whole text is one
 * value of its kind. MissingAlpacaParameter builds the matching 400 reply, which a caller returns
 * when a read fails.
 */
#include "simulator/alpaca/alpaca_params.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace corvale::sim {

std::optional<std::int32_t> ParseAlpacaInt32(const std::string& text) {
    std::int64_t value = 0;
    // Parsed into 64 bits first so that values just outside int32 are caught by the range check
    // below. from_chars takes no leading '+' or spaces, so "+5" and " 5" are refused.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

std::optional<double> ParseAlpacaDouble(const std::string& text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan"; isfinite turns those away.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<bool> ParseAlpacaBool(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (lower == "true") {
        return true;
    }
    if (lower == "false") {
        return false;
    }
    return std::nullopt;
}

AlpacaResponse MissingAlpacaParameter(const char* key) {
    return AlpacaResponse::BadRequest(std::string("Missing or invalid parameter ") + key);
}

}  // namespace corvale::sim
