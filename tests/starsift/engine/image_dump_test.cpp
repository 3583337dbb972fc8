/*
 * Tests the image dump that a dump request triggers inside the star engine. The dump writes a
 * live-view drawing, a star panel drawing, an optional FITS image and a semaphore file that names
 * the two drawings. DumpFixture drives an engine in simulate mode with a fixed wall clock and
 * captured traces, and can plug in a FITS writer that keeps the image it is given. Setting
 * dumpRequest and feeding one frame makes the engine serve the request on that frame and clear the
 * flag. RenderScene tests call the panel and FITS builders directly, without an engine.
 */
#include "starsift/engine/image_dump.h"

#include <gtest/gtest.h>

#include <fstream>

#include "dump_test_support.h"
#include "render_scene.h"
#include "starsift/engine/mode_flags.h"
#include "starsift/engine/star_engine.h"
#include "test_frames.h"

namespace starsift {
namespace {

namespace fs = std::filesystem;
using testing::FindText;
using testing::LocalTimePoint;
using testing::ReadText;

// The captions and FITS cards are built from these observer and optics values. Aperture 203 mm at
// f/10 gives the 2030 mm focal length that the tests expect.
void SetObserver(EngineParameters& p) {
    p.userName = "J. Doe";
    p.scopeDesc = "C8 f/10";
    p.location = "Backyard observatory at the end of the garden";
    p.aperture = 203.0f;
    p.fNumber = 10.0f;
    p.pixelSize = 5.6f;
    p.airyFwhm = 0.68f;
    p.frameRate = 25.0f;
}

// An engine on a simulated star whose dumps see a fixed wall clock and keep their FITS images.
class DumpFixture {
public:
    DumpFixture() : fixture_("dump") {
        StarEngine& engine = fixture_.engine();
        SetObserver(engine.parameters());
        engine.parameters().modeFlags = ModeFlags::Simulate;
        // A fixed local time makes the file names, captions and DATE-OBS predictable.
        engine.imageDump().SetWallClock([] { return LocalTimePoint(2025, 3, 5, 21, 4, 5, 250); });
        engine.trace().SetSink([this](std::string_view text) { traces_.emplace_back(text); });
    }

    void PlugFitsWriter() {
        fixture_.engine().imageDump().SetFitsWriter(
            [this](const FitsImage& image, const fs::path& path) {
                fits_ = image;
                // A placeholder file is written at the given path, so the tests can check it
                // exists. Returning true reports the write as successful.
                std::ofstream(path) << "fits";
                return true;
            });
    }

    void Frames(int count) {
        // A uniform level-20 frame of 640 x 480.
        const std::vector<uint8_t> frame = testing::UniformFrame(640, 480, 20);
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(fixture_.Feed(frame), S_OK);
        }
    }

    void Dump() {
        // The request is picked up by the next fed frame.
        fixture_.engine().parameters().dumpRequest = true;
        Frames(1);
    }

