#pragma once

#include <optional>
#include <string_view>

namespace corvale {

// Numbers as the setup file holds them, read in any locale. Like a scanf conversion, the
// longest leading number of the word is taken ("15.000000" read as an int gives 15). Values
// that are not finite or do not fit the type count as unreadable: nothing downstream can use
// them.
std::optional<float> ParseSetupFloat(std::string_view word);
std::optional<int> ParseSetupInt(std::string_view word);

// Hexadecimal, optional "0x" and sign, 32 bits: "ffffffff" and "-1" both give -1.
std::optional<int> ParseSetupHex(std::string_view word);

// A number with decimals truncated toward zero to an int.
std::optional<int> ParseSetupTruncatedInt(std::string_view word);

}  // namespace corvale
