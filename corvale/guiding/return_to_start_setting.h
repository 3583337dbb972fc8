#pragma once

#include "platform/profile_store.h"

namespace corvale {

// The per-user switch that sends the star back to where a calibration run started (on unless
// the user turns it off). Kept in the profile, not the setup file, whose layout is fixed.
inline constexpr const char* kReturnToStartSection = "Calibration";
inline constexpr const char* kReturnToStartKey = "ReturnToStart";

bool ReadReturnToStart(const ProfileStore& store);
bool WriteReturnToStart(ProfileStore& store, bool on);

}  // namespace corvale