    fs::path Output(const std::string& name) const { return fixture_.folder() / "output" / name; }
    StarEngine& engine() { return fixture_.engine(); }
    testing::EngineFixture& fixture() { return fixture_; }
    const FitsImage& fits() const { return fits_; }
    // Matches a trace by its start, since some trace texts end in details the tests do not pin
    // down.
    bool Traced(const std::string& start) const {
        for (const std::string& text : traces_) {
            if (text.rfind(start, 0) == 0) {
                return true;
            }
        }
        return false;
    }

private:
    testing::EngineFixture fixture_;
    FitsImage fits_;
    std::vector<std::string> traces_;
};

TEST(ImageDump, SimulatedStarDumpWritesTheNamedFilesOnceThenTheSemaphore) {
    DumpFixture dump;
    dump.PlugFitsWriter();
    dump.Frames(3);
    dump.Dump();
    // The stem is the user name and scope with spaces and punctuation removed, followed by a
    // counter that rises with each dump: _1, then _2.
    const std::string stem = "JDoe_C8f10_250305_1";
    EXPECT_TRUE(fs::exists(dump.Output("QV_Screen_" + stem + ".fqv")));
    EXPECT_TRUE(fs::exists(dump.Output("QV_Image_" + stem + ".fit")));
    EXPECT_TRUE(fs::exists(dump.Output("QV_" + stem + ".fqv")));
    // The semaphore holds two lines, the live-view drawing and then the star panel drawing, with
    // no trailing newline.
    EXPECT_EQ(ReadText(dump.Output("DumpImage.sem")),
              "QV_Screen_" + stem + ".fqv\nQV_" + stem + ".fqv");
    EXPECT_FALSE(dump.engine().parameters().dumpRequest);

    // The request is served once.
    dump.Frames(2);
    // Frames fed after a served request write no new dump.
    EXPECT_FALSE(fs::exists(dump.Output("QV_Screen_JDoe_C8f10_250305_2.fqv")));

    dump.Dump();
    EXPECT_TRUE(fs::exists(dump.Output("QV_Screen_JDoe_C8f10_250305_2.fqv")));
    EXPECT_TRUE(fs::exists(dump.Output("QV_Image_JDoe_C8f10_250305_2.fit")));
    EXPECT_EQ(ReadText(dump.Output("DumpImage.sem")),
              "QV_Screen_JDoe_C8f10_250305_2.fqv\nQV_JDoe_C8f10_250305_2.fqv");
    // No temporary semaphore file is left behind next to the final one.
    EXPECT_FALSE(fs::exists(dump.Output("DumpImage.sem.tmp")));
}

TEST(ImageDump, WithoutAFitsWriterTheDrawingsAndSemaphoreAreStillWritten) {
    DumpFixture dump;
    dump.Frames(1);
    dump.Dump();
    // Without a writer, the FITS step is traced and skipped, and the other files are still
    // written.
    EXPECT_TRUE(dump.Traced("No FITS writer"));
    EXPECT_FALSE(fs::exists(dump.Output("QV_Image_JDoe_C8f10_250305_1.fit")));
    EXPECT_TRUE(fs::exists(dump.Output("QV_Screen_JDoe_C8f10_250305_1.fqv")));
    EXPECT_TRUE(fs::exists(dump.Output("QV_JDoe_C8f10_250305_1.fqv")));
    EXPECT_TRUE(fs::exists(dump.Output("DumpImage.sem")));
    EXPECT_FALSE(dump.engine().imageDump().lastResult().fitsWritten);
}

TEST(ImageDump, StaleSemaphoreIsReplacedWhole) {
    DumpFixture dump;
    // The old content is longer than the new. Reading back exactly the new two lines shows the
    // file is rewritten in full, not overwritten in place.
    std::ofstream(dump.Output("DumpImage.sem")) << "QV_Screen_old_1.fqv\nQV_old_1.fqv and more";
    dump.Dump();
    EXPECT_EQ(ReadText(dump.Output("DumpImage.sem")),
              "QV_Screen_JDoe_C8f10_250305_1.fqv\nQV_JDoe_C8f10_250305_1.fqv");
}

TEST(ImageDump, LiveViewDrawingHoldsTheRenderedFrameAndTwoCaptionLines) {
    DumpFixture dump;
    dump.engine().parameters().modeFlags |= ModeFlags::Crosshair;
    dump.Frames(2);
    dump.Dump();
    Drawing drawing;
    ASSERT_EQ(ReadDrawingFile(dump.Output("QV_Screen_JDoe_C8f10_250305_1.fqv"), drawing),
              DrawingReadStatus::Ok);
    ASSERT_EQ(drawing.width, 640);
    ASSERT_EQ(drawing.height, 480);
    const std::vector<uint8_t>& output = dump.fixture().output();
    for (size_t i = 0; i < 640u * 480u; ++i) {
        // The drawing stores 3 bytes per pixel, while the engine output has 4, so each pixel's
        // first three bytes must match.
        ASSERT_EQ(drawing.pixels[i * 3], output[i * 4]) << i;
        ASSERT_EQ(drawing.pixels[i * 3 + 1], output[i * 4 + 1]) << i;
        ASSERT_EQ(drawing.pixels[i * 3 + 2], output[i * 4 + 2]) << i;
    }
    const std::vector<std::string> texts = testing::TextsOf(drawing);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "J. Doe C8 f/10 Wed Mar  5 21:04:05 2025");
    EXPECT_EQ(texts[1].rfind("Ap  203 f/#  10.0 Obs  0.30 Pix  5.60 NF 15 FAcc  0.75  590nm "
                             "Diff 0.680 AFWHM ",
                             0),
              0u)
        << texts[1];
    EXPECT_EQ(drawing.records[0].code, DrawingCode::TextColour);
    // The first caption starts at (5,10), and the second caption line sits 20 pixels lower.
    EXPECT_EQ(drawing.records[2].x, 5);
    EXPECT_EQ(drawing.records[2].y, 10);
    EXPECT_EQ(drawing.records[3].y, 30);
}

