#pragma once

#include <string>
#include <string_view>

namespace corvale {

// ASCOM error numbers as Alpaca devices report them.
inline constexpr int kAscomNotImplemented = 0x400;
inline constexpr int kAscomInvalidValue = 0x401;
inline constexpr int kAscomValueNotSet = 0x402;
inline constexpr int kAscomNotConnected = 0x407;
inline constexpr int kAscomInvalidWhileParked = 0x408;
inline constexpr int kAscomInvalidWhileSlaved = 0x409;
inline constexpr int kAscomInvalidOperation = 0x40B;
inline constexpr int kAscomActionNotImplemented = 0x40C;

// The failure description of an ASCOM error: the device's message with the error's number and
// meaning, e.g. "Not connected (ASCOM error 0x407: not connected)".
std::string DescribeAscomError(int number, std::string_view message);

}  // namespace corvale
