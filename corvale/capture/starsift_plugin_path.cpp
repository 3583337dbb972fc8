#include "corvale/capture/starsift_plugin_path.h"

#include <gst/gst.h>

#include <mutex>

#include "platform/install_layout.h"

namespace corvale {

std::vector<std::string> StarsiftPluginFolders() {
    std::vector<std::string> folders;
    // An installed program, under any prefix or staged copy, takes the plugin installed with it.
    const std::string installed = InstalledPluginFolder(ExecutableFolder());
    if (!installed.empty()) {
        folders.push_back(installed);
    }
#ifdef CORVALE_STARSIFT_BUILD_PLUGIN_DIR
    folders.emplace_back(CORVALE_STARSIFT_BUILD_PLUGIN_DIR);
#endif
    return folders;
}

bool EnsureStarsiftElement() {
    // The registry is process-wide; scanning it from two threads at once gains nothing.
    static std::mutex scanning;
    std::lock_guard<std::mutex> guard(scanning);
    GstElementFactory* factory = gst_element_factory_find("starsift");
    if (factory == nullptr) {
        for (const std::string& folder : StarsiftPluginFolders()) {
            gst_registry_scan_path(gst_registry_get(), folder.c_str());
            factory = gst_element_factory_find("starsift");
            if (factory != nullptr) {
                break;
            }
        }
    }
    if (factory == nullptr) {
        return false;
    }
    gst_object_unref(factory);
    return true;
}

}  // namespace corvale
