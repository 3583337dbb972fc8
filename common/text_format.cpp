/*
 * Formats printf-style text without any locale. FormatText copies literal characters, turns "%%"
 * into '%', and otherwise lets ReadConversion parse the flags, width, precision and letter.
 * FormatArgument then consumes the next FormatArg, converting it through AsInteger, AsReal or
 * AsText. Pad places the sign, fill and body. AppendFixed reuses FormatReal with a fixed
 * precision.
 */
#include "common/text_format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace corvale {

namespace {

// Longest precision honoured; keeps every conversion inside a fixed buffer.
constexpr int kMaxPrecision = 60;

struct Conversion {
    bool leftAlign = false;
    bool zeroPad = false;
    bool plusSign = false;
    bool spaceSign = false;
    int width = 0;
    int precision = -1;
    char letter = '\0';
};

// Example: width 6, sign "-" and body "42" give "-00042" with zero padding, "   -42" by default,
// and "-42   " when left-aligned. Zero padding applies only where the caller allows it.
void Pad(std::string& out, std::string_view sign, std::string_view body, const Conversion& conv,
         bool allowZeroPad) {
    const std::size_t length = sign.size() + body.size();
    const std::size_t width = conv.width > 0 ? static_cast<std::size_t>(conv.width) : 0;
    const std::size_t fill = width > length ? width - length : 0;
    if (conv.leftAlign) {
        out.append(sign).append(body).append(fill, ' ');
    } else if (conv.zeroPad && allowZeroPad) {
        out.append(sign).append(fill, '0').append(body);
    } else {
        out.append(fill, ' ').append(sign).append(body);
    }
}

// A negative value always gets '-'; otherwise '+' takes priority over the space flag.
std::string_view SignOf(bool negative, const Conversion& conv) {
    if (negative) {
        return "-";
    }
    if (conv.plusSign) {
        return "+";
    }
    if (conv.spaceSign) {
        return " ";
    }
    return "";
}

void FormatInteger(std::string& out, std::int64_t value, const Conversion& conv) {
    std::array<char, 32> digits{};
    const bool negative = value < 0;
    // Magnitude as unsigned so the most negative value has no overflow.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    // Hexadecimal digits come out lowercase; 32 bytes hold the 20 decimal or 16 hex digits of any
    // 64-bit magnitude.
    const int base = conv.letter == 'x' ? 16 : 10;
    const auto result =
        std::to_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    std::string_view body(digits.data(), static_cast<std::size_t>(result.ptr - digits.data()));
    std::string padded;
    // A precision sets a minimum digit count, so "%.3d" of 7 gives "007", and it turns off the '0'
    // flag as printf does.
    if (conv.precision >= 0 && body.size() < static_cast<std::size_t>(conv.precision)) {
        padded.assign(static_cast<std::size_t>(conv.precision) - body.size(), '0');
        padded.append(body);
        body = padded;
    }
    Pad(out, SignOf(negative, conv), body, conv, conv.precision < 0);
}

void FormatReal(std::string& out, double value, const Conversion& conv) {
    // The precision defaults to 6 and is capped at 60, so the buffer below always suffices.
    const int precision = conv.precision < 0 ? 6 : std::min(conv.precision, kMaxPrecision);
    if (!std::isfinite(value)) {
        const bool upper = conv.letter == 'F';
        std::string_view body =
            std::isnan(value) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        // signbit lets -0.0 print as "-0.000000" and a negative NaN as "-nan"; zero padding never
        // applies to these words.
        Pad(out, SignOf(std::signbit(value), conv), body, conv, false);
        return;
    }
    // Largest double: 309 integer digits, a point and the precision.
    std::array<char, 400> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(),
                                      std::fabs(value), std::chars_format::fixed, precision);
    std::string_view body(digits.data(), static_cast<std::size_t>(result.ptr - digits.data()));
    Pad(out, SignOf(std::signbit(value), conv), body, conv, true);
}

