#pragma once

#include "common/status_fields.h"
#include "starsift/filter/istarsift.h"

namespace corvale {

// The version the engine reports for itself (STATUS fields 26 to 28); 0.0.0 when it does not
// answer.
VersionTriple AskEngineVersion(starsift::IStarsift& engine);

}  // namespace corvale
