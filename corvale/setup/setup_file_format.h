#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "corvale/setup/setup_data.h"
#include "corvale/setup/setup_keys.h"
#include "corvale/setup/setup_session_values.h"

namespace corvale {

// What a load found besides the values.
struct SetupLoadReport {
    std::vector<std::string> unreadableKeys;  // line there, value unusable: rule for missing
    std::vector<std::string> shortenedKeys;   // texts cut to kSetupTextMax characters
    std::size_t linesRead = 0;                // keys whose line was present
    bool outputDirReplaced = false;           // OutputDir too short, user folder taken
    bool extraContent = false;                // non-blank text after the last key

    // Something in the file could not be taken as it stands.
    bool Damaged() const { return !unreadableKeys.empty() || !shortenedKeys.empty(); }
};

// Reads setup text by position into `setup`, applying the rules for missing values, and sets
// the meridian-flip flags of `session` from `CalibrationState`. `userFolder` replaces an
// OutputDir shorter than 4 characters. Never fails: whatever cannot be read is reported.
SetupLoadReport ParseSetupText(std::string_view text, const std::string& userFolder,
                               SetupData& setup, SetupSessionValues& session);

// The 67 lines of a setup file, each ending in a line break. `connectToAscom` is written for
// ConnectToASCOM: 1 connected, 0 not connected, -1 no mount driver.
std::string FormatSetupText(const SetupData& setup, int connectToAscom);

// One "Key value" line of `setup` as the file holds it, without the line break.
std::string FormatSetupLine(const SetupKey& key, const SetupData& setup);

// A text value as the file can hold it: control characters removed, at most kSetupTextMax
// bytes, never cutting a UTF-8 character in two.
std::string FitSetupText(std::string_view text);

}  // namespace corvale
