#pragma once

#include <string>
#include <string_view>

#include "platform/calendar_time.h"

namespace corvale {

inline constexpr std::string_view kShortLogPrefix = "QV_";
inline constexpr std::string_view kFullLogPrefix = "QV_Full_";
inline constexpr std::string_view kPecPrepLogPrefix = "QV_PECPrep_";
inline constexpr std::string_view kFlexureLogPrefix = "QV_Flex_";

// The name of a guide log: prefix, `UserName`, "_", a second setup text (`ScopeDesc`, or
// `Location` for the flexure log), "_", the local date as yymmdd, "_", a counter and ".log".
// The two texts keep only their letters, digits and '_'.
struct GuideLogName {
    std::string_view prefix;
    std::string_view userName;
    std::string_view secondField;
    CalendarTime localDate;

    // e.g. "QV_Default_Default_261208_1.log"
    std::string FileName(int counter) const;
};

// Letters, digits and '_' of `text` (ASCII only), in order.
std::string FileNameWord(std::string_view text);

}  // namespace corvale
