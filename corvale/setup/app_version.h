#pragma once

#include <string>

namespace corvale {

inline constexpr int kVersionMajor = 6;
inline constexpr int kVersionMinor = 1;
inline constexpr int kVersionPatch = 0;

// "Corvale 6.1.0": the main window's title.
std::string WindowTitle();

}  // namespace corvale
