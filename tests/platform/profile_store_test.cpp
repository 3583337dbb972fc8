/*
 * Checks the two profile stores, which read, write and remove string values by section and key.
 * IniProfileStore keeps them in a file: its default path comes from XDG_CONFIG_HOME or HOME, a new
 * instance sees what an earlier one wrote, and sections written by hand stay. MemoryProfileStore
 * keeps them in memory. Both refuse values containing line breaks.
 */
#include <gtest/gtest.h>

#include "platform/ini_profile_store.h"
#include "platform/memory_profile_store.h"
#include "tests/platform/temp_folder.h"

namespace corvale {
namespace {

using test::TempFolder;

TEST(IniProfileStore, DefaultPathFollowsXdgConfigHome) {
    // An absolute XDG_CONFIG_HOME wins. Otherwise the path falls back to HOME/.config.
    EXPECT_EQ(IniProfileStore::DefaultPath(FixedEnvironment({{"XDG_CONFIG_HOME", "/cfg"}})),
              "/cfg/Corvale/Corvale.conf");
    EXPECT_EQ(IniProfileStore::DefaultPath(FixedEnvironment({{"HOME", "/home/u"}})),
              "/home/u/.config/Corvale/Corvale.conf");
    // A relative XDG_CONFIG_HOME is invalid and ignored.
    EXPECT_EQ(IniProfileStore::DefaultPath(
                  FixedEnvironment({{"XDG_CONFIG_HOME", "rel"}, {"HOME", "/home/u"}})),
              "/home/u/.config/Corvale/Corvale.conf");
}

TEST(IniProfileStore, ValuesSurviveANewInstanceAndForeignSectionsAreKept) {
    TempFolder temp;
    const std::string path = temp / "cfg/Corvale/Corvale.conf";
    std::filesystem::create_directories(temp / "cfg/Corvale");
    // A hand-written file with CRLF line ends, a ';' comment and spaces around '=' must still be
    // read.
    test::WriteFile(path, "; written by hand\r\n[Wendimar]\r\nPort=1277\r\nMaxFWHM = 8\r\n");
    {
        IniProfileStore store(path);
        EXPECT_EQ(store.Read("Wendimar", "Port"), "1277");
        // The key is matched without the space before '=', but the value keeps the space after it.
        EXPECT_EQ(store.Read("Wendimar", "MaxFWHM"), " 8");
        // Spaces and '=' inside a value are stored and read back unchanged.
        EXPECT_TRUE(store.Write("Recent File List", "File1", "/a b/c=d.qv"));
        EXPECT_TRUE(store.Write("Recent File List", "File2", "/x.qv"));
        EXPECT_TRUE(store.Remove("Recent File List", "File2"));
        // A value with a line break is refused and not stored, as the reopened store shows.
        EXPECT_FALSE(store.Write("Recent File List", "File3", "two\nlines"));
    }
    IniProfileStore reopened(path);
    EXPECT_EQ(reopened.Read("Recent File List", "File1"), "/a b/c=d.qv");
    EXPECT_EQ(reopened.Read("Recent File List", "File2"), std::nullopt);
    EXPECT_EQ(reopened.Read("Recent File List", "File3"), std::nullopt);
    EXPECT_EQ(reopened.Read("Wendimar", "Port"), "1277");
}

TEST(IniProfileStore, UnwritableLocationReportsFailure) {
    TempFolder temp;
    test::WriteFile(temp / "file", "x");
    // The folder cannot be created because a regular file already has its name, so the write
    // fails.
    IniProfileStore store(temp / "file/Corvale.conf");
    EXPECT_FALSE(store.Write("Recent File List", "File1", "/x.qv"));
}

TEST(MemoryProfileStore, ReadsWhatWasWritten) {
    MemoryProfileStore store;
    EXPECT_TRUE(store.Write("S", "K", "v"));
    EXPECT_EQ(store.Read("S", "K"), "v");
    EXPECT_EQ(store.Read("S", "other"), std::nullopt);
    // A carriage return is refused just like a line feed.
    EXPECT_FALSE(store.Write("S", "K", "a\rb"));
}

}  // namespace
}  // namespace corvale
