/*
 * Runs MeasureMain in-process on simulated frames and on SER and raw files written to a temporary
 * folder, then parses its CSV output. Measure captures the exit status, standard output and
 * standard error. It splits the output into lines and turns each line after the header into a Row,
 * whose at method finds a column by its name in MeasurementCsvHeader. The tests compare star
 * positions with the known centre of a synthetic Gaussian star and cover truncated and bad inputs,
 * the lock, SER timestamps driving the engine clock, and the dump and render outputs.
 */
#include "starsift/measure/measure_tool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>

#include "measure_test_files.h"
#include "starsift/engine/gaussian_star_frame.h"
#include "starsift/engine/mode_flags.h"
#include "starsift/measure/measurement_csv.h"

namespace starsift::measure {
namespace {

using testing::AsBytes;
using testing::GaussianStar;
using ::testing::HasSubstr;
using testing::MonoHeader;
using testing::TempFolder;
using testing::ToGray8;
using testing::ToSamples16;
using testing::WriteBytes;

struct Row {
    std::vector<double> fields;
    // The column names are split from the CSV header once, into a static list. An unknown name
    // gives an index one past the last name, and fields.at then throws std::out_of_range.
    double at(const std::string& name) const {
        static const std::vector<std::string> names = [] {
            std::vector<std::string> list;
            std::stringstream header(MeasurementCsvHeader());
            for (std::string name; std::getline(header, name, ',');) {
                list.push_back(name);
            }
            return list;
        }();
        const auto it = std::find(names.begin(), names.end(), name);
        return fields.at(static_cast<size_t>(it - names.begin()));
    }
};

struct ToolRun {
    // Stays -1 until MeasureMain has returned.
    int status = -1;
    std::string out;
    std::string err;
    std::vector<std::string> lines;
    std::vector<Row> rows;
};

// The star centre is fractional, so the 0.2 pixel tolerance used below needs a sub-pixel result.
constexpr double kStarX = 100.3;
constexpr double kStarY = 50.6;
constexpr int kWidth = 200;
constexpr int kHeight = 120;

class MeasureToolTest : public ::testing::Test {
protected:
    ToolRun Measure(std::vector<std::string> args) {
        // The views point into args, which lives until Measure returns, past the MeasureMain call.
        std::vector<std::string_view> views(args.begin(), args.end());
        EngineEnvironment environment;
        environment.documentsFolder = folder_.path();
        environment.outputDirectory = folder_.path();
        std::ostringstream out;
        std::ostringstream err;
        ToolRun run;
        run.status = MeasureMain(views, environment, out, err);
        run.out = out.str();
        run.err = err.str();
        std::stringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            run.lines.push_back(line);
        }
        // Starts at index 1 to skip the header. strtod turns a field that is not a number into 0.
        for (size_t i = 1; i < run.lines.size(); ++i) {
            Row row;
            std::stringstream fields(run.lines[i]);
            for (std::string field; std::getline(fields, field, ',');) {
                row.fields.push_back(std::strtod(field.c_str(), nullptr));
            }
            run.rows.push_back(row);
        }
        return run;
    }

    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    std::vector<double> Star(uint32_t seed) const {
        // Sigma 1.6, background 12 and peak 160 above it; the seed changes only the noise.
        return GaussianStar(kWidth, kHeight, kStarX, kStarY, 1.6, 12.0, 160.0, seed);
    }

    std::string WriteSer(const std::string& name, const SerHeader& header,
                         const std::string& body) const {
        // A SER file here is the encoded header followed directly by the frame bytes.
        WriteBytes(folder_ / name, EncodeSerHeader(header) + body);
        return Path(name);
    }

    // Checks every row from firstRow on to within 0.2 pixels in x and y. Rows before firstRow are
    // not checked.
    static void ExpectStarAt(const ToolRun& run, double x, double y, size_t firstRow = 0) {
        ASSERT_GT(run.rows.size(), firstRow);
        for (size_t i = firstRow; i < run.rows.size(); ++i) {
            EXPECT_NEAR(run.rows[i].at("x"), x, 0.2) << "row " << i;
            EXPECT_NEAR(run.rows[i].at("y"), y, 0.2) << "row " << i;
        }
    }

