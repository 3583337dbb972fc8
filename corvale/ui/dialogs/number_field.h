#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvale::dialogs {

// What a float field that does not read as a number shows.
inline constexpr std::string_view kValueOutOfRange = "Value is out of range";

// A float as its field shows it: three decimals, a leading minus when negative.
std::string FormatFloatField(double value);

// A float field's text as a number: blanks and tabs may surround it, nothing else; a text that
// reads as 0 must start with "+", "-" or "0" (so "." or ".0e5x" are refused). Values that do
// not fit a float are refused too.
std::optional<float> ParseFloatField(std::string_view text);

// An integer field's text: an optional sign and decimal digits, blanks and tabs around them;
// values beyond a 32-bit int are refused.
std::optional<int> ParseIntField(std::string_view text);

// The allowed values of a field, both ends included.
struct FieldRange {
    double low = 0;
    double high = 0;

    bool Contains(double value) const { return value >= low && value <= high; }
};

// The message for a value outside its range, naming the field and the range.
std::string RangeMessage(std::string_view label, FieldRange range);

// True when `utf8` fits a text line of the setup file.
bool FitsSetupText(std::string_view utf8);

}  // namespace corvale::dialogs
