// A dump of the simulated star through the whole chain: engine, CFITSIO writer, PNG
// conversion of both drawings.
#include <fitsio.h>
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "imagefiles_test_support.h"
#include "starsift/engine/mode_flags.h"
#include "starsift/engine/star_engine.h"
#include "starsift/imagefiles/drawing_png.h"
#include "starsift/imagefiles/fits_writer.h"
#include "starsift/imagefiles/frame_png.h"

namespace starsift {
namespace {

namespace fs = std::filesystem;

// Runs eight simulated frames through the engine, asks for a dump on the last one, then checks the
// FITS file with CFITSIO and the two drawings and the live frame as PNG files read back by Qt.
TEST(DumpToPng, SimulatedStarDumpGivesAFitsAndTwoPngs) {
    // Creates the single offscreen Qt application before any of the Qt image work below.
    testing::EnsureGui();
    testing::TemporaryFolder folder("dump");
    fs::create_directories(folder / "documents");
    EngineEnvironment environment;
    // Every call returns the same 1000 ms, so each frame sees the same engine time.
    environment.milliseconds = [] { return 1000u; };
    environment.documentsFolder = folder / "documents";
    environment.outputDirectory = folder.path();
    StarEngine engine(environment);
    ASSERT_EQ(engine.SetFrameSize(640, 480), S_OK);
    // Held by reference, so a change made inside the loop, such as dumpRequest, reaches the next
    // ProcessFrame call.
    EngineParameters& p = engine.parameters();
    p.userName = "J. Doe";
    p.scopeDesc = "C8 f/10";
    p.location = "Backyard";
    p.aperture = 203.0f;
    p.fNumber = 10.0f;
    p.airyFwhm = 0.68f;
    p.frameRate = 25.0f;
    p.modeFlags = ModeFlags::Simulate | ModeFlags::Crosshair;
    // Called after the aperture, f-number and Airy FWHM are set, so that the profile is built from
    // these values.
    engine.RecomputeDiffractionProfile();
    // Hands the CFITSIO writer to the dump, so that the dump can produce the .fit file and report
    // fitsWritten.
    engine.imageDump().SetFitsWriter(WriteFitsImage);

    std::vector<uint8_t> input(640 * 480, 0);
    // Four bytes per pixel: 640 * 480 * 4 = 1228800 bytes, the same BGRx buffer that is later
    // written as live.png.
    std::vector<uint8_t> output(640 * 480 * 4, 0);
    InputFrame in;
    in.data = input.data();
    in.size = input.size();
    in.width = 640;
    in.height = 480;
    OutputFrame out;
    out.data = output.data();
    out.size = output.size();
    for (int frame = 0; frame < 8; ++frame) {
        // Only the eighth frame (frame 7) requests a dump; the earlier seven clear the flag.
        p.dumpRequest = frame == 7;
        ASSERT_EQ(engine.ProcessFrame(in, out), S_OK);
    }
    const ImageDumpResult& dump = engine.imageDump().lastResult();
    ASSERT_TRUE(dump.liveViewWritten && dump.fitsWritten && dump.starPanelWritten &&
                dump.semaphoreWritten);
    // The rfind(..., 0) == 0 test is a starts-with check. The prefix holds the user name and scope
    // description with spaces, dots and the slash removed.
    EXPECT_EQ(dump.fits.filename().string().rfind("QV_Image_JDoe_C8f10_", 0), 0u);

    fitsfile* fits = nullptr;
    int status = 0;
    fits_open_file(&fits, dump.fits.c_str(), READONLY, &status);
    ASSERT_EQ(status, 0);
    long size[2] = {0, 0};
    // NAXIS1 is the width and NAXIS2 is the height.
    fits_get_img_size(fits, 2, size, &status);
    EXPECT_EQ(size[0], 640);
    EXPECT_EQ(size[1], 480);
    fits_close_file(fits, &status);

    const fs::path screen = folder / "screen.png";
    const fs::path panel = folder / "panel.png";
    ASSERT_EQ(ConvertDrawingToPng(dump.liveView, screen), PngResult::Ok);
    ASSERT_EQ(ConvertDrawingToPng(dump.starPanel, panel), PngResult::Ok);
    ASSERT_TRUE(WriteBgrxFramePng(output.data(), output.size(), 640, 480, 0, folder / "live.png"));
    const QImage screenImage(QString::fromStdString(screen.string()));
    const QImage panelImage(QString::fromStdString(panel.string()));
    EXPECT_EQ(screenImage.size(), QSize(640, 480));
    // The star panel comes out at a fixed 332 by 360, while the live view keeps the frame size.
    EXPECT_EQ(panelImage.size(), QSize(332, 360));
    EXPECT_EQ(QImage(QString::fromStdString((folder / "live.png").string())).size(),
              QSize(640, 480));

    // Keeps the pictures for a look when asked to.
    if (const char* keep = std::getenv("STARSIFT_KEEP_DUMP"); keep != nullptr && *keep != 0) {
        // Runs only when STARSIFT_KEEP_DUMP names a non-empty directory; the four files are copied
        // there, overwriting any earlier copies.
        fs::create_directories(keep);
        for (const fs::path& file : {screen, panel, folder / "live.png", dump.fits}) {
            fs::copy_file(file, fs::path(keep) / file.filename(),
                          fs::copy_options::overwrite_existing);
        }
    }
}

}  // namespace
}  // namespace starsift