    // A fresh folder for each test. It serves as both the documents folder and the output
    // directory of the tool.
    TempFolder folder_;
};

// Twenty frames give the header plus 20 rows of 15 fields. frame counts from 0 and frameCounter
// from 1. The default 640x480 frame puts the star near (320, 240), so the mean x in the single
// summary line on stderr starts with 3.
TEST_F(MeasureToolTest, SimulationPrintsHeaderAndOneRowPerFrame) {
    const ToolRun run = Measure({"--simulate", "20"});
    ASSERT_EQ(run.status, kExitSuccess) << run.err;
    ASSERT_EQ(run.lines.size(), 21u);
    EXPECT_EQ(run.lines[0], MeasurementCsvHeader());
    for (size_t i = 0; i < run.rows.size(); ++i) {
        const Row& row = run.rows[i];
        ASSERT_EQ(row.fields.size(), 15u);
        EXPECT_EQ(row.at("frame"), static_cast<double>(i));
        EXPECT_EQ(row.at("frameCounter"), static_cast<double>(i + 1));
        // The simulated star jitters by 2 pixels around the centre.
        EXPECT_NEAR(row.at("x"), 320.0, 8.0);
        EXPECT_NEAR(row.at("y"), 240.0, 8.0);
        EXPECT_GT(row.at("fwhm"), 0.5);
    }
    EXPECT_THAT(run.err, HasSubstr("20 frames, star in 20: mean x 3"));
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
}

// The same seed gives identical output, and another seed gives different output. The 320x240 frame
// centres the star near x = 160.
TEST_F(MeasureToolTest, SimulationIsRepeatableForASeed) {
    const ToolRun first = Measure({"--simulate", "6", "--size", "320x240", "--seed", "7"});
    const ToolRun again = Measure({"--simulate", "6", "--size", "320x240", "--seed", "7"});
    const ToolRun other = Measure({"--simulate", "6", "--size", "320x240", "--seed", "8"});
    ASSERT_EQ(first.status, kExitSuccess) << first.err;
    EXPECT_EQ(first.out, again.out);
    EXPECT_NE(first.out, other.out);
    EXPECT_NEAR(first.rows.back().at("x"), 160.0, 8.0);
}

// Four frames, each with its own noise seed. The 16-bit file holds 12 significant bits in
// big-endian order. Both files must show the star position and a background near the 12 the star
// was built on.
TEST_F(MeasureToolTest, SerFramesOfBothDepthsGiveTheStarPosition) {
    std::string eight;
    std::string sixteen;
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        eight += AsBytes(ToGray8(Star(seed)));
        sixteen += AsBytes(ToSamples16(Star(seed), 12, true));
    }
    const std::string eightPath = WriteSer("eight.ser", MonoHeader(kWidth, kHeight, 8, 4), eight);
    const std::string sixteenPath =
        WriteSer("sixteen.ser", MonoHeader(kWidth, kHeight, 12, 4), sixteen);
    for (const std::string& path : {eightPath, sixteenPath}) {
        const ToolRun run = Measure({"--stack", "1", path});
        ASSERT_EQ(run.status, kExitSuccess) << path << ": " << run.err;
        ASSERT_EQ(run.rows.size(), 4u);
        ExpectStarAt(run, kStarX, kStarY);
        EXPECT_NEAR(run.rows.back().at("bkgnd"), 12.0, 1.5);
    }
}

