// Fitting a fresh setup's optics to the sky, the per-user switch of the way back, and the
// summary of a live run.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "corvale/guiding/return_to_start_setting.h"
#include "corvale/headless/live_summary.h"
#include "corvale/headless/sky_optics.h"
#include "corvale/setup/derived_values.h"
#include "platform/memory_profile_store.h"

namespace corvale {
namespace {

// Returns the image scale in arcseconds per pixel that ComputeDerivedValues works out for the
// setup, so each case can be checked against the sky's own scale.
double Scale(const SetupData& s) {
    return ComputeDerivedValues(s, 550).ArcSecPerPixel;
}

// Each case fits a default setup to a SkyOptics, then checks the PixSize, FNum and note that
// result. The default is 1400 mm with 3.75 um pixels. For 1.5"/px with both keys free, the pixel
// size moves to 1.5 * 1400 / 206.265 = 10.181 um. With PixSize kept, the focal length becomes
// 206.265 * 3.75 / 1.5 = 516 mm, and FNum becomes 516 / 140 = 3.683.
TEST(SkyOpticsTest, TheSetupMeetsTheSkyWithWhatTheSkyDidNotSay) {
    struct Case {
        const char* name;
        SkyOptics sky;
        bool keepPixSize;
        bool keepFNum;
        double pixSize;  // expected
        double fNum;
        const char* note;  // in the note; "" for no note at all
    };
    SkyOptics scaleOnly;
    scaleOnly.arcsecPerPixel = 1.5;
    scaleOnly.scaleSource = "the scale";
    // A served pixel size counts as fixed, so it gives the same 3.683 as keeping PixSize. The note
    // names the source, PixelSizeX.
    SkyOptics served = scaleOnly;  // the camera says its pixels; the focal length follows
    served.pixelSizeUm = 3.75;
    served.pixelSizeSource = "PixelSizeX";
    // No arcsecPerPixel is set here, so the scale check below is skipped. A 700 mm focal length
    // over the 140 mm of the default setup gives FNum 5.0.
    SkyOptics reported;  // camera and telescope say it all
    reported.pixelSizeUm = 5.0;
    reported.focalLengthMm = 700;
    const Case cases[] = {
        {"scale: the pixel size follows", scaleOnly, false, false, 10.181, 10, "pixel size 10.181"},
        {"scale with PixSize set: FNum follows", scaleOnly, true, false, 3.75, 3.683,
         "focal length 516 mm"},
        {"scale with both set: nothing", scaleOnly, true, true, 3.75, 10, "not applied"},
        {"served pixel size", served, false, false, 3.75, 3.683, "PixelSizeX"},
        {"reported pixel size and focal length", reported, false, false, 5.0, 5.0,
         "focal length 700 mm"},
        {"nothing known", SkyOptics{}, false, false, 3.75, 10, ""},
    };
    for (const Case& k : cases) {
        SetupData setup;  // 200 mm at f/10 with a 0.7 reducer: 1400 mm, 3.75 um
        // FitSetupOptics changes the setup in place and returns the note text. An empty note means
        // nothing was applied.
        const std::string note = FitSetupOptics(setup, k.sky, k.keepPixSize, k.keepFNum);
        EXPECT_NEAR(setup.PixSize, k.pixSize, 0.002) << k.name;
        EXPECT_NEAR(setup.FNum, k.fNum, 0.002) << k.name;
        if (std::string(k.note).empty()) {
            EXPECT_TRUE(note.empty()) << k.name << note;
        } else {
            EXPECT_NE(note.find(k.note), std::string::npos) << k.name << ": " << note;
        }
        // The scale must come out exactly only when the sky gave one and at least one of the two
        // keys was left free to change.
        if (k.sky.arcsecPerPixel && !(k.keepPixSize && k.keepFNum)) {
            EXPECT_NEAR(Scale(setup), *k.sky.arcsecPerPixel, 1e-3) << k.name;
        }
    }
}

// Key names match whatever their letter case, and spaces around the name are ignored. "PixSizeX"
// does not count as PixSize, and an entry with no '=' does not set its key.
TEST(SkyOpticsTest, SettingsSetAKeyInAnyLetterCase) {
    EXPECT_TRUE(SettingsSetKey({"RAAgg=1", " pixsize = 5"}, "PixSize"));
    EXPECT_FALSE(SettingsSetKey({"PixSizeX=5", "FNum"}, "PixSize"));
    EXPECT_FALSE(SettingsSetKey({}, "FNum"));
}

// ReturnToStart is on when nothing is stored. Only a stored "0" turns it off; unreadable text
// falls back to on.
TEST(ReturnToStartSettingTest, OnUnlessTheUserSaysOff) {
    MemoryProfileStore store;
    EXPECT_TRUE(ReadReturnToStart(store));
    ASSERT_TRUE(WriteReturnToStart(store, false));
    EXPECT_EQ(store.Read("Calibration", "ReturnToStart"), "0");
    EXPECT_FALSE(ReadReturnToStart(store));
    store.Write("Calibration", "ReturnToStart", "rubbish");
    EXPECT_TRUE(ReadReturnToStart(store));
}

TEST(LiveSummaryTest, ServedSkyCountsPulsesAndLeavesTheTruthToTheServer) {
    LiveRunSummary s;
    s.setupFile = "/run/HeadlessSetup.qv";
    s.cameraWidth = 640;
    s.cameraHeight = 480;
    s.cameraName = "alpaca camera";
    s.mountName = "alpaca://127.0.0.1:11111/telescope/0";
    s.opticsNote = "image scale 1.500\"/px from pixel size 3.75 um (PixelSizeX)";
    s.calibrationRan = true;
    s.calibrationCompleted = true;
    s.calibrationSeconds = 92.5;
    s.guidedSeconds = 540;
    s.measured = AxisRms{0.5, 0.4, 0.64, 1000};
    // Pulse durations are held in milliseconds and printed in seconds, so 24100 appears as "24.1
    // s".
    s.pulses = PulseTotals{312, 298, 24100, 20800};
    s.servedSky = true;
    const std::string text = FormatLiveSummaryText(s);
    for (const char* line :
         {"  image scale 1.500\"/px from pixel size 3.75 um (PixelSizeX)\n",
          "  calibration completed after 92.5 s\n",
          "  guided 540.0 s: measured RMS E/W 0.500\" N/S 0.400\" total 0.640\"\n",
          "  pulses sent: E/W 312 (24.1 s), N/S 298 (20.8 s)\n",
          "  true pointing error: not known here",
          "  true offset from the starting pointing: not known here"}) {
        // Each expected line is searched for as a substring of the whole text, so the order of the
        // lines is not checked.
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    // A setup's own devices have no truth to point to.
    s.servedSky = false;
    // With servedSky false, the lines about the true pointing are left out entirely rather than
    // printed as unknown.
    EXPECT_EQ(FormatLiveSummaryText(s).find("not known here"), std::string::npos);
}

}  // namespace
}  // namespace corvale
