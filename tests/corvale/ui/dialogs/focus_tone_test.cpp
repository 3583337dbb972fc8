/*
 * Tests the focus tone frequency table for every star size range, the width and intensity traces
 * drawn on the chart, and the mapping from a stored guide port value to a choice box entry.
 */
#include "corvale/ui/dialogs/focus_tone.h"

#include <gtest/gtest.h>

#include "corvale/ui/dialogs/guide_port.h"

namespace corvale::dialogs {
namespace {

TEST(FocusTone, FrequencyTable) {
    struct Case {
        StarSizeRange range;
        double fwhm;
        int hz;
    };
    // Each range sends its lower limit to 3000 Hz and its upper limit to 200 Hz, its midpoint to
    // 1600 Hz, and anything outside it, or a lost star, to 0.
    const Case cases[] = {
        {StarSizeRange::kMed, 0.5, 3000},      {StarSizeRange::kMed, 8.0, 200},
        {StarSizeRange::kMed, 8.5, 0},         {StarSizeRange::kMed, 0.49, 0},
        {StarSizeRange::kMed, 4.25, 1600},     {StarSizeRange::kMed, -1.0, 0},
        {StarSizeRange::kSmall, 0.2, 3000},    {StarSizeRange::kSmall, 4.0, 200},
        {StarSizeRange::kSmall, 2.1, 1600},    {StarSizeRange::kBig, 1.0, 3000},
        {StarSizeRange::kBig, 16.0, 200},      {StarSizeRange::kBig, 0.9, 0},
        {StarSizeRange::kAllSizes, 40.0, 200}, {StarSizeRange::kAllSizes, 0.5, 3000},
        {StarSizeRange::kAllSizes, 41.0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToneFrequencyHz(c.fwhm, LimitsOf(c.range)), c.hz)
            << "range " << static_cast<int>(c.range) << " fwhm " << c.fwhm;
    }
}

TEST(FocusTone, TracesCutAtTheChartTop) {
    EXPECT_DOUBLE_EQ(FocusTracesOf(-1.0, 0, 8).width, 0.0);  // no star
    EXPECT_DOUBLE_EQ(FocusTracesOf(3.5, 0, 8).width, 3.5);
    EXPECT_DOUBLE_EQ(FocusTracesOf(12.0, 0, 8).width, 8.0);
    // Intensity is scaled to the chart top: 128 of 256 on a top of 8 gives 4, and 256 on a top of
    // 40 gives 40.
    EXPECT_DOUBLE_EQ(FocusTracesOf(1.0, 128, 8).intensity, 4.0);
    EXPECT_DOUBLE_EQ(FocusTracesOf(1.0, 256, 40).intensity, 40.0);
}

TEST(GuidePort, EntryForEachPortValue) {
    struct Case {
        int lptPort;
        std::optional<int> entry;
    };
    // 0xA would be "ASCOM" read the lenient way; only a whole hexadecimal text matches.
    const Case cases[] = {
        {-1, 0}, {0, 1}, {0x378, std::nullopt}, {0xA, std::nullopt}, {1, std::nullopt}};
    // Only -1 and 0 have entries (0 and 1); any other port value has none.
    for (const Case& c : cases) {
        EXPECT_EQ(GuidePortEntryFor(c.lptPort), c.entry) << c.lptPort;
    }
}

}  // namespace
}  // namespace corvale::dialogs
