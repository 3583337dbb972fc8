#pragma once

#include <string>
#include <vector>

namespace corvale {

// The folder that holds the running executable; empty when the system does not say.
std::string ExecutableFolder();

// Where Help looks for "Corvale.pdf", in order: beside the executable (the build folder or a
// copied program folder), then the documentation folder of an installation. With no
// executable folder, the bare name.
std::vector<std::string> HelpDocumentPaths(const std::string& executableFolder);

// The GStreamer plugin folder of the installation that `executableFolder` belongs to.
std::string InstalledPluginFolder(const std::string& executableFolder);

}  // namespace corvale
