#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "simulator/alpaca/alpaca_device.h"

namespace corvale::sim {

// Readings of Alpaca parameter values: whole numbers in range, finite decimal numbers with '.',
// booleans as true/false in any letter case. Nothing else counts.
std::optional<std::int32_t> ParseAlpacaInt32(const std::string& text);
std::optional<double> ParseAlpacaDouble(const std::string& text);
std::optional<bool> ParseAlpacaBool(const std::string& text);

// The HTTP 400 of a parameter that is missing or cannot be read.
AlpacaResponse MissingAlpacaParameter(const char* key);

}  // namespace corvale::sim
