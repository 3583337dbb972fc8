#pragma once

#include <ostream>
#include <span>
#include <string_view>

#include "starsift/engine/engine_environment.h"
#include "starsift/measure/measure_options.h"

namespace starsift::measure {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitBadInput = 1;
inline constexpr int kExitBadUsage = 2;

// Runs the engine over the frames the options name, writing the CSV to |out| and messages and
// the closing summary to |err|. The engine's clock follows the frames (their timestamps, or
// the frame rate), so a run is repeatable; |environment| supplies the folders. Returns the
// exit status.
int RunMeasure(const MeasureOptions& options, EngineEnvironment environment, std::ostream& out,
               std::ostream& err);

// The whole program after argument splitting: parses, prints help or runs.
int MeasureMain(std::span<const std::string_view> args, EngineEnvironment environment,
                std::ostream& out, std::ostream& err);

}  // namespace starsift::measure