TEST(ImageDump, StarPanelShowsTheCutOutTheStackTheTextsAndThePlot) {
    DumpFixture dump;
    dump.engine().parameters().nFrames = 4;
    dump.Frames(6);
    dump.Dump();
    Drawing drawing;
    ASSERT_EQ(ReadDrawingFile(dump.Output("QV_JDoe_C8f10_250305_1.fqv"), drawing),
              DrawingReadStatus::Ok);
    ASSERT_EQ(drawing.width, 332);
    ASSERT_EQ(drawing.height, 360);

    // The cut-out of the dump frame (the ring has moved on since) and the stack, as gray.
    const int slot = (dump.engine().ringPosition() + 3) % 4;
    const CFrameImage& cut = dump.engine().starImage(slot);
    const CFrameImage& stack = dump.engine().stack();
    const auto pixel = [&drawing](int x, int y) {
        return drawing.pixels[(static_cast<size_t>(y) * 332 + x) * 3];
    };
    for (const auto& [x, y] : {std::pair{79, 79}, std::pair{0, 0}, std::pair{100, 60}}) {
        // The cut-out sits at x offset 171 in the panel, and the stack sits 180 rows below it.
        // Both are 160 pixels wide and are clamped to 0..255 as gray.
        EXPECT_EQ(pixel(171 + x, y), std::clamp(cut.Pixels<int32_t>()[y * 160 + x], 0, 255));
        EXPECT_EQ(pixel(171 + x, 180 + y),
                  static_cast<int>(std::clamp(stack.Pixels<float>()[y * 160 + x], 0.0f, 255.0f)));
    }
    EXPECT_GT(pixel(171 + 79, 180 + 79), pixel(171 + 5, 180 + 5));
    // Column 170 and the top-left text area stay black.
    EXPECT_EQ(pixel(170, 100), 0);
    EXPECT_EQ(pixel(5, 5), 0);

    const std::vector<std::string> texts = testing::TextsOf(drawing);
    ASSERT_GE(texts.size(), 12u);
    EXPECT_EQ(texts[0], "Corvale 6.1.0");
    EXPECT_EQ(texts[1], "J. Doe C8 f/10");
    // The location is cut to 30 characters.
    EXPECT_EQ(texts[2], "Backyard observatory at the en");
    EXPECT_EQ(texts[3], "21:04:05 03/05/25");
    // ASP 0.57 is the pixel scale: 5.6 um over 2030 mm is about 0.569 arcsec per pixel.
    EXPECT_EQ(texts[4], "Ap  203 f/#  10.0 ASP  0.57");
    EXPECT_EQ(texts[5], "Obs  0.30 Pix  5.60");
    EXPECT_EQ(texts[6], "NF 4 FAcc  0.75  590nm");
    EXPECT_EQ(texts[7].rfind("Diff 0.680 AFWHM ", 0), 0u);
    const DrawingRecord* raw = FindText(drawing, "Raw");
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->x, 240);
    EXPECT_EQ(raw->y, 160);
    EXPECT_EQ(FindText(drawing, "Diff")->y, 170);
    EXPECT_EQ(FindText(drawing, "Saturated"), nullptr);
    EXPECT_EQ(FindText(drawing, "GammaNotOne"), nullptr);

    int lines = 0;
    for (const DrawingRecord& record : drawing.records) {
        lines += record.code == DrawingCode::LineTo ? 1 : 0;
    }
    // 242 LineTo records in total.
    EXPECT_EQ(lines, 2 + 2 * 60 + 2 * 60);
}

TEST(ImageDump, StarPanelLabelsSeeingSaturationAndGamma) {
    testing::RenderScene scene(640, 480);
    SetObserver(scene.parameters());
    // The profile is filled flat and the measurement is set to saturated with a seeing value, so
    // the panel shows the Seeing, Saturated and GammaNotOne labels instead of Stacked.
    scene.parameters().modeFlags = ModeFlags::SeeingView | (2u << 4);
    scene.measurement().saturated = 1;
    scene.measurement().seeing = 2.0f;
    scene.profile().fill(100.0f);
    Drawing drawing;
    ASSERT_EQ(ParseDrawing(BuildStarPanelDrawing(scene.Inputs(), scene.profile(), 20, "t").Bytes(),
                           drawing),
              DrawingReadStatus::Ok);
    EXPECT_NE(FindText(drawing, "Diff 0.680 SFWHM 1.138"), nullptr);
    EXPECT_EQ(FindText(drawing, "Seeing")->y, 340);
    EXPECT_EQ(FindText(drawing, "Saturated")->y, 210);
    EXPECT_EQ(FindText(drawing, "GammaNotOne")->y, 220);
    EXPECT_EQ(FindText(drawing, "Stacked"), nullptr);
    // The warnings are red.
    for (size_t i = 1; i < drawing.records.size(); ++i) {
        if (drawing.records[i].code == DrawingCode::Text &&
            drawing.records[i].text == "GammaNotOne") {
            EXPECT_EQ(drawing.records[i - 1].code, DrawingCode::TextColour);
            EXPECT_EQ(drawing.records[i - 1].colour.red, 240);
        }
    }
    // Profile steps at h = 50: the first LineTo goes to (5, 270).
    for (const DrawingRecord& record : drawing.records) {
        if (record.code == DrawingCode::LineTo && record.x == 5 && record.y != 200 &&
            record.y != 320) {
            EXPECT_EQ(record.y, 270);
            break;
        }
    }
}

