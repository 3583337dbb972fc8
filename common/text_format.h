#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace corvale {

// One argument of FormatText: an integer, a real number or a text.
class FormatArg {
public:
    enum class Kind { kInteger, kReal, kText };

    FormatArg(bool value) : kind_(Kind::kInteger), integer_(value ? 1 : 0) {}
    FormatArg(int value) : kind_(Kind::kInteger), integer_(value) {}
    FormatArg(long value) : kind_(Kind::kInteger), integer_(value) {}
    FormatArg(long long value) : kind_(Kind::kInteger), integer_(value) {}
    FormatArg(unsigned value) : kind_(Kind::kInteger), integer_(value) {}
    FormatArg(unsigned long value)
        : kind_(Kind::kInteger), integer_(static_cast<std::int64_t>(value)) {}
    FormatArg(unsigned long long value)
        : kind_(Kind::kInteger), integer_(static_cast<std::int64_t>(value)) {}
    FormatArg(float value) : kind_(Kind::kReal), real_(value) {}
    FormatArg(double value) : kind_(Kind::kReal), real_(value) {}
    FormatArg(const char* value) : kind_(Kind::kText), text_(value ? value : "") {}
    FormatArg(std::string_view value) : kind_(Kind::kText), text_(value) {}
    FormatArg(const std::string& value) : kind_(Kind::kText), text_(value) {}

    Kind kind() const { return kind_; }
    std::int64_t AsInteger() const;
    double AsReal() const;
    std::string_view AsText() const { return text_; }

private:
    Kind kind_;
    std::int64_t integer_ = 0;
    double real_ = 0.0;
    std::string_view text_;
};

// printf-style formatting that never consults the C locale: '.' is always the decimal point and
// there is no digit grouping, whatever locale a toolkit has installed. Understands the
// conversions that files and datagrams use: %d %i %u %f %F %s %c %x and %%, with the flags
// '-', '0', '+' and ' ', a width, a precision and the length modifiers l, ll, h (ignored).
// A missing argument prints nothing; a mismatched one is converted (a real for %d truncates
// toward zero), so no format can read past its arguments.
std::string FormatText(std::string_view format, std::initializer_list<FormatArg> args);

// Appends `value` as "%.<precision>f" would, without a locale.
void AppendFixed(std::string& out, double value, int precision);

}  // namespace corvale
