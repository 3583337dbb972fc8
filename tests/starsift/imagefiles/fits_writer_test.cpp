/*
 * Checks the FITS writer by writing a float image whose header cards come from sample values, then
 * reading the file back through CFITSIO to compare size, pixels, key values and card order.
 * SampleImage builds that image, and Open returns a CFITSIO handle that closes itself when it goes
 * out of scope. When the fitsverify program is installed, it checks files of several sizes for
 * warnings and errors. The last test covers refused images, which must return false and leave no
 * file, and rewriting an existing file.
 */
#include "starsift/imagefiles/fits_writer.h"

#include <fitsio.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>

#include "imagefiles_test_support.h"
#include "starsift/engine/fits_header.h"

namespace starsift {
namespace {

namespace fs = std::filesystem;

// Each pixel is (i % 251) + 0.25; for example index 251 gives 0.25 and 252 gives 1.25. The
// fractional part means any integer conversion would be caught, and the 251 cycle does not line up
// with rows of 640.
FitsImage SampleImage(int width, int height) {
    FitsImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        image.pixels[i] = static_cast<float>(i % 251) + 0.25f;
    }
    FitsHeaderValues values;
    values.width = width;
    values.height = height;
    values.frameRate = 25.0f;
    values.focalLength = 2032.0f;
    values.aperture = 203.2f;
    values.pixelSize = 5.6f;
    values.telescope = "C8 f/10 'Edge'";
    values.observer = "J. Doe";
    values.dateObs = "2025-03-05T20:04:05.250";
    values.software = "Corvale_6.1.0";
    // 6.5 hours becomes CRVAL1 = 6.5 * 15 = 97.5 degrees, and -0.5 degrees becomes OBJCTDEC
    // "-00:30:00.000". Both are checked below.
    values.raHours = 6.5f;
    values.decDegrees = -0.5f;
    values.westAngle = 0.4f;
    // The north angle is the west angle plus a quarter turn.
    values.northAngle = 0.4f + 1.5707964f;
    // Produces the "COMMENT = INT60 1" card, which is searched for below.
    values.int60 = true;
    image.cards = BuildFitsCards(values);
    return image;
}

// Deleter for the unique_ptr. The close status is dropped, and unique_ptr never calls the deleter
// for a null pointer.
struct FitsCloser {
    void operator()(fitsfile* file) const {
        int status = 0;
        fits_close_file(file, &status);
    }
};
using FitsHandle = std::unique_ptr<fitsfile, FitsCloser>;

// Returns an empty handle when the open fails, so ASSERT_TRUE(file) stops the test before any
// read.
FitsHandle Open(const fs::path& path) {
    fitsfile* file = nullptr;
    int status = 0;
    fits_open_file(&file, path.c_str(), READONLY, &status);
    return FitsHandle(status == 0 ? file : nullptr);
}

// Runs the command through the shell with stderr merged into the captured text. If popen fails,
// the result is an empty string, and the later search for the summary line then fails with an
// empty report.
std::string RunFitsverify(const fs::path& path) {
    const std::string command = "fitsverify " + path.string() + " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string output;
    if (!pipe) {
        return output;
    }
    std::array<char, 512> buffer{};
    // fgets reads at most 511 characters per call, so a longer line is appended in several pieces
    // and still joins up whole.
    while (fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) {
        output += buffer.data();
    }
    return output;
}

bool HaveFitsverify() {
    // command -v exits with status 0 only when fitsverify is found on the PATH.
    return std::system("command -v fitsverify > /dev/null 2>&1") == 0;
}

TEST(FitsWriter, FileReadsBackWithSizePixelsAndCards) {
    testing::TemporaryFolder folder("readback");
    const fs::path path = folder / "QV_Image_JDoe_C8f10_250305_1.fit";
    const FitsImage image = SampleImage(640, 480);
    ASSERT_TRUE(WriteFitsImage(image, path));
    // 36 cards per block: the header takes two blocks; the data 1228800 bytes padded with 960.
    EXPECT_EQ(fs::file_size(path), 2u * 2880u + 1229760u);

    FitsHandle file = Open(path);
    ASSERT_TRUE(file);
    int status = 0;
    int bitpix = 0;
    int axes = 0;
    long size[2] = {0, 0};
    // CFITSIO returns the type, the axis count and up to two axis lengths.
    fits_get_img_param(file.get(), 2, &bitpix, &axes, size, &status);
    EXPECT_EQ(bitpix, FLOAT_IMG);
    EXPECT_EQ(axes, 2);
    EXPECT_EQ(size[0], 640);
    EXPECT_EQ(size[1], 480);
    std::vector<float> pixels(640 * 480);
    int anyNull = 0;
    // Reads all 307200 values as 32-bit floats. Exact equality with the written pixels is
    // expected, with no tolerance.
    fits_read_img(file.get(), TFLOAT, 1, static_cast<LONGLONG>(pixels.size()), nullptr,
                  pixels.data(), &anyNull, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(pixels, image.pixels);

    char text[FLEN_VALUE] = {};
    // CFITSIO routines do nothing when the status passed in is already non-zero, so the single
    // status check after these reads catches a failure in any of them.
    fits_read_key(file.get(), TSTRING, "OBSERVER", text, nullptr, &status);
    EXPECT_STREQ(text, "J. Doe");
    fits_read_key(file.get(), TSTRING, "TELESCOP", text, nullptr, &status);
    EXPECT_STREQ(text, "C8 f/10 'Edge'");
    fits_read_key(file.get(), TSTRING, "OBJCTDEC", text, nullptr, &status);
    EXPECT_STREQ(text, "-00:30:00.000");
    fits_read_key(file.get(), TSTRING, "CTYPE1", text, nullptr, &status);
    EXPECT_STREQ(text, "RA---TAN");
    double value = 0.0;
    fits_read_key(file.get(), TDOUBLE, "EXPOSURE", &value, nullptr, &status);
    // 0.04 s is one frame at the 25 frames per second set in SampleImage.
    EXPECT_DOUBLE_EQ(value, 0.04);
    fits_read_key(file.get(), TDOUBLE, "CRVAL1", &value, nullptr, &status);
    EXPECT_DOUBLE_EQ(value, 97.5);
    long crpix = 0;
    fits_read_key(file.get(), TLONG, "CRPIX2", &crpix, nullptr, &status);
    // CRPIX2 is half the height: 480 / 2 = 240.
    EXPECT_EQ(crpix, 240);
    ASSERT_EQ(status, 0);

    // Card images as written: the mandatory five first, then the list, COMMENT cards verbatim.
    int count = 0;
    // The count covers the keywords in the header, without the END card.
    fits_get_hdrspace(file.get(), &count, nullptr, &status);
    std::vector<std::string> cards;
    char card[FLEN_CARD] = {};
    for (int i = 1; i <= count; ++i) {
        fits_read_record(file.get(), i, card, &status);
        cards.emplace_back(card);
    }
    // The five mandatory cards are SIMPLE, BITPIX, NAXIS, NAXIS1 and NAXIS2. So cards[5] is the
    // first entry of the list, here BSCALE.
    ASSERT_EQ(static_cast<size_t>(count), 5 + image.cards.size());
    EXPECT_EQ(cards[0].substr(0, 30), "SIMPLE  =                    T");
    EXPECT_EQ(cards[5].substr(0, 8), "BSCALE  ");
    EXPECT_NE(std::find(cards.begin(), cards.end(), "COMMENT = INT60 1"), cards.end());
    EXPECT_NE(std::find(cards.begin(), cards.end(), "COMMENT = NFRAMES 1"), cards.end());
    // No card may begin with EXTEND.
    EXPECT_EQ(std::find_if(cards.begin(), cards.end(),
                           [](const std::string& c) { return c.rfind("EXTEND", 0) == 0; }),
              cards.end());
}

TEST(FitsWriter, FitsverifyFindsNoError) {
    if (!HaveFitsverify()) {
        GTEST_SKIP() << "fitsverify is not installed (Debian package fitsverify)";
    }
    testing::TemporaryFolder folder("verify");
    // Besides the full frame, a 1x1 image (4 data bytes, almost all padding) and an odd 33x17
    // image check the padding and block sizes.
    for (const auto& [width, height] : {std::pair{640, 480}, std::pair{1, 1}, std::pair{33, 17}}) {
        // The file name uses only the width, which is different for each of the three sizes.
        const fs::path path = folder / ("f" + std::to_string(width) + ".fit");
        ASSERT_TRUE(WriteFitsImage(SampleImage(width, height), path));
        const std::string report = RunFitsverify(path);
        EXPECT_NE(report.find("found 0 warning(s) and 0 error(s)"), std::string::npos) << report;
    }
}

// Each refused image returns false. The three refused writes to the same path must not leave a
// file there.
TEST(FitsWriter, RefusesImagesItCannotWriteAndLeavesNoFile) {
    testing::TemporaryFolder folder("refuse");
    const fs::path path = folder / "x.fit";
    FitsImage empty;
    EXPECT_FALSE(WriteFitsImage(empty, path));
    FitsImage badDepth = SampleImage(4, 4);
    // A depth of 32 is refused, while 8 (below) is accepted.
    badDepth.bitpix = 32;
    EXPECT_FALSE(WriteFitsImage(badDepth, path));
    FitsImage shortPixels = SampleImage(4, 4);
    // One pixel fewer than width * height.
    shortPixels.pixels.pop_back();
    EXPECT_FALSE(WriteFitsImage(shortPixels, path));
    EXPECT_FALSE(fs::exists(path));
    // The parent folder does not exist, so the file cannot be created.
    EXPECT_FALSE(WriteFitsImage(SampleImage(4, 4), folder / "missing" / "x.fit"));

    FitsImage eightBit = SampleImage(4, 4);
    eightBit.bitpix = 8;
    EXPECT_TRUE(WriteFitsImage(eightBit, path));
    // Writing again replaces the file.
    EXPECT_TRUE(WriteFitsImage(SampleImage(4, 4), path));
    FitsHandle file = Open(path);
    ASSERT_TRUE(file);
    int bitpix = 0;
    int status = 0;
    // The second write uses the default depth, so reading FLOAT_IMG shows that it replaced the
    // 8-bit file.
    fits_get_img_type(file.get(), &bitpix, &status);
    EXPECT_EQ(bitpix, FLOAT_IMG);
}

}  // namespace
}  // namespace starsift