TEST(ImageDump, FitsImageCarriesTheGrayFrameAndTheHeaderValues) {
    DumpFixture dump;
    dump.PlugFitsWriter();
    dump.engine().parameters().modeFlags |= ModeFlags::LockStar;
    dump.engine().parameters().raHours = 6.0f;
    dump.Frames(1);
    dump.Dump();
    const FitsImage& fits = dump.fits();
    ASSERT_EQ(fits.width, 640);
    ASSERT_EQ(fits.height, 480);
    // A BITPIX of -32 stores 32-bit floats. Each pixel is the gray source byte as a float, checked
    // at every 101st pixel.
    ASSERT_EQ(fits.bitpix, -32);
    const CFrameImage& gray = dump.engine().graySource();
    ASSERT_EQ(fits.pixels.size(), 640u * 480u);
    for (size_t i = 0; i < fits.pixels.size(); i += 101) {
        ASSERT_EQ(fits.pixels[i], static_cast<float>(gray.data[i])) << i;
    }
    EXPECT_EQ(fits.Find("OBSERVER")->text, "J. Doe");
    EXPECT_EQ(fits.Find("TELESCOP")->text, "C8 f/10");
    EXPECT_EQ(fits.Find("SWCREATE")->text, "Corvale_6.1.0");
    EXPECT_EQ(fits.Find("OBJCTRA")->text, "06:00:00.000");
    // 203 mm aperture x f/10 gives 2030 mm.
    EXPECT_NEAR(fits.Find("FOCALLEN")->real, 2030.0, 1e-3);
    EXPECT_NEAR(fits.Find("EXPOSURE")->real, 0.04, 1e-6);
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(LocalTimePoint(2025, 3, 5, 21, 4, 5));
    EXPECT_EQ(fits.Find("DATE-OBS")->text, UtcTimestamp(DumpTime{seconds, 250}));
    // DATE-OBS is written in UTC from the local wall clock. Only the part from the minutes on is
    // compared directly, because the hour depends on the local time zone.
    EXPECT_EQ(fits.Find("DATE-OBS")->text.substr(13), ":04:05.250");
    bool starLock = false;
    for (const FitsCard& card : fits.cards) {
        starLock = starLock || card.text == "= STARLOCK 1";
    }
    EXPECT_TRUE(starLock);
}

TEST(ImageDump, IntegratingFitsTakesTheIntegratedImage) {
    testing::RenderScene scene(8, 4);
    scene.parameters().modeFlags = ModeFlags::Integrate;
    // Pixel (1,1) of an 8-wide frame is pixel 9. With Integrate set, the FITS image takes the
    // integrated image, which is 0 there; without it, the gray value 99 is used.
    scene.SetGray(1, 1, 99);
    const FitsImage integrated = BuildFitsImage(scene.Inputs(), DumpTime{});
    ASSERT_EQ(integrated.pixels.size(), 32u);
    EXPECT_EQ(integrated.pixels[9], 0.0f);
    scene.parameters().modeFlags = 0;
    EXPECT_EQ(BuildFitsImage(scene.Inputs(), DumpTime{}).pixels[9], 99.0f);
}

TEST(ImageDump, UnwritableDirectoryWritesNothingAndTraces) {
    DumpFixture dump;
    dump.PlugFitsWriter();
    // With the output folder removed, no file can be opened. Every write is reported false and
    // traced.
    fs::remove_all(dump.fixture().folder() / "output");
    dump.Dump();
    const ImageDumpResult& result = dump.engine().imageDump().lastResult();
    EXPECT_FALSE(result.liveViewWritten);
    EXPECT_FALSE(result.starPanelWritten);
    EXPECT_FALSE(result.semaphoreWritten);
    EXPECT_TRUE(dump.Traced("Could not write"));
}

TEST(ImageDump, CalendarTextHasTheTwentyFourCharacters) {
    std::tm t{};
    t.tm_year = 125;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_wday = 3;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    // The day of the month is padded with a space to two places, so the text is always 24
    // characters, whether the day has one digit or two.
    EXPECT_EQ(CalendarText(t), "Wed Mar  5 07:08:09 2025");
    t.tm_mday = 25;
    EXPECT_EQ(CalendarText(t).size(), 24u);
}

}  // namespace
}  // namespace starsift
