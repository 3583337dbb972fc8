/*
 * Checks ReplaceFileContents and FormatC. ReplaceFileContents replaces a file's contents as a
 * whole: it keeps the file mode, writes through a symbolic link to its target, reports failure
 * with a reason, and leaves no extra entry in the folder either way. FormatC must write a decimal
 * point even while CommaLocale has switched the process to a comma locale.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/atomic_file.h"
#include "platform/c_format.h"
#include "tests/platform/comma_locale.h"
#include "tests/platform/temp_folder.h"

namespace corvale {
namespace {

using test::TempFolder;

// Counts every entry, so a leftover temporary file beside the target would raise the count.
std::size_t EntriesIn(const std::string& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

TEST(ReplaceFileContents, ReplacesKeepingPermissionsAndLeavesNoTemporaryFile) {
    TempFolder temp;
    const std::string path = temp / "setup.qv";
    test::WriteFile(path, "old");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(ReplaceFileContents(path, "new content\n"));
    EXPECT_EQ(test::ReadFile(path), "new content\n");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // Only setup.qv remains, so nothing written during the replace is left behind.
    EXPECT_EQ(EntriesIn(temp.Path()), 1u);
}

TEST(ReplaceFileContents, FollowsASymbolicLink) {
    TempFolder temp;
    test::WriteFile(temp / "real.qv", "old");
    std::filesystem::create_symlink(temp / "real.qv", temp / "link.qv");
    // Writing through the link changes the target's contents while the link itself stays a link.
    ASSERT_TRUE(ReplaceFileContents(temp / "link.qv", "new"));
    EXPECT_TRUE(std::filesystem::is_symlink(temp / "link.qv"));
    EXPECT_EQ(test::ReadFile(temp / "real.qv"), "new");
}

TEST(ReplaceFileContents, FailureLeavesTheOldFileAndSaysWhy) {
    TempFolder temp;
    std::string error;
    EXPECT_FALSE(ReplaceFileContents(temp / "missing/setup.qv", "x", &error));
    EXPECT_FALSE(error.empty());

    // A directory in the way of the rename: the directory and its content stay.
    std::filesystem::create_directory(temp / "taken");
    test::WriteFile(temp / "taken/keep", "kept");
    // The replace cannot land on a directory. The directory keeps its content, and the count of 1
    // shows that no temporary file is left.
    EXPECT_FALSE(ReplaceFileContents(temp / "taken", "x", &error));
    EXPECT_EQ(test::ReadFile(temp / "taken/keep"), "kept");
    EXPECT_EQ(EntriesIn(temp.Path()), 1u);
}

TEST(FormatC, UsesAPointWhateverTheProcessLocale) {
    EXPECT_EQ(FormatC("%s %f %x %d", "Aperture", 200.0, 0xffffffffu, -5),
              "Aperture 200.000000 ffffffff -5");
    TempFolder temp;
    test::CommaLocale comma(temp.Path());
    if (!comma.Active()) {
        GTEST_SKIP() << "no locale with a decimal comma on this machine";
    }
    // Under the comma locale, FormatC still writes points, and %8.3f pads 1.500 to eight
    // characters.
    EXPECT_EQ(FormatC("%f %8.3f", 0.75, 1.5), "0.750000    1.500");
}

}  // namespace
}  // namespace corvale
