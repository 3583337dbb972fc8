#pragma once

#include <string>
#include <vector>

namespace corvale {

// The folders searched, in order, for the star analysis plugin when GStreamer's registry does
// not know the "starsift" element: the one installed with this executable, then the build's.
std::vector<std::string> StarsiftPluginFolders();

// True when the "starsift" element can be created, after adding the folders above to the
// registry if it was missing. Needs gst_init.
bool EnsureStarsiftElement();

}  // namespace corvale
