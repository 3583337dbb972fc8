#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <variant>

#include "corvale/setup/setup_data.h"

namespace corvale {

// How a key's value is written and read.
enum class SetupValueKind {
    kFloat,         // "%f", read as a number
    kInt,           // "%d"
    kFlag,          // "%d" holding 0 or 1; any non-zero reads as 1
    kHex,           // "%x", lower case, no prefix
    kIntFromFloat,  // "%d", read as a number with decimals and truncated
    kText,          // the rest of the line, blanks included
    kWord,          // one blank-free word
};

// What a key gets when its line is missing or its value cannot be read.
enum class MissingRule {
    kUnchanged,  // keeps its value from before the load
    kZero,       // 0, false or empty text
    kDefault,    // the value of a fresh SetupData
    kByLoader,   // handled by the loader itself (see setup_file_format.cpp)
};

using SetupField =
    std::variant<float SetupData::*, int SetupData::*, bool SetupData::*, std::string SetupData::*>;

struct SetupKey {
    std::string_view name;
    SetupValueKind kind;
    MissingRule missing;
    SetupField field;
};

inline constexpr std::size_t kSetupKeyCount = 67;

// The keys in file order.
const std::array<SetupKey, kSetupKeyCount>& SetupKeys();

// Bounds of the values that feed arithmetic (focal length, image scale, star size, pixel
// positions), wide enough for any real setup. A value outside is unusable: a load treats it as
// missing.
struct SetupRange {
    double lowest;
    double highest;
};
std::optional<SetupRange> SetupRangeOf(const SetupKey& key);
bool SetupValueInRange(const SetupKey& key, double value);

}  // namespace corvale
