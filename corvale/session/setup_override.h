#pragma once

#include <string>
#include <string_view>

#include "corvale/setup/setup_data.h"

namespace corvale {

// Sets one setup value by its setup-file key ("RAAgg", any letter case), reading the value as
// the setup file would. False with a reason for an unknown key or an unreadable value, leaving
// `setup` unchanged.
bool ApplySetupOverride(SetupData& setup, std::string_view key, std::string_view value,
                        std::string* error);

// The same for "Key=Value".
bool ApplySetupOverride(SetupData& setup, std::string_view keyValue, std::string* error);

}  // namespace corvale
