/*
 * Tests hot pixel finding, repair, saving and loading on gray byte frames that carry a hot pixel
 * map. FindHot fills the map, sorted by row, from pixels far above the median. KillHot overwrites
 * each mapped pixel with the pixel four rows and four columns away, below or above it. SaveHot and
 * LoadHot write and read one "x y value index" line per entry in a fixed file inside the folder
 * that HotFolder gives. The fixture gives each test its own temporary documents folder and
 * collects every trace text, so messages can be matched exactly.
 */
#include "starsift/engine/hot_pixel_map.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace starsift {
namespace {

namespace fs = std::filesystem;

// A gray frame of one level with a fresh hot pixel map.
void MakeGray(CFrameImage& gray, int width, int height, uint8_t level) {
    // A fresh map must be created after Allocate. FindHot, LoadHot and SaveHot all refuse to work
    // without one.
    ASSERT_EQ(gray.Allocate(width, height, PixelType::GrayByte, true), 0);
    std::fill(gray.data, gray.data + gray.byteCount, level);
    ASSERT_TRUE(gray.CreateHotPixelMap());
}

uint8_t& At(CFrameImage& gray, int x, int y) {
    return gray.data[y * gray.stride + x];
}

class HotPixelFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and test name keep parallel or repeated runs from sharing a folder. Any
        // leftover folder is removed first, so every test starts with no file.
        documents_ = fs::temp_directory_path() /
                     ("hot_pixel_map_test_" + std::to_string(::getpid()) + "_" + info->name());
        fs::remove_all(documents_);
        trace_.SetSink([this](std::string_view text) { texts_.emplace_back(text); });
    }
    void TearDown() override { fs::remove_all(documents_); }

    // The folder is created on demand, so File() can be written even before any save.
    fs::path Folder() { return *HotFolder(documents_, true); }
    fs::path File() { return Folder() / kHotPixelFileName; }

    void WriteFile(const std::string& content) {
        std::ofstream out(File(), std::ios::binary);
        out << content;
    }

    std::string ReadFile() {
        std::ifstream in(File(), std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

    bool Traced(const std::string& text) const {
        return std::find(texts_.begin(), texts_.end(), text) != texts_.end();
    }

    fs::path documents_;
    Trace trace_;
    std::vector<std::string> texts_;
};

TEST_F(HotPixelFiles, FolderIsCorvaleUnderDocumentsAndCreatedOnlyWhenAsked) {
    // An absent or empty documents path yields no folder at all.
    EXPECT_FALSE(HotFolder(std::nullopt, true).has_value());
    EXPECT_FALSE(HotFolder(fs::path(), true).has_value());

    const auto looked = HotFolder(documents_, false);
    ASSERT_TRUE(looked.has_value());
    EXPECT_EQ(*looked, documents_ / "Corvale");
    // Asking without create returns the path but does not make the directory.
    EXPECT_FALSE(fs::exists(*looked));

    const auto created = HotFolder(documents_, true);
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(*created, *looked);
    EXPECT_TRUE(fs::is_directory(*created));
    EXPECT_TRUE(HotFolder(documents_, true).has_value());  // already there
}

TEST_F(HotPixelFiles, UniformFrameGivesEmptyMapAndEmptyFile) {
    CFrameImage gray;
    MakeGray(gray, 32, 24, 77);
    // A file already on disk must be replaced by the save, not appended to.
    WriteFile("1 1 255 33\n");

    EXPECT_EQ(FindHot(gray, 5.0f), 0);
    EXPECT_EQ(gray.hotPixelCount, 0);
    ASSERT_TRUE(SaveHot(gray, Folder(), trace_));
    // With no hot pixels, the saved file is empty rather than missing.
    EXPECT_EQ(ReadFile(), "");
    EXPECT_TRUE(Traced("save hot pixels"));
    EXPECT_TRUE(Traced("Wrote 0 hot pixels to file " + File().string()));
}

TEST(HotPixelDetection, SingleBrightPixelIsTheOnlyEntryUnlessInFirstRow) {
    struct Case {
        int x;
        int y;
        int expectedCount;
    };
    // Pixels in row 0 are never reported, even at full brightness. Row 1 and the last row and
    // column are reported.
    const Case cases[] = {{5, 3, 1}, {0, 1, 1}, {15, 11, 1}, {7, 0, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "pixel " << c.x << "," << c.y);
        CFrameImage gray;
        MakeGray(gray, 16, 12, 20);
        At(gray, c.x, c.y) = 255;
        ASSERT_EQ(FindHot(gray, 5.0f), c.expectedCount);
        ASSERT_EQ(gray.hotPixelCount, c.expectedCount);
        if (c.expectedCount == 1) {
            const HotPixel& entry = gray.hotPixels[0];
            EXPECT_EQ(entry.x, c.x);
            EXPECT_EQ(entry.y, c.y);
            // The entry's index is the byte position y x width + x in the frame, for example 3 x
            // 16 + 5 = 53.
            EXPECT_EQ(entry.index, c.y * 16 + c.x);
            EXPECT_EQ(entry.value, 255);
        }
    }
}

TEST(HotPixelDetection, LimitUsesTheSpreadAboutTheMedian) {
    // 97 pixels of 20, two of 30 and one of 255: median 20, spread about it 23.54, so at
    // nsigma 0.4 the limit is 29.4 and the 30s are hot. About the mean (22.55, sd 23.40) the
    // limit would be 31.9 and they would not be.
    CFrameImage gray;
    MakeGray(gray, 10, 10, 20);
    At(gray, 3, 2) = 30;
    At(gray, 8, 7) = 30;
    At(gray, 1, 5) = 255;

    // Entries come out sorted by row: (3,2), then (1,5), then (8,7).
    ASSERT_EQ(FindHot(gray, 0.4f), 3);
    EXPECT_EQ(gray.hotPixels[0].y, 2);
    EXPECT_EQ(gray.hotPixels[1].y, 5);
    EXPECT_EQ(gray.hotPixels[1].value, 255);
    EXPECT_EQ(gray.hotPixels[2].y, 7);

    // At nsigma 0.5 the limit is 20 + 0.5 x 23.54 = 31.8, so only the 255 pixel remains hot.
    ASSERT_EQ(FindHot(gray, 0.5f), 1);
    EXPECT_EQ(gray.hotPixels[0].value, 255);
}

TEST(HotPixelDetection, KeepsTheBrightestWhenMoreThanTheMapHolds) {
    // Rows 0..150 dark (so the median is 0), rows 151..300 bright with levels 50..249 along
    // each row: 750 pixels per level, so levels 117..249 (99750 pixels) fill the map and 250
    // pixels of level 116 complete it.
    const int width = 1000;
    // 151 dark rows out of 301 are more than half of the pixels, which makes the median 0. nsigma
    // 0 then marks every nonzero pixel as a candidate, far more than the map holds.
    const int height = 301;
    CFrameImage gray;
    MakeGray(gray, width, height, 0);
    for (int y = 151; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            At(gray, x, y) = static_cast<uint8_t>(50 + x % 200);
        }
    }

    ASSERT_EQ(FindHot(gray, 0.0f), kHotPixelCapacity);
    int atCutoff = 0;
    for (int i = 0; i < kHotPixelCapacity; ++i) {
        const HotPixel& entry = gray.hotPixels[i];
        ASSERT_GE(entry.value, 116);
        ASSERT_EQ(entry.index, entry.y * width + entry.x);
        ASSERT_EQ(gray.data[entry.index], entry.value);
        if (i > 0) {
            ASSERT_LE(gray.hotPixels[i - 1].y, entry.y);
        }
        // Only 250 of the 750 pixels at level 116 fit, which shows that the brightest pixels win
        // over earlier rows.
        atCutoff += entry.value == 116 ? 1 : 0;
    }
    EXPECT_EQ(atCutoff, 250);
}

