#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "corvale/setup/setup_data.h"

namespace corvale {

// The drop-down lists of the "Star Processing" group, in the order shown.
inline constexpr std::array<std::string_view, 11> kLockRadiusEntries = {
    "2", "5", "7", "10", "15", "25", "50", "75", "100", "150", "200"};
inline constexpr std::array<std::string_view, 6> kAcceptFractionEntries = {"0.05", "0.10", "0.25",
                                                                           "0.50", "0.75", "1.0"};
inline constexpr std::array<std::string_view, 9> kGuidePeriodEntries = {
    "0.25", "0.5", "0.75", "1.0", "1.5", "2", "5", "7.5", "10"};
inline constexpr std::array<std::string_view, 10> kStarThresholdEntries = {
    "1", "2", "5", "10", "20", "30", "40", "50", "75", "100"};
inline constexpr std::array<std::string_view, 18> kStackTimeEntries = {
    "0",   "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8",
    "0.9", "1.0", "1.5", "2.0", "3.0", "4.0", "5.0", "7.5", "10"};

// The entry each combo box shows for a setup.
struct ComboSelection {
    int starThreshold = 0;
    int stackTime = 0;
    int acceptFraction = 0;
    int guidePeriod = 0;
    int lockRadius = 0;
};

// Picks the entries that match the setup. A StackTime or LockRadius that no entry holds is
// snapped to the entry chosen (StackTime to 0.2, LockRadius to the nearest entry, the first of
// equals); the other values stay as they are when no entry matches.
ComboSelection SelectCombos(SetupData& data);

// An entry read as a decimal or a whole number; nothing when it does not read as one.
std::optional<double> ReadDecimalEntry(std::string_view text);
std::optional<int> ReadWholeEntry(std::string_view text);

// Frames stacked for one centroid: the whole part of stackTime x frameRate, at least 1.
int StackLength(double stackTimeSeconds, double framesPerSecond);

}  // namespace corvale
