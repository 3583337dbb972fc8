#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace corvale {

// Exit statuses of a headless run.
inline constexpr int kHeadlessOk = 0;
inline constexpr int kHeadlessRunFailed = 1;  // calibration or guiding did not do its job
inline constexpr int kHeadlessUsage = 2;      // bad command line or settings

// `corvale --headless ...` (--simulate, --alpaca-sky, or a live session with --setup):
// `arguments` are those after the program name. The summary goes to `out`, messages to `err`.
int RunHeadless(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace corvale
