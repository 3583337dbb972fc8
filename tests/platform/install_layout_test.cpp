/*
 * Checks how install paths are derived from the folder holding the executable. The help document
 * is looked for beside the executable, then under share/doc/corvale of the same prefix. The
 * GStreamer plugin folder is under the prefix's lib. The running test program's own folder must be
 * found.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/install_layout.h"

namespace corvale {
namespace {

TEST(HelpDocumentPaths, BesideTheExecutableThenTheInstalledDocumentationFolder) {
    struct Case {
        std::string folder;
        std::vector<std::string> paths;
    };
    // A trailing slash is ignored. An empty folder leaves only the bare file name, and the prefix
    // is what remains after dropping the final bin.
    const Case cases[] = {
        {"/usr/bin", {"/usr/bin/Corvale.pdf", "/usr/share/doc/corvale/Corvale.pdf"}},
        {"/opt/corvale/bin/",
         {"/opt/corvale/bin/Corvale.pdf", "/opt/corvale/share/doc/corvale/Corvale.pdf"}},
        {"/tmp/stage/usr/local/bin",
         {"/tmp/stage/usr/local/bin/Corvale.pdf",
          "/tmp/stage/usr/local/share/doc/corvale/Corvale.pdf"}},
        {"", {"Corvale.pdf"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HelpDocumentPaths(c.folder), c.paths) << c.folder;
    }
}

TEST(InstalledPluginFolder, GStreamerFolderOfTheSamePrefix) {
    const std::string folder = InstalledPluginFolder("/tmp/stage/usr/bin");
    // Only the prefix and the final folder name are checked, so any folder between lib and
    // gstreamer-1.0 is accepted.
    EXPECT_EQ(folder.rfind("/tmp/stage/usr/lib/", 0), 0u) << folder;
    EXPECT_EQ(std::filesystem::path(folder).filename(), "gstreamer-1.0") << folder;
    // With no executable folder there is no plugin folder either.
    EXPECT_EQ(InstalledPluginFolder(""), "");
}

TEST(ExecutableFolder, HoldsTheRunningProgram) {
    const std::filesystem::path folder = ExecutableFolder();
    ASSERT_FALSE(folder.empty());
    // The test binary's own name is expected in the folder found.
    EXPECT_TRUE(std::filesystem::exists(folder / "corvale_platform_tests")) << folder;
}

}  // namespace
}  // namespace corvale