void FormatArgument(std::string& out, const FormatArg& arg, const Conversion& conv) {
    switch (conv.letter) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
            FormatInteger(out, arg.AsInteger(), conv);
            break;
        case 'f':
        case 'F':
            FormatReal(out, arg.AsReal(), conv);
            break;
        // Takes the low byte of the integer value; a text argument gives 0 and so a NUL character.
        case 'c': {
            const char c = static_cast<char>(arg.AsInteger());
            Pad(out, "", std::string_view(&c, 1), conv, false);
            break;
        }
        case 's': {
            std::string_view text = arg.AsText();
            if (conv.precision >= 0 && text.size() > static_cast<std::size_t>(conv.precision)) {
                text = text.substr(0, static_cast<std::size_t>(conv.precision));
            }
            Pad(out, "", text, conv, false);
            break;
        }
        // An unknown letter prints nothing, yet FormatText still consumes an argument for it.
        default:
            break;
    }
}

int ReadNumber(std::string_view format, std::size_t& i) {
    int value = 0;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        // Capped at 1000, so "99999" reads as 1000 and width or precision cannot overflow.
        value = std::min(value * 10 + (format[i] - '0'), 1000);
        ++i;
    }
    return value;
}

// Reads the conversion starting after '%'; `i` ends after the conversion letter.
Conversion ReadConversion(std::string_view format, std::size_t& i) {
    Conversion conv;
    // Flags may repeat in any order. A '0' counts as a flag only before the width, so "%05d" means
    // zero padding with width 5.
    for (; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '-') {
            conv.leftAlign = true;
        } else if (c == '0') {
            conv.zeroPad = true;
        } else if (c == '+') {
            conv.plusSign = true;
        } else if (c == ' ') {
            conv.spaceSign = true;
        } else {
            break;
        }
    }
    conv.width = ReadNumber(format, i);
    if (i < format.size() && format[i] == '.') {
        ++i;
        conv.precision = ReadNumber(format, i);
    }
    while (i < format.size() && (format[i] == 'l' || format[i] == 'h')) {
        ++i;
    }
    // When the format ends right after '%' and its flags, the letter stays '\0' and nothing is
    // printed.
    if (i < format.size()) {
        conv.letter = format[i];
        ++i;
    }
    return conv;
}

}  // namespace

std::int64_t FormatArg::AsInteger() const {
    switch (kind_) {
        case Kind::kInteger:
            return integer_;
        case Kind::kReal:
            // Out of range and not-a-number have no integer value: print 0 rather than overflow.
            if (std::isfinite(real_) && std::fabs(real_) < 9.2e18) {
                return static_cast<std::int64_t>(real_);
            }
            return 0;
        case Kind::kText:
            break;
    }
    return 0;
}

double FormatArg::AsReal() const {
    switch (kind_) {
        case Kind::kInteger:
            // Integers above 2^53 round to the nearest representable double.
            return static_cast<double>(integer_);
        case Kind::kReal:
            return real_;
        case Kind::kText:
            break;
    }
    return 0.0;
}

void AppendFixed(std::string& out, double value, int precision) {
    Conversion conv;
    conv.letter = 'f';
    conv.precision = precision;
    FormatReal(out, value, conv);
}

std::string FormatText(std::string_view format, std::initializer_list<FormatArg> args) {
    std::string out;
    // Reserved with about 8 characters per argument; the output can still grow beyond this.
    out.reserve(format.size() + 8 * args.size());
    auto next = args.begin();
    std::size_t i = 0;
    while (i < format.size()) {
        const char c = format[i++];
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        if (i < format.size() && format[i] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        const Conversion conv = ReadConversion(format, i);
        // Surplus arguments are ignored, and a conversion with no argument left prints nothing.
        if (next != args.end()) {
            FormatArgument(out, *next, conv);
            ++next;
        }
    }
    return out;
}

}  // namespace corvale
