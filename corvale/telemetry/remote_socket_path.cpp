/*
 * Builds the socket path under XDG_RUNTIME_DIR, adding a '/' separator only when the value does
 * not already end in one.
 */
#include "corvale/telemetry/remote_socket_path.h"

namespace corvale {

std::optional<std::string> DefaultRemoteSocketPath(const Environment& environment) {
    const auto runtime = environment("XDG_RUNTIME_DIR");
    if (!runtime) {
        return std::nullopt;
    }
    std::string path = *runtime;
    if (path.back() != '/') {
        path += '/';
    }
    return path + "corvale/remote.sock";
}

}  // namespace corvale
