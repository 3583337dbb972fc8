#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "corvale/setup/setup_model.h"

namespace corvale {

// Every field of the setup as "Key value" lines in file order (formatted as the file holds
// them), followed by the derived values, so a user can see what a setup file means.
std::string FormatSetupReport(const SetupModel& setup);

// The "print setup" command: loads `path` into `setup` and writes the report to `out`.
// Returns 0 on success; 1, with a message on `err`, when the file cannot be read. Problems
// inside a file that was read are listed on `err` as warnings.
int PrintSetup(SetupModel& setup, std::string_view path, std::ostream& out, std::ostream& err);

}  // namespace corvale
