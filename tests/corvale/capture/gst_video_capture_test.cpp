// The capture pipeline with real GStreamer sources: analysed BGRx frames out of the appsink,
// converters where the filter refuses the camera's format, the simulated camera on a shared
// sky, faults in mid-stream and a restart, and repeated builds that leave nothing behind.

#include "corvale/capture/gst_video_capture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "corvale/capture/camera_sources.h"
#include "corvale/capture/v4l2_controls.h"
#include "corvale/capture/video_capture_factory.h"
#include "platform/system_clock.h"
#include "simulator/sim_observatory.h"
#include "tests/corvale/capture/capture_test_support.h"
#include "tests/corvale/telemetry/recording_log.h"

namespace corvale {
namespace {

using corvale::test::CountEntries;
using corvale::test::WaitUntil;
using corvale::testing::RecordingLog;

// Whole-line match against the recorded log; a line that merely starts with the text does not
// count.
bool Logged(const RecordingLog& log, const std::string& line) {
    return std::find(log.lines.begin(), log.lines.end(), line) != log.lines.end();
}

// Records what the frame sink sees; the atomics are written on the streaming thread and read by
// the test thread.
struct SeenFrames {
    std::atomic<int> count{0};
    std::atomic<int> width{0};
    std::atomic<int> height{0};
    std::atomic<int> stride{0};
    std::atomic<bool> indexInOrder{true};
    std::atomic<bool> timeSane{true};
    // Left plain because only the sink, on the streaming thread, reads and writes it; the first
    // frame is expected to carry index 0.
    std::uint64_t nextIndex = 0;  // streaming thread

    VideoCapture::FrameSink Sink() {
        return [this](const VideoFrame& frame) {
            // A skipped or repeated index clears indexInOrder for good, while nextIndex follows
            // the frame just seen, so later frames are judged from there.
            if (frame.index != nextIndex) {
                indexInOrder = false;
            }
            nextIndex = frame.index + 1;
            // A frame with no capture time or no pixel buffer clears timeSane for the rest of the
            // test.
            if (frame.captureTimeNs <= 0 || frame.bgrx == nullptr) {
                timeSane = false;
            }
            width = frame.width;
            height = frame.height;
            stride = frame.strideBytes;
            ++count;
        };
    }
};

class GstCaptureTest : public ::testing::Test {
protected:
    void SetUp() override { test::InitCaptureGstreamer(); }
    // On a failing test the whole capture log goes to stderr, since the expectations check single
    // lines of it.
    void TearDown() override {
        if (HasFailure()) {
            for (const std::string& line : log_.lines) {
                std::fprintf(stderr, "log: %s\n", line.c_str());
            }
        }
    }

    // Every capture shares this fixture's log and, once MakeSky has run, its simulated sky; before
    // that the observatory pointer is null.
    std::unique_ptr<VideoCapture> Make(const std::string& id, int width, int height,
                                       double fps = 30) {
        CaptureRequest request;
        request.camera = {"Test camera", id};
        request.width = width;
        request.height = height;
        request.framesPerSecond = fps;
        request.log = &log_;
        request.observatory = observatory_.get();
        return MakeVideoCapture(request);
    }

    // A bad setting fails the test and returns from this helper before the sky is made, leaving
    // observatory_ as it was.
    void MakeSky(std::initializer_list<const char*> settings) {
        sim::SimObservatoryOptions options;
        std::string error;
        for (const char* setting : settings) {
            ASSERT_TRUE(sim::SetSimObservatoryOption(options, setting, &error)) << error;
        }
        observatory_ = std::make_unique<sim::SimObservatory>(clock_, options);
    }