// YUY2 carries the grey value in the even bytes, with the chroma bytes at 128. BGRx carries it at
// byte offset 2 of each pixel. I420 carries a full Y plane followed by the two quarter-size chroma
// planes, pixels / 2 bytes filled with 128.
TEST_F(MeasureToolTest, RawFramesOfEveryPackingGiveTheStarPosition) {
    const std::vector<uint8_t> gray = ToGray8(Star(3));
    const size_t pixels = gray.size();
    std::vector<uint8_t> yuy2(pixels * 2, 128);
    std::vector<uint8_t> bgrx(pixels * 4, 0);
    std::vector<uint8_t> i420(pixels + pixels / 2, 128);
    for (size_t i = 0; i < pixels; ++i) {
        yuy2[2 * i] = gray[i];
        bgrx[4 * i + 2] = gray[i];  // the engine reads the red sample
        i420[i] = gray[i];
    }
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    struct Case {
        const char* format;
        std::vector<uint8_t> frame;
    };
    for (const Case& c :
         {Case{"GRAY8", gray}, Case{"YUY2", yuy2}, Case{"BGRx", bgrx}, Case{"I420", i420}}) {
        // Two copies of the frame, so that --stack 2 has a full stack.
        WriteBytes(folder_ / "frames.raw", AsBytes(c.frame) + AsBytes(c.frame));
        const ToolRun run =
            Measure({"--format", c.format, "--size", size, "--stack", "2", Path("frames.raw")});
        ASSERT_EQ(run.status, kExitSuccess) << c.format << ": " << run.err;
        ASSERT_EQ(run.rows.size(), 2u) << c.format;
        ExpectStarAt(run, kStarX, kStarY);
    }
}

// A faint star the thresholded centroid loses to noise in some frames: the Fit mode chosen on the
// command line finds it in every frame, also over a word that asks for another mode.
TEST_F(MeasureToolTest, StackModeFitReachesTheEngine) {
    constexpr int kFrames = 12;
    // A fixed seed, so the twelve noisy frames are the same in every run.
    std::mt19937 random(7);
    std::string bytes;
    std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight);
    for (int i = 0; i < kFrames; ++i) {
        RenderGaussianStar(GaussianStarScene{kStarX, kStarY, 1.3, 25.0, 20.0}, kWidth, kHeight,
                           random, frame);
        bytes += AsBytes(frame);
    }
    WriteBytes(folder_ / "faint.raw", bytes);
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    // Counts the rows whose position is more than one pixel from the true centre.
    const auto missed = [](const ToolRun& run) {
        int count = 0;
        for (const Row& row : run.rows) {
            count += std::hypot(row.at("x") - kStarX, row.at("y") - kStarY) > 1.0 ? 1 : 0;
        }
        return count;
    };
    const ToolRun centroid = Measure({"--format", "GRAY8", "--size", size, "--stack", "1",
                                      "--stack-mode", "centroid", Path("faint.raw")});
    // The mode flags word is given together with --stack-mode fit. The test expects the fit result
    // in every frame.
    const ToolRun fit = Measure({"--format", "GRAY8", "--size", size, "--stack", "1",
                                 "--mode-flags", "0xC0", "--stack-mode", "fit", Path("faint.raw")});
    ASSERT_EQ(centroid.status, kExitSuccess) << centroid.err;
    ASSERT_EQ(fit.status, kExitSuccess) << fit.err;
    ASSERT_EQ(fit.rows.size(), static_cast<size_t>(kFrames));
    EXPECT_GT(missed(centroid), 0);
    EXPECT_EQ(missed(fit), 0);
}

// The header announces 5 frames, but the body holds 3 full frames and 1000 bytes of a fourth. The
// tool prints rows for the 3 complete frames and still exits with kExitBadInput. The message
// numbers the partial frame 3, counting from 0.
TEST_F(MeasureToolTest, TruncatedFileMeasuresCompleteFramesAndFails) {
    const std::string frame = AsBytes(ToGray8(Star(5)));
    const std::string path = WriteSer("cut.ser", MonoHeader(kWidth, kHeight, 8, 5),
                                      frame + frame + frame + frame.substr(0, 1000));
    const ToolRun run = Measure({path});
    EXPECT_EQ(run.status, kExitBadInput);
    ASSERT_EQ(run.rows.size(), 3u);
    ExpectStarAt(run, kStarX, kStarY);
    EXPECT_THAT(run.err, HasSubstr("cut.ser: file ends inside frame 3 of the 5"));
    EXPECT_THAT(run.err, HasSubstr("measured the 3 complete frames"));
}

