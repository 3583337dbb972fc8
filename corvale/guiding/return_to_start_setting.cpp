/*
 * Reads and writes the return-to-start switch in the profile store; a missing entry, or any text
 * but "0" or "false", reads as on.
 */
#include "corvale/guiding/return_to_start_setting.h"

namespace corvale {

bool ReadReturnToStart(const ProfileStore& store) {
    const auto value = store.Read(kReturnToStartSection, kReturnToStartKey);
    return !value || !(*value == "0" || *value == "false");
}

bool WriteReturnToStart(ProfileStore& store, bool on) {
    return store.Write(kReturnToStartSection, kReturnToStartKey, on ? "1" : "0");
}

}  // namespace corvale