    RecordingLog log_;
    SystemClock clock_;
    std::unique_ptr<sim::SimObservatory> observatory_;
};

// Builds a gst: camera id whose caps filter pins format and size at 30 frames per second; tail
// follows the filter, so another element can be chained after it, e.g. TestSource("YUY2", 320,
// 240) asks for video/x-raw,format=YUY2,width=320,height=240,framerate=30/1.
std::string TestSource(const char* format, int width, int height, const char* tail = "") {
    return std::string(
               "gst:videotestsrc is-live=true pattern=ball ! capsfilter "
               "caps=\"video/x-raw,format=") +
           format + ",width=" + std::to_string(width) + ",height=" + std::to_string(height) +
           ",framerate=30/1\"" + tail;
}

TEST_F(GstCaptureTest, DeliversAnalysedBgrxFramesOfTheChosenSize) {
    auto capture = Make(TestSource("YUY2", 320, 240), 320, 240);
    SeenFrames seen;
    capture->SetFrameSink(seen.Sink());
    std::string error;
    // Start chooses the format and builds the pipeline before returning, so size, rate and engine
    // can be checked straight after it.
    ASSERT_TRUE(capture->Start(&error)) << error;
    ASSERT_NE(capture->Engine(), nullptr);
    EXPECT_EQ(capture->Width(), 320);
    EXPECT_EQ(capture->Height(), 240);
    EXPECT_NEAR(capture->FrameRate(), 30, 0.01);
    ASSERT_TRUE(WaitUntil([&] { return seen.count >= 5; }));
    EXPECT_EQ(seen.width, 320);
    EXPECT_EQ(seen.height, 240);
    // BGRx takes 4 bytes a pixel, so a row needs at least 320 * 4 = 1280 bytes; padding at the row
    // end may make the stride larger.
    EXPECT_GE(seen.stride, 320 * 4);
    EXPECT_TRUE(seen.indexInOrder);
    EXPECT_TRUE(seen.timeSane);

    const CaptureHealth health = capture->Health();
    EXPECT_TRUE(health.running);
    EXPECT_GE(health.framesDelivered, 5u);
    EXPECT_GT(health.lastFrameTimeNs, 0);
    // A healthy stream counts no fault; the fault test below shows each end of stream or element
    // error adds one.
    EXPECT_EQ(health.faults, 0u);
    // The engine counts the frames it analysed.
    std::int32_t analysed = 0;
    EXPECT_EQ(capture->Engine()->GetFrameCounter(&analysed), starsift::S_OK);
    EXPECT_GT(analysed, 0);
    // A plain GStreamer source has no exposure or gain: silently unavailable.
    EXPECT_FALSE(capture->Exposure().available);
    EXPECT_FALSE(capture->SetExposure(10));
    EXPECT_FALSE(capture->Gain().available);

    // These lines are written while Start builds the pipeline, so they must already be in the log
    // here.
    for (const char* line : {"ISG starting", "NumCaps 1", "Got compatible format",
                             "Rendered starsift output", "running graph", "ISG completed"}) {
        EXPECT_TRUE(Logged(log_, line)) << line;
    }
    capture->Stop();
    // Stop drops the engine, so Engine() gives null from here on and may not be dereferenced.
    EXPECT_EQ(capture->Engine(), nullptr);
    EXPECT_FALSE(capture->Health().running);
    // No frame reaches the sink once Stop has returned.
    const int afterStop = seen.count;
    // Waiting 200 ms gives any frame still in flight time to arrive; the count must not move.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(seen.count, afterStop);
    for (const char* line :
         {"in clear graphs", "have graph", "release graph", "done clear graphs"}) {
        EXPECT_TRUE(Logged(log_, line)) << line;
    }
}

TEST_F(GstCaptureTest, AFormatTheFilterRefusesGetsAConverterBeforeIt) {
    struct Case {
        const char* format;
        int converters;
        bool compatible;
    };
    // GRAY8 and I420 go straight into the filter; NV12 and RGB need one converter between camera
    // and filter and log that the format is not compatible.
    for (const Case& c : {Case{"GRAY8", 0, true}, Case{"I420", 0, true}, Case{"NV12", 1, false},
                          Case{"RGB", 1, false}}) {
        SCOPED_TRACE(c.format);
        // Clears the log so each case's lines are checked apart from those of the case before.
        log_.lines.clear();
        auto capture = Make(TestSource(c.format, 160, 120), 160, 120);
        // Converters() exists only on the GStreamer capture, so the general interface is cast
        // down; null here means the factory made another kind.
        auto* gst = dynamic_cast<GstVideoCapture*>(capture.get());
        ASSERT_NE(gst, nullptr);
        SeenFrames seen;
        capture->SetFrameSink(seen.Sink());
        std::string error;
        ASSERT_TRUE(capture->Start(&error)) << error;
        EXPECT_EQ(gst->Converters(), c.converters);
        EXPECT_EQ(Logged(log_, "Failed cam -> gf so trying cam -> csc1 -> gf.  First add csc1"),
                  c.converters > 0);
        EXPECT_EQ(Logged(log_, "Video format is not compatible but hoping for conversion"),
                  !c.compatible);
        ASSERT_TRUE(WaitUntil([&] { return seen.count >= 3; }));
        EXPECT_EQ(seen.width, 160);
        capture->Stop();
    }
}

TEST_F(GstCaptureTest, AMotionJpegCameraIsDecodedBeforeTheFilter) {
    // jpegenc makes the source give Motion JPEG, which the filter does not read, so a decoder has
    // to be put in front of it.
    auto capture = Make(
        "gst:videotestsrc is-live=true ! capsfilter "
        "caps=\"video/x-raw,format=I420,width=320,height=240,framerate=15/1\" ! jpegenc",
        320, 240, 15);
    SeenFrames seen;
    capture->SetFrameSink(seen.Sink());
    std::string error;
    ASSERT_TRUE(capture->Start(&error)) << error;
    EXPECT_TRUE(Logged(log_, "Video format is not compatible but hoping for conversion"));
    EXPECT_TRUE(std::any_of(log_.lines.begin(), log_.lines.end(), [](const std::string& line) {
        // rfind from position 0 matches only at the start of a line, a prefix test, because the
        // log line goes on after the rate.
        return line.rfind("Final Best: 24 320 240 MJPG 15.0000", 0) == 0;
    }));
    ASSERT_TRUE(WaitUntil([&] { return seen.count >= 3; }));
    EXPECT_EQ(seen.width, 320);
    EXPECT_EQ(seen.height, 240);
}

TEST_F(GstCaptureTest, ASourceWithSizeRangesGivesTheWantedSize) {
    // Without a caps filter videotestsrc offers ranges of size and rate, so exactly the 200 by 150
    // at 25 asked for is chosen.
    auto capture = Make("gst:videotestsrc is-live=true", 200, 150, 25);
    SeenFrames seen;
    capture->SetFrameSink(seen.Sink());
    std::string error;
    ASSERT_TRUE(capture->Start(&error)) << error;
    EXPECT_EQ(capture->Width(), 200);
    EXPECT_EQ(capture->Height(), 150);
    EXPECT_NEAR(capture->FrameRate(), 25, 0.01);
    ASSERT_TRUE(WaitUntil([&] { return seen.count >= 3; }));
    EXPECT_EQ(seen.width, 200);
    EXPECT_EQ(seen.height, 150);
}

TEST_F(GstCaptureTest, TheSimulatedCameraShowsTheStarOfTheSharedSky) {
    MakeSky({"width=320", "height=240", "fps=20", "star_x=150", "star_y=100", "seeing=0",
             "read_noise=0"});
    // The sky decides size and rate: the 1000 by 1000 at 10 asked for gives way to its 320 by 240
    // at 20.
    auto capture = Make(kSimulatedCameraId, 1000, 1000, 10);
    SeenFrames seen;
    capture->SetFrameSink(seen.Sink());
    std::string error;
    ASSERT_TRUE(capture->Start(&error)) << error;
    EXPECT_EQ(capture->Width(), 320);
    EXPECT_EQ(capture->Height(), 240);
    EXPECT_NEAR(capture->FrameRate(), 20, 0.01);
    // Ten frames give the engine frames to find the star in before it is queried.
    ASSERT_TRUE(WaitUntil([&] { return seen.count >= 10; }));
    float x = -1;
    float y = -1;
    float background = 0;
    float fwhm = 0;
    float intensity = 0;
    // With seeing and read noise at zero the star stays sharp, so it should be found within 3
    // pixels of where the sky put it.
    ASSERT_EQ(capture->Engine()->GetStar(&x, &y, &background, &fwhm, &intensity), starsift::S_OK);
    EXPECT_NEAR(x, 150, 3);
    EXPECT_NEAR(y, 100, 3);
    EXPECT_GT(intensity, 0);

    // At 20 frames per second one frame period is 1000 / 20 = 50 ms, the exposure the simulated
    // camera reports.
    const ControlRange exposure = capture->Exposure();
    EXPECT_TRUE(exposure.available);
    EXPECT_DOUBLE_EQ(exposure.value, 50);  // one frame period
    const ControlRange gain = capture->Gain();
    EXPECT_TRUE(gain.available);
    EXPECT_TRUE(capture->SetGain(4));
    EXPECT_DOUBLE_EQ(capture->Gain().value, 4);
    // A gain above the range is clamped to its maximum rather than refused.
    EXPECT_TRUE(capture->SetGain(1000));
    EXPECT_DOUBLE_EQ(capture->Gain().value, gain.maximum);
}

TEST_F(GstCaptureTest, TheSimulatedCameraNeedsASky) {
    // No MakeSky here, so the simulated camera has no sky to show and Start fails.
    auto capture = Make(kSimulatedCameraId, 640, 480);
    std::string error;
    EXPECT_FALSE(capture->Start(&error));
    EXPECT_NE(error.find("No video capture device was detected"), std::string::npos) << error;
    EXPECT_TRUE(Logged(log_, "No video device found"));
    EXPECT_EQ(capture->Engine(), nullptr);
}

TEST_F(GstCaptureTest, AnUnknownCameraIsAClearFailure) {
    // An unknown scheme, a GStreamer element that does not exist and an Alpaca address without
    // port or camera path each fail in Start with a message.
    for (const char* id : {"v4l9:/dev/nothing", "gst:no_such_element_anywhere", "alpaca://x"}) {
        SCOPED_TRACE(id);
        auto capture = Make(id, 640, 480);
        std::string error;
        EXPECT_FALSE(capture->Start(&error));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(capture->Health().running);
        // The reference cast throws std::bad_cast if the factory gave anything but a
        // GstVideoCapture, which fails the test.
        EXPECT_EQ(dynamic_cast<GstVideoCapture&>(*capture).LastResult(), kCaptureFailed);
    }
}

TEST_F(GstCaptureTest, AFaultInMidStreamStopsTheCaptureAndStartTriesAgain) {
    struct Case {
        const char* what;
        std::string id;
        const char* text;
    };
    // num-buffers=8 ends the stream after eight buffers; identity error-after=8 posts an element
    // error after eight, and its message names the element.
    const std::vector<Case> cases = {
        {"end of stream", "gst:videotestsrc is-live=true num-buffers=8", "end of stream"},
        {"an element error", TestSource("GRAY8", 160, 120, " ! identity error-after=8"),
         "identity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto capture = Make(c.id, 160, 120);
        SeenFrames seen;
        capture->SetFrameSink(seen.Sink());
        std::string error;
        ASSERT_TRUE(capture->Start(&error)) << error;
        // The fault stops the capture by itself; Stop is never called before this wait.
        ASSERT_TRUE(WaitUntil([&] { return !capture->Health().running; }));
        CaptureHealth health = capture->Health();
        EXPECT_EQ(health.faults, 1u);
        EXPECT_NE(health.lastError.find(c.text), std::string::npos) << health.lastError;
        const int before = seen.count;

        // Start is called again without Stop and must build a fresh pipeline that runs.
        ASSERT_TRUE(capture->Start(&error)) << error;
        EXPECT_TRUE(capture->Health().running);
        ASSERT_TRUE(WaitUntil([&] { return seen.count > before; }));
        // The frame count starts again with the new pipeline.
        ASSERT_TRUE(WaitUntil([&] { return !capture->Health().running; }));
        // Start does not reset the fault count, so the second fault makes it 2.
        EXPECT_EQ(capture->Health().faults, 2u);
        capture->Stop();
    }
}

TEST_F(GstCaptureTest, FiftyBuildsAndTeardownsLeaveNoThreadOrDescriptorBehind) {
    MakeSky({"width=160", "height=120", "fps=50"});
    auto simulated = Make(kSimulatedCameraId, 160, 120);
    auto testSource = Make(TestSource("NV12", 160, 120), 160, 120);
    std::atomic<int> frames{0};
    // Both captures feed one counter; each cycle waits for it to pass its value from before Start,
    // so a cycle ends only after a frame of its own.
    for (VideoCapture* capture : {simulated.get(), testSource.get()}) {
        capture->SetFrameSink([&](const VideoFrame&) { ++frames; });
    }
    // An ASSERT failing inside the lambda returns from the lambda only, so the loops go on with
    // the next cycle.
    auto cycle = [&](VideoCapture& capture) {
        const int before = frames;
        std::string error;
        ASSERT_TRUE(capture.Start(&error)) << error;
        ASSERT_TRUE(WaitUntil([&] { return frames > before; }));
        capture.Stop();
    };
    // GStreamer keeps a few threads and descriptors of its own once first used.
    for (int i = 0; i < 3; ++i) {
        cycle(*simulated);
        cycle(*testSource);
    }
    // The baseline is taken after three warm-up rounds, so GStreamer's own threads and descriptors
    // are already in it; the 25 rounds below make 50 builds and teardowns.
    const int fds = CountEntries("/proc/self/fd");
    const int threads = CountEntries("/proc/self/task");
    for (int i = 0; i < 25; ++i) {
        cycle(*simulated);
        cycle(*testSource);
    }
    // The pool of streaming threads lets idle ones go in its own time (later on a loaded
    // machine); a leak never comes back down.
    EXPECT_TRUE(WaitUntil([&] { return CountEntries("/proc/self/task") <= threads; }))
        << CountEntries("/proc/self/task") << " threads, " << threads << " before";
    EXPECT_TRUE(WaitUntil([&] { return CountEntries("/proc/self/fd") <= fds; }))
        << CountEntries("/proc/self/fd") << " descriptors, " << fds << " before";
    EXPECT_FALSE(simulated->Health().running);
}

}  // namespace
}  // namespace corvale

namespace corvale {
namespace {

TEST(V4l2ControlsTest, WithoutACameraTheControlsAreSilentlyUnavailable) {
    // /dev/null opens but answers no V4L2 control request, so it stands for a descriptor that is
    // not a camera, and -1 for none at all.
    const int notACamera = ::open("/dev/null", O_RDWR);
    ASSERT_GE(notACamera, 0);
    for (int fd : {-1, notACamera}) {
        EXPECT_FALSE(ReadV4l2Exposure(fd).available) << fd;
        EXPECT_FALSE(ReadV4l2Gain(fd).available) << fd;
        EXPECT_FALSE(SetV4l2Exposure(fd, 10)) << fd;
        EXPECT_FALSE(SetV4l2Gain(fd, 3)) << fd;
    }
    ::close(notACamera);
}

TEST(CameraListTest, WithoutOtherCamerasTheSimulatedOneIsTakenWithoutAsking) {
    test::InitCaptureGstreamer();
    CameraSources sources;
    // Only the simulated camera is left as a source, so it is the one device listed.
    sources.videoDevices = false;
    sources.network.discoverAlpaca = false;
    RecordingLog log;
    // The current name matches no device, so the choice falls on the single one there is.
    const CameraChoice choice = ChooseCamera(sources, "UnknownCamera", true, nullptr, &log);
    ASSERT_TRUE(choice.ok) << choice.message;
    EXPECT_EQ(choice.camera.id, kSimulatedCameraId);
    // The first logged line names the current camera, the chosen index 0 and one device.
    EXPECT_EQ(log.lines.front(), "current cam UnknownCamera goodcamindex 0 ndevices 1");

    // Without the simulated camera there is nothing to run on.
    sources.simulator = false;
    const CameraChoice none = ChooseCamera(sources, "UnknownCamera", false, nullptr, &log);
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.message, kNoCamerasMessage);
}

TEST(CameraListTest, TheSystemsCamerasComeBeforeTheSimulatedOne) {
    test::InitCaptureGstreamer();
    CameraSources sources;
    sources.network.discoverAlpaca = false;
    const CameraList list = ListCameras(sources);
    ASSERT_EQ(list.status, CameraListStatus::kOk);
    ASSERT_FALSE(list.cameras.empty());
    EXPECT_EQ(list.cameras.back().id, kSimulatedCameraId);
    EXPECT_EQ(list.cameras.back().name, kSimulatedCameraName);
    // Every entry but the last must be a V4L2 device under /dev and bind; on a machine without
    // cameras only the simulated one is listed and the loop does not run.
    for (std::size_t i = 0; i + 1 < list.cameras.size(); ++i) {
        EXPECT_EQ(list.cameras[i].id.rfind("v4l2:/dev/", 0), 0u) << list.cameras[i].id;
        EXPECT_TRUE(BindCamera(list.cameras[i]));
    }
}

}  // namespace
}  // namespace corvale
