#pragma once

#include <string>

#include "corvale_build_info.h"

namespace corvale {

inline constexpr int kVersionMajor = CORVALE_VERSION_MAJOR;
inline constexpr int kVersionMinor = CORVALE_VERSION_MINOR;
inline constexpr int kVersionPatch = CORVALE_VERSION_PATCH;

// "Corvale 6.1.0": the main window's title.
std::string WindowTitle();

}  // namespace corvale
