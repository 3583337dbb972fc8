#pragma once

#include <string>

#include "platform/environment.h"

namespace corvale {

// The per-user program folder: the documents folder ($XDG_DOCUMENTS_DIR, else ~/Documents)
// followed by "Corvale". Both folders are created when missing. The path is returned even
// when they cannot be created: everything written there then fails quietly.
std::string UserFolderPath(const Environment& environment);

// Creates `path` and its parents when missing; true when it is a directory afterwards.
bool EnsureDirectory(const std::string& path);

}  // namespace corvale
