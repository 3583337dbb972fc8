/*
 * Asks the engine for its version and falls back to 0.0.0 whenever the call returns anything but
 * S_OK.
 */
#include "corvale/telemetry/engine_version.h"

namespace corvale {

VersionTriple AskEngineVersion(starsift::IStarsift& engine) {
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t build = 0;
    if (engine.GetVersion(starsift::VersionMagic, &major, &minor, &build) != starsift::S_OK) {
        return VersionTriple{};
    }
    return VersionTriple{major, minor, build};
}

}  // namespace corvale
