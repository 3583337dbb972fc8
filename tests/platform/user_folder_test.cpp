/*
 * Tests UserFolderPath and VirtualWorkingDirectory. UserFolderPath picks a documents folder from
 * an injected environment and tries to create a Corvale subfolder in it. VirtualWorkingDirectory
 * keeps a current directory of its own for resolving relative names. Each test works inside a
 * TempFolder, so whatever it creates is removed afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/user_folder.h"
#include "platform/working_directory.h"
#include "tests/platform/temp_folder.h"

namespace corvale {
namespace {

using test::TempFolder;

TEST(UserFolderPath, DocumentsDirectoryFromXdgThenHome) {
    TempFolder temp;
    const std::string fromXdg = UserFolderPath(
        FixedEnvironment({{"XDG_DOCUMENTS_DIR", temp / "docs"}, {"HOME", temp / "home"}}));
    EXPECT_EQ(fromXdg, temp / "docs/Corvale");
    EXPECT_TRUE(std::filesystem::is_directory(fromXdg));

    // Without XDG_DOCUMENTS_DIR the path falls back to HOME plus Documents. The folder is created
    // even though home/Documents did not exist yet.
    const std::string fromHome = UserFolderPath(FixedEnvironment({{"HOME", temp / "home"}}));
    EXPECT_EQ(fromHome, temp / "home/Documents/Corvale");
    EXPECT_TRUE(std::filesystem::is_directory(fromHome));
}

TEST(UserFolderPath, FolderThatCannotBeCreatedStillGivesThePath) {
    TempFolder temp;
    // A plain file named blocked sits where a directory is needed, so creating blocked/Corvale
    // must fail, yet the path is still returned.
    test::WriteFile(temp / "blocked", "a file where the documents folder should be");
    const std::string folder =
        UserFolderPath(FixedEnvironment({{"XDG_DOCUMENTS_DIR", temp / "blocked"}}));
    EXPECT_EQ(folder, temp / "blocked/Corvale");
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(VirtualWorkingDirectory, ChangesOnlyToExistingDirectoriesAndResolvesRelativeNames) {
    TempFolder temp;
    std::filesystem::create_directory(temp / "out");
    VirtualWorkingDirectory cwd(temp.Path());
    EXPECT_EQ(cwd.Resolve("setup.qv"), temp / "setup.qv");
    EXPECT_EQ(cwd.Resolve("/abs/setup.qv"), "/abs/setup.qv");
    EXPECT_TRUE(cwd.Change("out"));
    EXPECT_EQ(cwd.Current(), temp / "out");
    EXPECT_FALSE(cwd.Change(temp / "missing"));
    EXPECT_FALSE(cwd.Change(""));
    EXPECT_EQ(cwd.Current(), temp / "out");
}

}  // namespace
}  // namespace corvale
