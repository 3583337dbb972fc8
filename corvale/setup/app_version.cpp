/*
 * Builds the window title from the build's version numbers.
 */
#include "corvale/setup/app_version.h"

#include "platform/c_format.h"

namespace corvale {

std::string WindowTitle() {
    return FormatC("Corvale %d.%d.%d", kVersionMajor, kVersionMinor, kVersionPatch);
}

}  // namespace corvale
