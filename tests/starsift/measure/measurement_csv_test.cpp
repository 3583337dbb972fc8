/*
 * Checks the CSV text written for per-frame measurements. The header is fixed, and each row
 * follows the header's field order with floats at four decimals and integers bare. The default
 * no-star values keep their minus sign. A decimal point is required even after the C locale is
 * switched to one that uses commas. Rows and the header are matched by field count through Fields.
 */
#include "starsift/measure/measurement_csv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <sstream>

namespace starsift::measure {
namespace {

// Counts fields as commas plus one, so an empty line counts as one field; the count holds only
// while no field itself contains a comma.
size_t Fields(const std::string& line) {
    return static_cast<size_t>(std::count(line.begin(), line.end(), ',')) + 1;
}

TEST(MeasurementCsvTest, HeaderNamesTheFrameAndEveryField) {
    EXPECT_EQ(MeasurementCsvHeader(),
              "frame,x,y,bkgnd,fwhm,intens,seeing,totIntens,gaussFwhm,saturated,snr,"
              "nSignalPixels,backgroundSd,frameCounter,hotPixelCount");
}

TEST(MeasurementCsvTest, RowListsFieldsInHeaderOrder) {
    FrameMeasurement m;
    m.x = 320.25f;
    m.y = 240.5f;
    m.bkgnd = 10.125f;
    m.fwhm = 2.75f;
    m.intens = 200.0f;
    m.seeing = 0.0f;
    m.totIntens = 12345.5f;
    m.gaussFwhm = 13.0625f;
    m.saturated = 1;
    m.snr = 87.5f;
    m.nSignalPixels = 412;
    m.backgroundSd = 1.5f;
    m.frameCounter = 17;
    m.hotPixelCount = 3;
    const std::string row = MeasurementCsvRow(16, m);
    EXPECT_EQ(row,
              "16,320.2500,240.5000,10.1250,2.7500,200.0000,0.0000,12345.5000,13.0625,1,87.5000,"
              "412,1.5000,17,3");
    EXPECT_EQ(Fields(row), Fields(MeasurementCsvHeader()));
}

TEST(MeasurementCsvTest, NoStarAndNegativeValuesKeepTheirSign) {
    const std::string row = MeasurementCsvRow(0, FrameMeasurement{});
    // rfind at position 0 works as a prefix test: it returns 0 only when the row starts with frame
    // 0 followed by x and y of -1 at four decimals.
    EXPECT_EQ(row.rfind("0,-1.0000,-1.0000,", 0), 0u) << row;
}

// A decimal comma locale must not leak into the numbers.
TEST(MeasurementCsvTest, DecimalPointWhateverTheLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // The returned name is copied at once because a later setlocale call may overwrite that
    // string; a null result falls back to the C locale.
    const std::string saved = previous ? previous : "C";
    // Either comma locale is enough; if neither is installed the test still runs in the current
    // locale, and the failure message says which case it was.
    const bool switched = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr ||
                          std::setlocale(LC_ALL, "fr_FR.UTF-8") != nullptr;
    FrameMeasurement m;
    m.x = 1.5f;
    const std::string row = MeasurementCsvRow(1, m);
    // The locale is restored before the expectation, so a failure cannot leave a changed locale
    // for later tests.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(row.substr(0, 9), "1,1.5000,") << (switched ? "with" : "without") << " a locale";
}

}  // namespace
}  // namespace starsift::measure
