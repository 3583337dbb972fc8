// Cameras behind a network protocol: the Alpaca camera of a served sky on loopback, listed and
// captured, and FITS images as an INDI camera sends them.

#include <gtest/gtest.h>

#include <fitsio.h>

#include <atomic>
#include <cstdlib>

#include "corvale/capture/camera_address.h"
#include "corvale/capture/camera_sources.h"
#include "corvale/capture/fits_gray.h"
#include "corvale/capture/video_capture_factory.h"
#include "platform/system_clock.h"
#include "simulator/alpaca/alpaca_camera_device.h"
#include "simulator/alpaca/alpaca_server.h"
#include "simulator/alpaca/alpaca_telescope_device.h"
#include "simulator/sim_observatory.h"
#include "tests/corvale/capture/capture_test_support.h"

namespace corvale {
namespace {

using corvale::test::WaitUntil;

// Serves a simulated sky over Alpaca on loopback: a telescope on the sky's mount and lock and a
// camera on the sky itself, both behind one server. Stop and Port need a successful Start first,
// since Start creates server_.
class ServedSky {
public:
    bool Start(std::string* error) {
        sim::SimObservatoryOptions options;
        for (const char* setting : {"width=160", "height=120", "fps=20"}) {
            // A bad setting returns false before anything is built.
            if (!sim::SetSimObservatoryOption(options, setting, error)) {
                return false;
            }
        }
        sky_ = std::make_unique<sim::SimObservatory>(clock_, options);
        telescope_ = std::make_unique<sim::AlpacaTelescopeDevice>(sky_->Mount(), sky_->SkyLock());
        camera_ = std::make_unique<sim::AlpacaCameraDevice>(*sky_);
        server_ = std::make_unique<sim::AlpacaServer>(
            std::vector<sim::AlpacaDevice*>{telescope_.get(), camera_.get()});
        sim::AlpacaServerOptions serverOptions;
        serverOptions.discoveryPort = -1;
        return server_->Start(serverOptions, error);
    }
    void Stop() { server_->Stop(); }
    int Port() const { return server_->Port(); }

private:
    // Members are destroyed in reverse order, so the server goes before the devices it serves and
    // the devices before the sky and clock they use.
    SystemClock clock_;
    std::unique_ptr<sim::SimObservatory> sky_;
    std::unique_ptr<sim::AlpacaTelescopeDevice> telescope_;
    std::unique_ptr<sim::AlpacaCameraDevice> camera_;
    std::unique_ptr<sim::AlpacaServer> server_;
};

TEST(NetworkCameraTest, TheCamerasAreListedInOrderAndTheAlpacaCameraStreams) {
    test::InitCaptureGstreamer();
    ServedSky sky;
    std::string error;
    ASSERT_TRUE(sky.Start(&error)) << error;

    CameraSources sources;
    sources.videoDevices = false;
    sources.network.discoverAlpaca = false;
    sources.network.alpacaServers = {"127.0.0.1:" + std::to_string(sky.Port())};
    const CameraList list = ListCameras(sources);
    ASSERT_EQ(list.status, CameraListStatus::kOk);
    // Simulated camera first, then the Alpaca camera at the listed address.
    ASSERT_EQ(list.cameras.size(), 2u);
    EXPECT_EQ(list.cameras[0].name, "Simulated camera");
    EXPECT_EQ(list.cameras[0].id, "sim:");
    const std::string id = "alpaca://127.0.0.1:" + std::to_string(sky.Port()) + "/camera/0";
    EXPECT_EQ(list.cameras[1].id, id);
    EXPECT_TRUE(BindCamera(list.cameras[1]));

    CaptureRequest request;
    request.camera = list.cameras[1];
    // The 640 by 480 asked for gives way to the served sky's 160 by 120.
    request.width = 640;
    request.height = 480;
    request.framesPerSecond = 20;
    auto capture = MakeVideoCapture(request);
    std::atomic<int> frames{0};
    std::atomic<int> width{0};
    capture->SetFrameSink([&](const VideoFrame& frame) {
        width = frame.width;
        ++frames;
    });
    ASSERT_TRUE(capture->Start(&error)) << error;
    EXPECT_EQ(capture->Width(), 160);
    EXPECT_EQ(capture->Height(), 120);
    ASSERT_TRUE(WaitUntil([&] { return frames >= 3; }));
    EXPECT_EQ(width, 160);
    const ControlRange gain = capture->Gain();
    ASSERT_TRUE(gain.available);
    EXPECT_TRUE(capture->SetGain(gain.maximum));
    EXPECT_DOUBLE_EQ(capture->Gain().value, gain.maximum);
    // At 20 frames per second one frame period is 1000 / 20 = 50 ms, the exposure reported.
    EXPECT_DOUBLE_EQ(capture->Exposure().value, 50);

    // The server goes away: the fault is counted and kept, nothing hangs.
    sky.Stop();
    // Waits on the fault count rather than the running flag; the error text must be kept as well.
    ASSERT_TRUE(WaitUntil([&] { return capture->Health().faults > 0; }));
    EXPECT_FALSE(capture->Health().lastError.empty());
    capture->Stop();
    // With the server gone, starting again fails.
    EXPECT_FALSE(capture->Start(&error));
}

TEST(NetworkCameraTest, WithoutAnySourceTheListIsEmpty) {
    CameraSources sources;
    sources.videoDevices = false;
    sources.simulator = false;
    sources.network.discoverAlpaca = false;
    // With every source off, not even the simulated camera is listed.
    EXPECT_TRUE(ListCameras(sources).cameras.empty());
}

TEST(NetworkCameraTest, CameraAddressesRoundTrip) {
    std::string error;
    const auto alpaca = ParseCameraAddress("alpaca://10.0.0.5:11111/camera/2", &error);
    ASSERT_TRUE(alpaca) << error;
    EXPECT_EQ(alpaca->kind, DriverKind::kAlpaca);
    EXPECT_EQ(alpaca->deviceNumber, 2);
    EXPECT_EQ(FormatCameraAddress(*alpaca), "alpaca://10.0.0.5:11111/camera/2");
    const auto indi = ParseCameraAddress("indi://localhost/CCD%20Simulator", &error);
    ASSERT_TRUE(indi) << error;
    EXPECT_EQ(indi->deviceName, "CCD Simulator");
    // An INDI address without a port gets 7624, and %20 in the device name decodes to a space.
    EXPECT_EQ(indi->port, 7624);
    // Rejected are an Alpaca telescope path, an Alpaca address without port, the simulated and
    // V4L2 ids, and an INDI address without a device name.
    for (const char* bad : {"alpaca://host:1/telescope/0", "alpaca://host/camera/0",
                            "sim:", "v4l2:/dev/video0", "indi://host"}) {
        EXPECT_FALSE(ParseCameraAddress(bad, &error)) << bad;
    }
}

// A FITS file in memory with the given image.
std::vector<char> FitsOf(int bitpix, int width, int height, const std::vector<double>& values) {
    // A FITS file is made of 2880-byte blocks, so the buffer starts at one block; cfitsio grows it
    // with realloc and writes the new pointer and size back into memory and size.
    std::size_t size = 2880;
    void* memory = std::malloc(size);
    fitsfile* file = nullptr;
    int status = 0;
    // cfitsio calls do nothing once status is nonzero, so the single check after closing covers
    // every step.
    fits_create_memfile(&file, &memory, &size, 2880, std::realloc, &status);
    long axes[2] = {width, height};
    fits_create_img(file, bitpix, 2, axes, &status);
    long first[2] = {1, 1};
    // fits_write_pix takes a non-const pointer, hence the copy of the values.
    std::vector<double> copy = values;
    fits_write_pix(file, TDOUBLE, first, static_cast<LONGLONG>(copy.size()), copy.data(), &status);
    fits_close_file(file, &status);
    EXPECT_EQ(status, 0);
    // The bytes are copied out before the buffer, which realloc may have moved, is freed.
    std::vector<char> bytes(static_cast<char*>(memory), static_cast<char*>(memory) + size);
    std::free(memory);
    return bytes;
}

TEST(NetworkCameraTest, FitsImagesBecomeGrayFrames) {
    GrayImage image;
    std::string error;
    // 16-bit data: 256 values per level, clipped; the first row stored stays row 0.
    const auto deep = FitsOf(USHORT_IMG, 3, 2, {0, 256, 65535, 512, 300, 1000});
    ASSERT_TRUE(DecodeFitsGray8(deep.data(), deep.size(), image, &error)) << error;
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.gray, (std::vector<std::uint8_t>{0, 1, 255, 2, 1, 3}));
    // 8-bit data: one level per value.
    const auto bytes = FitsOf(BYTE_IMG, 2, 1, {7, 200});
    ASSERT_TRUE(DecodeFitsGray8(bytes.data(), bytes.size(), image, &error)) << error;
    EXPECT_EQ(image.gray, (std::vector<std::uint8_t>{7, 200}));

    // Text that only starts like a FITS header must fail and leave a message.
    const std::string garbage = "SIMPLE  = nonsense";
    EXPECT_FALSE(DecodeFitsGray8(garbage.data(), garbage.size(), image, &error));
    EXPECT_FALSE(error.empty());
    // Null data of size 0 fails too.
    EXPECT_FALSE(DecodeFitsGray8(nullptr, 0, image, &error));
}

}  // namespace
}  // namespace corvale
