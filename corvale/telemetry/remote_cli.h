#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/environment.h"

namespace corvale {

// Exit statuses of corvale-remote.
inline constexpr int kRemoteExitTaken = 0;
inline constexpr int kRemoteExitRefused = 1;
inline constexpr int kRemoteExitUsage = 2;
inline constexpr int kRemoteExitNoCorvale = 3;

// corvale-remote [--socket PATH] [--timeout MS] COMMAND [NUMBER [NUMBER]]: sends one remote
// command to the running Corvale and prints its reply. `arguments` excludes the program name.
int RunRemoteCli(const std::vector<std::string>& arguments, const Environment& environment,
                 std::ostream& out, std::ostream& err);

}  // namespace corvale