// One GRAY8 frame of 200x120 is 24000 bytes, so the 100 extra bytes form a partial second frame.
TEST_F(MeasureToolTest, RawFileWithPartialLastFrameMeasuresTheOthersAndFails) {
    const std::string frame = AsBytes(ToGray8(Star(6)));
    WriteBytes(folder_ / "cut.raw", frame + frame.substr(0, 100));
    const ToolRun run = Measure({"--format", "GRAY8", "--size", "200x120", Path("cut.raw")});
    EXPECT_EQ(run.status, kExitBadInput);
    EXPECT_EQ(run.rows.size(), 1u);
    EXPECT_THAT(run.err, HasSubstr("last frame truncated (100 of 24000 bytes)"));
}

TEST_F(MeasureToolTest, BadInputsEndWithOneLineAndNoRows) {
    // colorId 9 marks the file as Bayer, which the tool refuses.
    WriteBytes(folder_ / "bayer.ser", [] {
        SerHeader header = MonoHeader(8, 8, 8, 1);
        header.colorId = 9;
        return EncodeSerHeader(header) + std::string(64, '\0');
    }());
    // 100 bytes is shorter than one 20x20 GRAY8 frame of 400 bytes.
    WriteBytes(folder_ / "small.raw", std::string(100, '\0'));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string reason;
    };
    // The simulated frame is 640x480 by default, so a lock at x = 700 falls outside it and counts
    // as bad usage. So does a stack of 99.
    const std::vector<Case> cases = {
        {{Path("missing.ser")}, kExitBadInput, "missing.ser"},
        {{Path("bayer.ser")}, kExitBadInput, "Bayer"},
        {{"--format", "GRAY8", "--size", "20x20", Path("small.raw")}, kExitBadInput, "too short"},
        {{"--stack", "99", "--simulate", "3"}, kExitBadUsage, "--stack"},
        {{"--simulate", "3", "--lock", "700,10,20"}, kExitBadUsage, "outside the 640x480 frame"},
    };
    // Each failure prints nothing on standard output, not even the CSV header, and exactly one
    // line on standard error.
    for (const Case& c : cases) {
        const ToolRun run = Measure(c.args);
        EXPECT_EQ(run.status, c.status) << c.reason;
        EXPECT_TRUE(run.out.empty()) << c.reason;
        EXPECT_THAT(run.err, HasSubstr(c.reason));
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

TEST_F(MeasureToolTest, HelpGoesToStandardOutput) {
    const ToolRun run = Measure({"--help"});
    EXPECT_EQ(run.status, kExitSuccess);
    EXPECT_THAT(run.out, HasSubstr("Usage: starsift-measure"));
    EXPECT_TRUE(run.err.empty());
}

// Two stars: free search takes the brighter, the lock keeps the fainter one it was given.
TEST_F(MeasureToolTest, LockHoldsTheChosenStar) {
    // The faint star has no background of its own, so the summed frame keeps the bright star's
    // background of 12.
    const auto bright = GaussianStar(kWidth, kHeight, 40.4, 30.3, 1.6, 12.0, 200.0, 1);
    const auto faint = GaussianStar(kWidth, kHeight, 150.2, 80.7, 1.6, 0.0, 90.0, 2);
    std::vector<double> both(bright.size());
    for (size_t i = 0; i < both.size(); ++i) {
        both[i] = bright[i] + faint[i];
    }
    const std::string frame = AsBytes(ToGray8(both));
    std::string body;
    for (int i = 0; i < 6; ++i) {
        body += frame;
    }
    const std::string path = WriteSer("two.ser", MonoHeader(kWidth, kHeight, 8, 6), body);

    // Without a lock, every row follows the brighter star.
    const ToolRun free = Measure({"--stack", "2", path});
    ASSERT_EQ(free.status, kExitSuccess) << free.err;
    ExpectStarAt(free, 40.4, 30.3);

    // The lock is centred at (150, 80) with radius 12, around the faint star. Rows from index 2 on
    // must find it.
    const ToolRun locked = Measure({"--stack", "2", "--lock", "150,80,12", path});
    ASSERT_EQ(locked.status, kExitSuccess) << locked.err;
    ASSERT_EQ(locked.rows.size(), 6u);
    // The lock restarts the stack, so the first frame has nothing to publish yet.
    EXPECT_EQ(locked.rows[0].at("x"), -1.0);
    ExpectStarAt(locked, 150.2, 80.7, 2);
}

// The engine's clock follows the recording: a seeing period closes after two seconds of
// timestamps, however fast the frames are read.
TEST_F(MeasureToolTest, SerTimestampsDriveTheEngineClock) {
    const std::string frame = AsBytes(ToGray8(Star(8)));
    const std::string frames = frame + frame + frame + frame;
    std::string stamps;
    // Four 8-byte little-endian timestamps follow the frame data, one per frame, 10000000 units
    // apart.
    for (int64_t i = 0; i < 4; ++i) {
        const int64_t tick = 638400000000000000 + i * 10000000;  // one second apart
        for (int b = 0; b < 8; ++b) {
            stamps.push_back(static_cast<char>((static_cast<uint64_t>(tick) >> (8 * b)) & 0xFF));
        }
    }
    // CalcSeeing passed as a decimal number.
    const std::string flags = std::to_string(ModeFlags::CalcSeeing);
    const std::string stamped =
        WriteSer("stamped.ser", MonoHeader(kWidth, kHeight, 8, 4), frames + stamps);
    const std::string plain = WriteSer("plain.ser", MonoHeader(kWidth, kHeight, 8, 4), frames);

    const ToolRun withStamps = Measure({"--mode-flags", flags, stamped});
    ASSERT_EQ(withStamps.status, kExitSuccess) << withStamps.err;
    // At the third frame, two seconds after the first, no seeing value is reported yet. By the
    // fourth frame, three seconds in, one is.
    EXPECT_EQ(withStamps.rows[2].at("seeing"), 0.0);
    EXPECT_GT(withStamps.rows[3].at("seeing"), 0.5);

    // Without timestamps, the clock follows the frame rate. At the default rate, four frames are
    // too short for a seeing value.
    const ToolRun atFrameRate = Measure({"--mode-flags", flags, plain});
    ASSERT_EQ(atFrameRate.status, kExitSuccess) << atFrameRate.err;
    EXPECT_EQ(atFrameRate.rows[3].at("seeing"), 0.0);

    // At 1 frame per second, the four frames span three seconds, as the timestamps did.
    const ToolRun slow = Measure({"--mode-flags", flags, "--fps", "1", plain});
    EXPECT_GT(slow.rows[3].at("seeing"), 0.5);
}

}  // namespace
}  // namespace starsift::measure