TEST(HotPixelDetection, WithoutMapOrPixelsNothingHappens) {
    CFrameImage noMap;
    ASSERT_EQ(noMap.Allocate(8, 8, PixelType::GrayByte, true), 0);
    // Without a map, FindHot returns -1 instead of a count.
    EXPECT_EQ(FindHot(noMap, 5.0f), -1);
    noMap.hotPixelCount = 3;
    // A stale positive count must not lead KillHot into reading the absent map.
    KillHot(noMap);  // must not touch the missing map

    CFrameImage noBlock;
    ASSERT_TRUE(noBlock.CreateHotPixelMap());
    // A map on an image with no pixel block finds nothing and returns 0.
    EXPECT_EQ(FindHot(noBlock, 5.0f), 0);
}

TEST(HotPixelRepair, CopiesThePixelFourRowsAndColumnsAwayInsideTheFrame) {
    struct Case {
        const char* name;
        int width;
        int height;
        int index;
        int expectedSource;  // -1: the pixel stays
    };
    // The source pixel is index + 4 x width + 4 when the index is at most 5 x width, and index -
    // (4 x width + 4) beyond that. For example, 201 on a 40-wide frame reads 201 - 164 = 37. If
    // the source falls outside the frame, the pixel is left as it was.
    const Case cases[] = {
        {"early row reads below", 40, 30, 3 * 40 + 10, 7 * 40 + 14},
        {"index at five rows reads below", 40, 30, 5 * 40, 9 * 40 + 4},
        {"later row reads above", 40, 30, 5 * 40 + 1, 1 * 40 - 3},
        {"last pixel reads above", 40, 30, 40 * 30 - 1, 25 * 40 + 35},
        {"below is past a short frame", 20, 6, 2 * 20 + 3, -1},
        {"above is before a narrow frame", 1, 20, 6, -1},
        {"negative index", 40, 30, -1, -1},
        {"index past the frame", 40, 30, 40 * 30, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFrameImage gray;
        MakeGray(gray, c.width, c.height, 0);
        for (int i = 0; i < gray.pixelCount; ++i) {
            // Each pixel gets a value that differs from its neighbours', so the test can tell
            // which source was copied.
            gray.data[i] = static_cast<uint8_t>(i % 251);
        }
        std::vector<uint8_t> before(gray.data, gray.data + gray.pixelCount);
        gray.hotPixels[0] = HotPixel{0, 0, c.index, 255};
        gray.hotPixelCount = 1;

        KillHot(gray);

        std::vector<uint8_t> expected = before;
        if (c.expectedSource >= 0) {
            expected[static_cast<size_t>(c.index)] = before[static_cast<size_t>(c.expectedSource)];
        }
        EXPECT_EQ(std::vector<uint8_t>(gray.data, gray.data + gray.pixelCount), expected);
    }
}

TEST(HotPixelRepair, ProcessesEntriesInMapOrderAndIgnoresBadCounts) {
    CFrameImage gray;
    MakeGray(gray, 20, 20, 10);
    At(gray, 9, 9) = 250;
    At(gray, 13, 13) = 200;
    // The pixel at (13, 13) is repaired first and then feeds the one at (17, 17).
    gray.hotPixels[0] = HotPixel{13, 13, 13 * 20 + 13, 200};
    gray.hotPixels[1] = HotPixel{17, 17, 17 * 20 + 17, 0};
    gray.hotPixelCount = 2;
    At(gray, 17, 17) = 99;
    KillHot(gray);
    EXPECT_EQ(At(gray, 13, 13), 250);
    EXPECT_EQ(At(gray, 17, 17), 250);

    At(gray, 13, 13) = 1;
    // A negative count repairs nothing.
    gray.hotPixelCount = -4;
    KillHot(gray);
    EXPECT_EQ(At(gray, 13, 13), 1);
}

TEST_F(HotPixelFiles, SavedMapLoadsBackIntoAFreshMap) {
    CFrameImage gray;
    MakeGray(gray, 64, 48, 12);
    At(gray, 3, 40) = 240;
    At(gray, 50, 2) = 230;
    // Only rows 2 and 40 qualify. The file lists them in map order, by row, with indices 2 x 64 +
    // 50 = 178 and 40 x 64 + 3 = 2563.
    At(gray, 7, 0) = 255;  // row 0 is never hot
    ASSERT_EQ(FindHot(gray, 5.0f), 2);
    ASSERT_TRUE(SaveHot(gray, Folder(), trace_));
    EXPECT_EQ(ReadFile(), "50 2 230 178\n3 40 240 2563\n");
    EXPECT_TRUE(Traced("Wrote 2 hot pixels to file " + File().string()));

    CFrameImage loaded;
    MakeGray(loaded, 64, 48, 0);
    ASSERT_TRUE(LoadHot(loaded, Folder(), trace_));
    ASSERT_EQ(loaded.hotPixelCount, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(loaded.hotPixels[i].x, gray.hotPixels[i].x);
        EXPECT_EQ(loaded.hotPixels[i].y, gray.hotPixels[i].y);
        EXPECT_EQ(loaded.hotPixels[i].index, gray.hotPixels[i].index);
        EXPECT_EQ(loaded.hotPixels[i].value, gray.hotPixels[i].value);
    }
    EXPECT_TRUE(Traced("Load hot pixels"));
    EXPECT_TRUE(Traced("Loaded 2 hot pixels from file " + File().string()));
}

TEST_F(HotPixelFiles, LoadsTheTwoLineExampleOnA640Frame) {
    // On a 640-wide frame, 20 x 640 + 10 = 12810 and 1 x 640 + 1 = 641, so both lines agree with
    // their own x and y.
    WriteFile("10 20 200 12810\n1 1 255 641\n");
    CFrameImage gray;
    MakeGray(gray, 640, 480, 0);
    ASSERT_TRUE(LoadHot(gray, Folder(), trace_));
    ASSERT_EQ(gray.hotPixelCount, 2);
    EXPECT_EQ(gray.hotPixels[0].x, 10);
    EXPECT_EQ(gray.hotPixels[0].y, 20);
    EXPECT_EQ(gray.hotPixels[0].value, 200);
    EXPECT_EQ(gray.hotPixels[0].index, 12810);
    EXPECT_EQ(gray.hotPixels[1].index, 641);
    EXPECT_EQ(gray.hotPixels[1].value, 255);
}

TEST_F(HotPixelFiles, ReadingStopsAtTheFirstLineWithoutFourIntegers) {
    struct Case {
        const char* name;
        const char* content;
        int expectedCount;
    };
    const Case cases[] = {
        {"text line", "1 1 9 33\nhot pixels follow\n2 2 9 66\n", 1},
        {"three numbers", "1 1 9 33\n2 2 9\n3 3 9 99\n", 1},
        {"blank lines and CRLF are fine", "1 1 9 33\r\n\r\n\n2 2 9 66\r\n", 2},
        {"trailing text after four numbers", "1 1 9 33 extra\n2 2 9 66\n", 2},
        {"explicit plus signs", "+1 +1 +9 +33\n", 1},
        {"empty file", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(c.content);
        CFrameImage gray;
        MakeGray(gray, 32, 32, 0);
        ASSERT_TRUE(LoadHot(gray, Folder(), trace_));
        EXPECT_EQ(gray.hotPixelCount, c.expectedCount);
        if (c.expectedCount > 0) {
            // Every case starts with the entry at index 33.
            EXPECT_EQ(gray.hotPixels[0].index, 33);
        }
    }
}

TEST_F(HotPixelFiles, EntriesOutsideTheFrameAreSkippedAndTheRestLoads) {
    // A 20 x 10 frame: x 0..19, y 0..9, index y * 20 + x.
    WriteFile(
        "1 1 200 21\n"
        "-1 1 200 19\n"           // negative column
        "20 1 200 40\n"           // column past the row
        "1 10 200 201\n"          // row past the frame
        "0 -1 200 -20\n"          // negative row and index
        "2 2 200 9999999\n"       // index past the frame
        "2 2 200 43\n"            // index that is not the pixel's
        "2 2 256 42\n"            // value beyond a byte
        "2 2 -3 42\n"             // negative value
        "99999999999 2 200 42\n"  // not a 32-bit number
        "2 2 200 -2147483648\n"   // most negative index
        "19 9 255 199\n");
    CFrameImage gray;
    MakeGray(gray, 20, 10, 5);
    ASSERT_TRUE(LoadHot(gray, Folder(), trace_));
    ASSERT_EQ(gray.hotPixelCount, 2);
    EXPECT_EQ(gray.hotPixels[0].index, 21);
    EXPECT_EQ(gray.hotPixels[1].index, 199);
    EXPECT_EQ(gray.hotPixels[2].x, -1);  // the rest of the map stays fresh
    EXPECT_TRUE(Traced("Loaded 2 hot pixels from file " + File().string()));

    // Index 21 reads 21 + 84 = 105 and index 199 reads 199 - 84 = 115. Both hold the level 5.
    KillHot(gray);  // every entry is repairable inside the frame
    EXPECT_EQ(gray.data[21], 5);
}

TEST_F(HotPixelFiles, MapFromAnotherFrameWidthIsNotApplied) {
    // Written for a 640-wide frame: on a 320-wide frame the byte positions name other pixels.
    WriteFile("10 20 200 12810\n1 1 255 641\n");
    CFrameImage gray;
    MakeGray(gray, 320, 240, 0);
    ASSERT_TRUE(LoadHot(gray, Folder(), trace_));
    EXPECT_EQ(gray.hotPixelCount, 0);
}

TEST_F(HotPixelFiles, LoadingStopsWhenTheMapIsFull) {
    const int width = 400;
    std::string content;
    // The file holds five more lines than the map can take, and each is valid for a 400-wide
    // frame.
    for (int i = 0; i < kHotPixelCapacity + 5; ++i) {
        const int x = i % width;
        const int y = i / width;
        content += std::to_string(x) + " " + std::to_string(y) + " 200 " + std::to_string(i) + "\n";
    }
    WriteFile(content);
    CFrameImage gray;
    MakeGray(gray, width, 300, 0);
    ASSERT_TRUE(LoadHot(gray, Folder(), trace_));
    EXPECT_EQ(gray.hotPixelCount, kHotPixelCapacity);
    // Loading stops once the map is full, so the last slot holds the last line that fit.
    EXPECT_EQ(gray.hotPixels[kHotPixelCapacity - 1].index, kHotPixelCapacity - 1);
}

TEST_F(HotPixelFiles, MissingFileOrFolderLeavesTheMapAsItWas) {
    CFrameImage gray;
    MakeGray(gray, 20, 10, 0);
    gray.hotPixels[0] = HotPixel{1, 1, 21, 200};
    gray.hotPixelCount = 1;

    // A missing file returns false and traces the path with the current count. The map is not
    // cleared.
    EXPECT_FALSE(LoadHot(gray, Folder(), trace_));
    EXPECT_TRUE(Traced("Error opening hot pixel file " + File().string() + " nhotpix 1"));
    // No documents folder also returns false.
    EXPECT_FALSE(LoadHot(gray, std::nullopt, trace_));
    EXPECT_EQ(gray.hotPixelCount, 1);
    EXPECT_EQ(gray.hotPixels[0].index, 21);
}

TEST_F(HotPixelFiles, WithoutMapLoadingAndSavingLeaveTheFileAlone) {
    WriteFile("1 1 200 21\n");
    CFrameImage gray;
    ASSERT_EQ(gray.Allocate(20, 10, PixelType::GrayByte, true), 0);
    EXPECT_FALSE(LoadHot(gray, Folder(), trace_));
    EXPECT_FALSE(gray.HasHotPixelMap());
    // Without a map, neither call touches the file, so its content is unchanged.
    EXPECT_FALSE(SaveHot(gray, Folder(), trace_));
    EXPECT_EQ(ReadFile(), "1 1 200 21\n");
}

TEST_F(HotPixelFiles, UnwritableFileIsReported) {
    CFrameImage gray;
    MakeGray(gray, 20, 10, 0);
    const fs::path missing = documents_ / "no such folder";
    // SaveHot does not create a missing folder. It returns false and traces the error with the
    // count.
    EXPECT_FALSE(SaveHot(gray, missing, trace_));
    EXPECT_TRUE(
        Traced("Error writing 0 hot pixels to file " + (missing / kHotPixelFileName).string()));
    EXPECT_FALSE(SaveHot(gray, std::nullopt, trace_));
}

}  // namespace
}  // namespace starsift
