#pragma once

#include "tests/platform/temp_folder.h"

namespace corvale::testing {

// The telemetry tests name their helpers from this namespace.
using corvale::test::ReadFile;
using corvale::test::TempFolder;

}  // namespace corvale::testing
