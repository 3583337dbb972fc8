// An INDI camera as a video camera: Debian's indiserver with its CCD simulator in a private
// network namespace, listed, captured frame after frame, and gone when the server stops.

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <memory>

#include "corvale/capture/camera_sources.h"
#include "corvale/capture/video_capture_factory.h"
#include "tests/corvale/capture/capture_test_support.h"
#include "tests/corvale/mount/indi_server_fixture.h"

// libindi 1.9.9 keeps its devices and their properties in a reference cycle, so they outlive
// the client that made them; under LeakSanitizer those blocks are libindi's, not ours. GLib's
// thread pool may leave the block of a streaming thread that ends as the process exits.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libindiclient.so\nleak:libglib-2.0.so\n";
}

namespace corvale::test {
namespace {

constexpr int kPort = 7624;
constexpr const char* kDevice = "CCD Simulator";

TEST(IndiCameraTest, TheSimulatorsCcdDeliversFramesOfItsSize) {
    if (::unshare(CLONE_NEWNET) != 0) {
        GTEST_SKIP() << "cannot create a private network namespace here (needs root or "
                        "CAP_SYS_ADMIN): "
                     << std::strerror(errno) << "; indiserver would listen on every interface";
    }
    std::string why;
    ASSERT_TRUE(BringLoopbackUp(&why)) << why;
    if (::access("/usr/bin/indiserver", X_OK) != 0 ||
        ::access("/usr/bin/indi_simulator_ccd", X_OK) != 0) {
        GTEST_SKIP() << "indiserver and indi_simulator_ccd (package indi-bin) are missing";
    }
    InitCaptureGstreamer();
    auto server = std::make_unique<IndiServer>();
    ASSERT_TRUE(server->Start("indi_simulator_ccd", kPort, &why)) << why;

    CameraSources sources;
    sources.videoDevices = false;
    sources.simulator = false;
    sources.network.discoverAlpaca = false;
    sources.network.indiServers = {"127.0.0.1:" + std::to_string(kPort)};
    sources.network.indiWaitMs = 5000;
    const CameraList list = ListCameras(sources);
    const std::string id = "indi://127.0.0.1:" + std::to_string(kPort) + "/" + kDevice;
    ASSERT_EQ(list.cameras.size(), 1u);
    EXPECT_EQ(list.cameras[0].id, id);
    EXPECT_EQ(list.cameras[0].name, std::string(kDevice) + " (INDI 127.0.0.1:7624)");

    CaptureRequest request;
    request.camera = list.cameras[0];
    request.framesPerSecond = 2;
    auto capture = MakeVideoCapture(request);
    std::atomic<int> frames{0};
    std::atomic<int> width{0};
    std::atomic<int> height{0};
    capture->SetFrameSink([&](const VideoFrame& frame) {
        width = frame.width;
        height = frame.height;
        ++frames;
    });
    ASSERT_TRUE(capture->Start(&why)) << why;
    EXPECT_GT(capture->Width(), 0);
    EXPECT_GT(capture->Height(), 0);
    ASSERT_TRUE(WaitUntil([&] { return frames >= 2; }, 90000)) << capture->Health().lastError;
    EXPECT_EQ(width, capture->Width());
    EXPECT_EQ(height, capture->Height());
    EXPECT_DOUBLE_EQ(capture->Exposure().value, 500);

    // The server goes: the capture stops with the reason, and a new start is a clear failure.
    server.reset();
    ASSERT_TRUE(WaitUntil([&] { return !capture->Health().running; }, 30000));
    EXPECT_GE(capture->Health().faults, 1u);
    EXPECT_NE(capture->Health().lastError.find("closed the connection"), std::string::npos)
        << capture->Health().lastError;
    EXPECT_FALSE(capture->Start(&why));
    capture->Stop();
}

}  // namespace
}  // namespace corvale::test
