/*
 * Appends a double as fixed-point text through std::to_chars, which ignores the locale. Non-finite
 * values become nan, inf or -inf, and a conversion error appends 0.
 */
#include "number_format.h"

#include <charconv>
#include <cmath>

namespace starsift {

void AppendFixed(std::string& out, double value, int precision) {
    if (!std::isfinite(value)) {
        out += std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
        return;
    }
    char text[64];
    const auto result =
        std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, precision);
    if (result.ec != std::errc()) {
        out += "0";
        return;
    }
    out.append(text, result.ptr);
}

}  // namespace starsift