namespace starsift::measure {
namespace {

// Six simulated 160x120 frames, with a dump at frame 3 and frame 4 rendered to a PNG file. The
// dump must leave one .fit file, two .fqv drawings and the DumpImage.sem file in the folder.
TEST_F(MeasureToolTest, DumpAndRenderRecordTheChosenFrames) {
    const ToolRun run = Measure({"--simulate", "6", "--size", "160x120", "--dump-at", "3",
                                 "--render-frame", "4", "--out", Path("live.png")});
    ASSERT_EQ(run.status, kExitSuccess) << run.err;
    int fits = 0;
    int drawings = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
        fits += entry.path().extension() == ".fit";
        drawings += entry.path().extension() == ".fqv";
    }
    EXPECT_EQ(fits, 1);
    EXPECT_EQ(drawings, 2);
    EXPECT_TRUE(std::filesystem::exists(folder_ / "DumpImage.sem"));
    // A PNG file of more than 100 bytes shows that a real image was written.
    EXPECT_GT(std::filesystem::file_size(folder_ / "live.png"), 100u);
}

// Asking to render frame 5 of a 2-frame input runs and then fails as bad input, naming the frame
// and the frame count. --render-frame without --out is bad usage.
TEST_F(MeasureToolTest, RecordsOfFramesBeyondTheInputAreReported) {
    const ToolRun run =
        Measure({"--simulate", "2", "--render-frame", "5", "--out", Path("late.png")});
    EXPECT_EQ(run.status, kExitBadInput);
    EXPECT_NE(run.err.find("--render-frame 5: the input has only 2 frames"), std::string::npos)
        << run.err;
    EXPECT_EQ(Measure({"--simulate", "2", "--render-frame", "1"}).status, kExitBadUsage);
}

}  // namespace
}  // namespace starsift::measure
