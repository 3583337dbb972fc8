#pragma once

#include <string>

#include "platform/profile_store.h"

namespace corvale {

// The per-user switch of the guider protocol server (off unless the user turns it on) and
// where it listens. The protocol has no authentication: any address other than loopback lets
// every machine that reaches it steer the mount.
struct GuiderServerSettings {
    bool enabled = false;
    int port = 4400;
    std::string bind = "127.0.0.1";
};

// Missing or unreadable values keep their defaults.
GuiderServerSettings ReadGuiderServerSettings(const ProfileStore& store);
bool WriteGuiderServerSettings(ProfileStore& store, const GuiderServerSettings& settings);

// A TCP port number 1..65535 from text; 0 when it is none.
int ParseGuiderPort(const std::string& text);

}  // namespace corvale
