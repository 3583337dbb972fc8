// camera/0 of the served observatory against the Alpaca rules, spoken to with a plain HTTP
// client and with Corvale's Alpaca camera client, in virtual time.

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "corvale/capture/alpaca_camera.h"
#include "corvale/capture/alpaca_frame_grabber.h"
#include "platform/system_clock.h"
#include "simulator/alpaca/alpaca_camera_device.h"
#include "simulator/alpaca/alpaca_image_encoding.h"
#include "simulator/alpaca/alpaca_server.h"
#include "simulator/alpaca/alpaca_telescope_device.h"
#include "simulator/alpaca/simscope_options.h"
#include "simulator/sim_observatory.h"
#include "tests/simulator/shared_clock.h"

namespace corvale::sim {
namespace {

using nlohmann::json;

// Reads the four bytes at offset as a little-endian unsigned number. The loop starts at the
// highest byte and shifts each lower one in beneath it, so the bytes 0x2A 0x00 0x00 0x00 give 42.
// The caller must leave at least four bytes after offset.
std::uint32_t U32At(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    }
    return value;
}

// Each test gets a 160 x 120 simulated sky with its star at (70.5, 50.25), a telescope and a
// camera served over HTTP, and an HTTP client for that server. Time moves only when a test
// advances clock_, so exposures finish exactly when the test says.
class AlpacaCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        SimObservatoryOptions options;
        std::string error;
        for (const char* setting : {"width=160", "height=120", "star_x=70.5", "star_y=50.25"}) {
            // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a
            // half-built fixture.
            ASSERT_TRUE(SetSimObservatoryOption(options, setting, &error)) << error;
        }
        sky_ = std::make_unique<SimObservatory>(clock_, options);
        // Both devices are built from the same SimObservatory. The server lists them in this
        // order, telescope first, which the management test checks.
        telescope_ = std::make_unique<AlpacaTelescopeDevice>(sky_->Mount(), sky_->SkyLock());
        camera_ = std::make_unique<AlpacaCameraDevice>(*sky_);
        server_ = std::make_unique<AlpacaServer>(
            std::vector<AlpacaDevice*>{telescope_.get(), camera_.get()});
        AlpacaServerOptions serverOptions;
        // The discovery test reads the port actually in use back through DiscoveryPort().
        serverOptions.discoveryPort = 0;
        ASSERT_TRUE(server_->Start(serverOptions, &error)) << error;
        http_ = std::make_unique<httplib::Client>("127.0.0.1", server_->Port());
        // A bounded read timeout turns a hung server into a failed request rather than a stuck
        // test.
        http_->set_read_timeout(std::chrono::milliseconds(3000));
    }

    // Fetches a camera member as JSON. When no reply arrives it records a failure and returns a
    // null json, so the caller's comparisons fail instead of the test aborting. A body that is not
    // JSON is parsed with exceptions turned off.
    json Get(const std::string& member) {
        auto result = http_->Get("/api/v1/camera/0/" + member);
        EXPECT_TRUE(result) << member;
        if (!result) {
            return {};
        }
        EXPECT_EQ(result->status, 200) << member << ": " << result->body;
        return json::parse(result->body, nullptr, false);
    }

    // Parameters travel as form-encoded fields in the body; the caller judges the status.
    httplib::Result Put(const std::string& member, const std::string& body) {
        return http_->Put("/api/v1/camera/0/" + member, body, "application/x-www-form-urlencoded");
    }

    // The ASCOM error number of a PUT that reached the device (HTTP 200).
    int PutError(const std::string& member, const std::string& body) {
        auto result = Put(member, body);
        EXPECT_TRUE(result && result->status == 200)
            << member << " " << body << ": " << (result ? result->body : "no reply");
        // -1 marks a PUT that never reached the device, so it cannot equal any expected error
        // code.
        return result && result->status == 200 ? json::parse(result->body)["ErrorNumber"].get<int>()
                                               : -1;
    }

    // An ASSERT inside a void helper only returns from the helper; the calling test carries on
    // even if connecting failed.
    void Connect() { ASSERT_EQ(PutError("connected", "Connected=true"), 0); }

    test::SharedManualClock clock_;
    std::unique_ptr<SimObservatory> sky_;
    std::unique_ptr<AlpacaTelescopeDevice> telescope_;
    std::unique_ptr<AlpacaCameraDevice> camera_;
    std::unique_ptr<AlpacaServer> server_;
    std::unique_ptr<httplib::Client> http_;
};

TEST_F(AlpacaCameraTest, CommonMembersAnswerBeforeTheConnectionTheOthersDoNot) {
    // Identity members answer with error 0 while disconnected; the camera-specific members below
    // do not.
    EXPECT_EQ(Get("connected")["Value"], false);
    EXPECT_EQ(Get("name")["Value"], "Corvale Simulated Camera");
    EXPECT_EQ(Get("interfaceversion")["Value"], 3);
    EXPECT_EQ(Get("supportedactions")["Value"], json::array());
    for (const char* member : {"description", "driverinfo", "driverversion"}) {
        const json reply = Get(member);
        EXPECT_EQ(reply["ErrorNumber"], 0) << member;
        EXPECT_TRUE(reply["Value"].is_string()) << member;
    }
    for (const char* member : {"cameraxsize", "imageready", "binx", "maxadu", "imagearray"}) {
        // 0x407 is the code every camera-specific member gives before Connected is set, whether it
        // is read or, like startexposure, written.
        EXPECT_EQ(Get(member)["ErrorNumber"], 0x407) << member;
    }
    EXPECT_EQ(PutError("startexposure", "Duration=1&Light=true"), 0x407);
    // No such member is a bad request, connected or not.
    EXPECT_EQ(http_->Get("/api/v1/camera/0/canfly")->status, 400);
    EXPECT_EQ(http_->Get("/api/v1/camera/0/ImageReady")->status, 400);
}

TEST_F(AlpacaCameraTest, MembersAGuiderReads) {
    Connect();
    // These values match the fixture's 160 x 120 sensor. numx and numy start at the full width and
    // height, with binning 1 and the origin at 0, 0.
    const std::pair<const char*, json> values[] = {
        {"cameraxsize", 160},
        {"cameraysize", 120},
        {"pixelsizex", 3.75},
        {"pixelsizey", 3.75},
        {"maxadu", 65535},
        {"sensortype", 0},
        {"binx", 1},
        {"biny", 1},
        {"maxbinx", 4},
        {"startx", 0},
        {"starty", 0},
        {"numx", 160},
        {"numy", 120},
        {"gain", 1},
        {"gainmin", 1},
        {"gainmax", 16},
        {"exposuremin", 0.001},
        {"exposuremax", 3600.0},
        {"canabortexposure", true},
        {"canstopexposure", true},
        {"canpulseguide", false},
        {"camerastate", 0},
        {"imageready", false},
        {"hasshutter", true},
        {"readoutmodes", json::array({"Normal"})},
    };
    for (const auto& [member, value] : values) {
        const json reply = Get(member);
        EXPECT_EQ(reply["ErrorNumber"], 0) << member;
        EXPECT_EQ(reply["Value"], value) << member;
    }
    // Members the simulator does not support answer with device error 0x400. A member of another
    // device type, such as slewtocoordinates, is not routed at all and gets HTTP 400.
    EXPECT_EQ(Get("ccdtemperature")["ErrorNumber"], 0x400);
    EXPECT_EQ(Get("ispulseguiding")["ErrorNumber"], 0x400);
    EXPECT_EQ(http_->Get("/api/v1/camera/0/slewtocoordinates")->status, 400);
}

TEST_F(AlpacaCameraTest, PutKeysAreCaseSensitiveAndValuesAreChecked) {
    Connect();
    // Mis-cased or unreadable parameters are missing ones: HTTP 400.
    const std::pair<const char*, const char*> badRequests[] = {
        {"startexposure", "duration=1&Light=true"},
        {"startexposure", "Duration=1&light=true"},
        {"startexposure", "Duration=x&Light=true"},
        {"startexposure", "Duration=1&Light=maybe"},
        {"binx", "binx=2"},
        {"numx", "NumX=1.5"},
        {"connected", "connected=true"},
        {"gain", ""},
    };
    // Each body fails parsing. A key in the wrong case, an empty body, or a value that does not
    // read as the expected type (x, maybe, or 1.5 for an integer) counts as a missing parameter,
    // so the server answers 400 without reaching the camera.
    for (const auto& [member, body] : badRequests) {
        auto result = Put(member, body);
        ASSERT_TRUE(result) << member;
        EXPECT_EQ(result->status, 400) << member << " " << body;
    }
    // Readable values out of range are ASCOM errors; a mis-cased transaction number is ignored.
    auto ok = Put("binx", "BinX=2&clienttransactionid=9&Extra=1");
    ASSERT_EQ(ok->status, 200);
    EXPECT_EQ(json::parse(ok->body)["ClientTransactionID"], 0);
    // Each value parses but breaks a limit read earlier. BinX 5 exceeds maxbinx 4, BinY 0 and NumX
    // 0 are below 1, and StartX is negative. Gain 17 exceeds gainmax 16, and only readout mode 0
    // exists. A light exposure must last at least exposuremin, and 4000 s exceeds exposuremax 3600
    // even for a dark frame.
    const std::pair<const char*, const char*> invalid[] = {
        {"binx", "BinX=5"},
        {"biny", "BinY=0"},
        {"numx", "NumX=0"},
        {"startx", "StartX=-1"},
        {"gain", "Gain=17"},
        {"readoutmode", "ReadoutMode=1"},
        {"startexposure", "Duration=-1&Light=true"},
        {"startexposure", "Duration=0&Light=true"},
        {"startexposure", "Duration=4000&Light=false"},
        // BinX is 2 now: 160 columns do not fit 80 binned ones.
        {"startexposure", "Duration=1&Light=true"},
    };
    for (const auto& [member, body] : invalid) {
        EXPECT_EQ(PutError(member, body), 0x401) << member << " " << body;
    }
    // With BinX 2 the sensor is 160 / 2 = 80 binned columns wide, so NumX 80 from StartX 0 is the
    // widest subframe that fits.
    EXPECT_EQ(PutError("numx", "NumX=80"), 0);
    EXPECT_EQ(PutError("pulseguide", "Direction=0&Duration=10"), 0x400);
    // An unknown action gets 0x40C, a different code from the 0x400 of the unsupported pulseguide.
    EXPECT_EQ(PutError("action", "Action=x&Parameters="), 0x40C);
    // Nothing taken yet.
    EXPECT_EQ(Get("imagearray")["ErrorNumber"], 0x40B);
    EXPECT_EQ(Get("lastexposureduration")["ErrorNumber"], 0x40B);
    // A bias frame may last 0 s.
    EXPECT_EQ(PutError("startexposure", "Duration=0&Light=false"), 0);
    // A zero-length exposure completes at once, so imageready is true without advancing the clock.
    EXPECT_EQ(Get("imageready")["Value"], true);
}

TEST_F(AlpacaCameraTest, ImageReadyIsFalseDuringAnExposureAndTrueAfter) {
    Connect();
    // clock_ counts milliseconds here. After 1000 of the 2000 ms, percentcompleted reads 50, and
    // the image appears only at the full 2000.
    ASSERT_EQ(PutError("startexposure", "Duration=2&Light=true"), 0);
    EXPECT_EQ(Get("imageready")["Value"], false);
    EXPECT_EQ(Get("camerastate")["Value"], 2);
    EXPECT_EQ(Get("percentcompleted")["Value"], 0);
    EXPECT_EQ(Get("imagearray")["ErrorNumber"], 0x40B);
    // A second startexposure while one is running is refused with 0x40B, the same code imagearray
    // gives while no image is ready.
    EXPECT_EQ(PutError("startexposure", "Duration=1&Light=true"), 0x40B);
    clock_.Advance(1000);
    EXPECT_EQ(Get("percentcompleted")["Value"], 50);
    EXPECT_EQ(Get("imageready")["Value"], false);
    clock_.Advance(1000);
    EXPECT_EQ(Get("imageready")["Value"], true);
    EXPECT_EQ(Get("camerastate")["Value"], 0);
    EXPECT_EQ(Get("percentcompleted")["Value"], 100);
    EXPECT_DOUBLE_EQ(Get("lastexposureduration")["Value"].get<double>(), 2.0);
    EXPECT_EQ(Get("lastexposurestarttime")["Value"], "2024-03-20T00:00:00.000");
    // The JSON image is indexed column first, so the outer array has the width of 160 and each
    // inner array the height of 120. Type 2 is the Int32 element type, and Rank 2 means a
    // two-dimensional array.
    const json image = Get("imagearray");
    EXPECT_EQ(image["Type"], 2);
    EXPECT_EQ(image["Rank"], 2);
    ASSERT_EQ(image["Value"].size(), 160u);  // columns
    EXPECT_EQ(image["Value"][0].size(), 120u);

    // Aborted: no image. Stopped: the image of the time it ran.
    ASSERT_EQ(PutError("startexposure", "Duration=1&Light=true"), 0);
    // An abort after 300 ms discards the frame, so the camera returns to idle state 0 with no
    // image ready.
    clock_.Advance(300);
    ASSERT_EQ(PutError("abortexposure", ""), 0);
    EXPECT_EQ(Get("imageready")["Value"], false);
    EXPECT_EQ(Get("camerastate")["Value"], 0);
    EXPECT_EQ(Get("imagearray")["ErrorNumber"], 0x40B);
    ASSERT_EQ(PutError("startexposure", "Duration=1&Light=true"), 0);
    clock_.Advance(250);
    // A stop after 250 ms keeps what was gathered, so lastexposureduration reports 0.25 s rather
    // than the requested 1 s.
    ASSERT_EQ(PutError("stopexposure", ""), 0);
    EXPECT_EQ(Get("imageready")["Value"], true);
    EXPECT_DOUBLE_EQ(Get("lastexposureduration")["Value"].get<double>(), 0.25);
    EXPECT_EQ(PutError("stopexposure", ""), 0);  // nothing running: no error
}

TEST_F(AlpacaCameraTest, ImageBytesRoundTrip) {
    Connect();
    // This 0.5 s exposure is still running at the first request below and complete after clock_
    // advances 500 ms.
    ASSERT_EQ(PutError("startexposure", "Duration=0.5&Light=true"), 0);
    // Asked while exposing: the error in ImageBytes form.
    auto refused = http_->Get("/api/v1/camera/0/imagearray?ClientTransactionID=41",
                              httplib::Headers{{"Accept", "application/imagebytes"}});
    ASSERT_TRUE(refused);
    // An error also comes back as application/imagebytes when that type is asked for. It is a
    // 44-byte header with the error number at offset 4, the echoed transaction id at 8 and the
    // offset of the message at 16; the message text runs to the end of the body.
    EXPECT_EQ(refused->get_header_value("Content-Type"), "application/imagebytes");
    ASSERT_GE(refused->body.size(), 44u);
    EXPECT_EQ(U32At(refused->body, 4), 0x40Bu);
    EXPECT_EQ(U32At(refused->body, 8), 41u);
    EXPECT_EQ(refused->body.substr(U32At(refused->body, 16)), "No image is ready");
    // DecodeImageBytes turns such an error reply into a failed DriverReply whose description
    // carries the message.
    const DriverReply<AlpacaCameraImage> decodedRefusal = DecodeImageBytes(refused->body);
    EXPECT_FALSE(decodedRefusal.Ok());
    EXPECT_NE(decodedRefusal.status.Description().find("No image is ready"), std::string::npos);

    clock_.Advance(500);
    auto bytes =
        http_->Get("/api/v1/camera/0/imagearray?ClientTransactionID=42",
                   httplib::Headers{{"Accept", "application/json, application/imagebytes"}});
    ASSERT_TRUE(bytes);
    // When both JSON and ImageBytes are accepted, the server chooses ImageBytes.
    ASSERT_EQ(bytes->get_header_value("Content-Type"), "application/imagebytes");
    const std::string& b = bytes->body;
    ASSERT_GE(b.size(), 44u);
    EXPECT_EQ(U32At(b, 0), 1u);    // metadata version
    EXPECT_EQ(U32At(b, 4), 0u);    // error number
    EXPECT_EQ(U32At(b, 8), 42u);   // client transaction
    EXPECT_EQ(U32At(b, 16), 44u);  // data start
    EXPECT_EQ(U32At(b, 20), 2u);   // image element type Int32
    EXPECT_EQ(U32At(b, 28), 2u);   // rank
    EXPECT_EQ(U32At(b, 32), 160u);
    EXPECT_EQ(U32At(b, 36), 120u);
    EXPECT_EQ(U32At(b, 40), 0u);
    const std::uint32_t transmitted = U32At(b, 24);  // Byte or UInt16: the values fit
    EXPECT_TRUE(transmitted == 6u || transmitted == 8u) << transmitted;
    // The payload size follows from the transmitted type: 44 header bytes plus 160 * 120 = 19200
    // pixels at 1 byte each for type 6 or 2 bytes each for type 8. That gives 19244 or 38444
    // bytes.
    EXPECT_EQ(b.size(), 44u + 160u * 120u * (transmitted == 6u ? 1u : 2u));

    const DriverReply<AlpacaCameraImage> fromBytes = DecodeImageBytes(b);
    ASSERT_TRUE(fromBytes.Ok()) << fromBytes.status.Description();
    // The same request without an Accept header gets JSON. Decoding either form must yield
    // identical pixels.
    auto jsonReply = http_->Get("/api/v1/camera/0/imagearray");
    ASSERT_TRUE(jsonReply);
    EXPECT_EQ(jsonReply->get_header_value("Content-Type"), "application/json");
    const DriverReply<AlpacaCameraImage> fromJson =
        DecodeImageArrayJson(json::parse(jsonReply->body));
    ASSERT_TRUE(fromJson.Ok()) << fromJson.status.Description();
    EXPECT_EQ(fromBytes.value.width, 160);
    EXPECT_EQ(fromBytes.value.height, 120);
    EXPECT_EQ(fromBytes.value.pixels, fromJson.value.pixels);
    // Packed rows: the star (at 70.5, 50.25) is the brightest thing in the picture.
    const auto& p = fromBytes.value.pixels;
    // max_element returns the first brightest pixel. In packed rows, its index divided by the
    // width 160 gives the row and the remainder gives the column, and both must lie within 1.5
    // pixels of the star.
    const auto brightest = std::max_element(p.begin(), p.end()) - p.begin();
    EXPECT_NEAR(brightest % 160, 70.5, 1.5);
    EXPECT_NEAR(brightest / 160, 50.25, 1.5);
}

TEST(ImageBytesDecodingTest, ElementTypesAndBrokenReplies) {
    // A 3 x 2 image in every transmission type, built by hand: values v(x, y) = 10 * x + y.
    AlpacaImage image{3, 2, {0, 10, 20, 1, 11, 21}};
    const std::string encoded = EncodeImageBytes(image, 5, 6);
    EXPECT_EQ(U32At(encoded, 24), 6u);  // small values go as bytes
    EXPECT_EQ(encoded.substr(44), std::string("\x00\x01\x0a\x0b\x14\x15", 6));
    const auto decoded = DecodeImageBytes(encoded);
    ASSERT_TRUE(decoded.Ok()) << decoded.status.Description();
    EXPECT_EQ(decoded.value.pixels, image.pixels);

    // -5 fits no unsigned type and 70000 exceeds UInt16's 65535, so only the Int32 type, 2, can
    // carry these values; the round trip must keep both.
    image.pixels = {-5, 70000, 3, 4, 5, 6};
    const auto wide = DecodeImageBytes(EncodeImageBytes(image, 0, 0));
    ASSERT_TRUE(wide.Ok());
    EXPECT_EQ(wide.value.pixels, image.pixels);
    EXPECT_EQ(U32At(EncodeImageBytes(image, 0, 0), 24), 2u);

    // Int16 with a negative value, as another device might send it.
    std::string int16 = encoded.substr(0, 44);
    // Byte 24 is the low byte of the transmitted-type field, so setting it to 1 relabels the
    // payload as Int16 and leaves the rest of the 44-byte header as it was. The 12 appended bytes
    // give two for each of the six pixels.
    int16[24] = 1;
    int16 += std::string("\xff\xff\x01\x00\x02\x00\x03\x00\x04\x00\x05\x00", 12);
    const auto signedValues = DecodeImageBytes(int16);
    ASSERT_TRUE(signedValues.Ok()) << signedValues.status.Description();
    EXPECT_EQ(signedValues.value.pixels, (std::vector<std::int32_t>{-1, 2, 4, 1, 3, 5}));

    // Each copy breaks one header field: the version at 0, the transmitted type at 24, the rank at
    // 28, and the data start at 16, which now points past the 50-byte reply. These copies, a
    // header cut off at 20 bytes and a payload one byte short must all be rejected.
    std::string badVersion = encoded;
    badVersion[0] = 2;
    std::string badType = encoded;
    badType[24] = 42;
    std::string badRank = encoded;
    badRank[28] = 3;
    std::string badStart = encoded;
    badStart[16] = 100;
    for (const std::string& broken : {encoded.substr(0, 20), encoded.substr(0, encoded.size() - 1),
                                      badVersion, badType, badRank, badStart}) {
        EXPECT_FALSE(DecodeImageBytes(broken).Ok());
    }
}

TEST_F(AlpacaCameraTest, CorvaleClientTakesABinnedSubframe) {
    // Corvale's own client goes through the same server, so its exposures also follow the
    // fixture's virtual clock.
    AlpacaCamera camera("127.0.0.1", server_->Port(), 0, AlpacaTimeouts{}, 7);
    ASSERT_TRUE(camera.SetConnected(true).Ok());
    EXPECT_EQ(camera.CameraXSize().value, 160);
    EXPECT_DOUBLE_EQ(camera.PixelSizeX().value, 3.75);
    EXPECT_EQ(camera.SensorType().value, 0);
    // Binning 2 turns the 160 x 120 sensor into 80 x 60 binned pixels. The 60 x 40 subframe
    // starting at binned (10, 5) ends at column 70 and row 45, inside those bounds.
    ASSERT_TRUE(camera.SetBinning(2, 2).Ok());
    ASSERT_TRUE(camera.SetSubframe(10, 5, 60, 40).Ok());
    // Gain 99 exceeds gainmax 16, so the setter fails while the binning and subframe already set
    // stay in force.
    EXPECT_FALSE(camera.SetGain(99).Ok());
    ASSERT_TRUE(camera.StartExposure(0.1, true).Ok());
    EXPECT_FALSE(camera.ImageReady().value);
    EXPECT_FALSE(camera.ImageArray().Ok());
    // 100 ms of virtual time completes the 0.1 s exposure.
    clock_.Advance(100);
    ASSERT_TRUE(camera.ImageReady().value);
    const DriverReply<AlpacaCameraImage> image = camera.ImageArray();
    ASSERT_TRUE(image.Ok()) << image.status.Description();
    EXPECT_EQ(image.value.width, 60);
    EXPECT_EQ(image.value.height, 40);
    // The star at (70.5, 50.25) lies in binned pixel (35 - 10, 25 - 5).
    const auto& p = image.value.pixels;
    const auto brightest = std::max_element(p.begin(), p.end()) - p.begin();
    EXPECT_NEAR(brightest % 60, 25, 1);
    EXPECT_NEAR(brightest / 60, 20, 1);
    // ToGray8 gives one byte per pixel. The check expects the brightest value to be clipped at 255
    // and kept as it is when it is smaller.
    const std::vector<std::uint8_t> gray = ToGray8(image.value);
    ASSERT_EQ(gray.size(), p.size());
    EXPECT_EQ(gray[brightest], std::min(255, p[brightest]));
}

TEST_F(AlpacaCameraTest, DiscoveryAndManagementListBothDevices) {
    // The management API lists both devices in the order given to AlpacaServer, each with its own
    // UniqueID.
    auto list = http_->Get("/management/v1/configureddevices");
    ASSERT_TRUE(list);
    const json devices = json::parse(list->body)["Value"];
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]["DeviceType"], "Telescope");
    EXPECT_EQ(devices[1]["DeviceType"], "Camera");
    EXPECT_EQ(devices[1]["DeviceNumber"], 0);
    EXPECT_NE(devices[0]["UniqueID"], devices[1]["UniqueID"]);

    // The discovery request is a UDP datagram sent straight to the loopback discovery port. The
    // reply is JSON naming the HTTP port.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(server_->DiscoveryPort()));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    const char request[] = "alpacadiscovery1";
    ::sendto(fd, request, std::strlen(request), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd waiting{fd, POLLIN, 0};
    // poll bounds the wait at 2 s, so a silent server fails the test instead of blocking in recv.
    ASSERT_EQ(::poll(&waiting, 1, 2000), 1);
    char buffer[256] = {};
    // Reading at most 255 bytes keeps the zeroed last byte as a terminator for json::parse.
    const ssize_t n = ::recv(fd, buffer, sizeof buffer - 1, 0);
    ::close(fd);
    ASSERT_GT(n, 0);
    EXPECT_EQ(json::parse(buffer)["AlpacaPort"], server_->Port());
}

TEST_F(AlpacaCameraTest, ServesOnLoopbackUnlessToldOtherwise) {
    // The fixture's server was started without a bind address, so loopback is the default.
    EXPECT_EQ(server_->BoundAddress(), "127.0.0.1");
    SimscopeOptions options;
    std::string error;
    // --summary takes no value, while --summary-window and --truth-log take the next argument.
    // Each --sim setting goes to the option it names, for example pixel_size to
    // pixelSizeMicrometres and fwhm to camera.fwhmArcsec.
    ASSERT_TRUE(ParseSimscopeArguments({"--truth-log", "t.csv", "--summary", "--summary-window",
                                        "60", "--sim", "pixel_size=4.5", "--sim", "fwhm=2"},
                                       options, &error))
        << error;
    EXPECT_EQ(options.server.bindAddress, "127.0.0.1");
    EXPECT_EQ(options.truthLog, "t.csv");
    EXPECT_TRUE(options.summary);
    EXPECT_DOUBLE_EQ(options.summaryWindowSeconds, 60);
    EXPECT_DOUBLE_EQ(options.pixelSizeMicrometres, 4.5);
    EXPECT_DOUBLE_EQ(options.camera.fwhmArcsec, 2);
    // Each of these is rejected: a zero summary window, --truth-log with nothing after it, and a
    // --sim setting that is not name=value.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--summary-window", "0"}, {"--truth-log"}, {"--sim", "x"}}) {
        SimscopeOptions o;
        EXPECT_FALSE(ParseSimscopeArguments(bad, o, &error)) << bad[0];
    }
}

// In real time: frames of 50 ms, one after the other, as a video camera delivers them.
TEST(AlpacaFrameGrabberTest, DeliversGrayFramesOfTheServedSky) {
    SystemClock clock;
    SimObservatoryOptions options;
    std::string error;
    for (const char* setting : {"width=96", "height=64", "star_x=40", "star_y=30", "seeing=0"}) {
        ASSERT_TRUE(SetSimObservatoryOption(options, setting, &error)) << error;
    }
    SimObservatory sky(clock, options);
    AlpacaCameraDevice device(sky);
    // Only the camera is served here, so it is device 0 and the only device.
    AlpacaServer server({&device});
    AlpacaServerOptions serverOptions;
    serverOptions.discoveryPort = -1;
    ASSERT_TRUE(server.Start(serverOptions, &error)) << error;

    AlpacaFrameGrabber grabber("127.0.0.1", server.Port(), 0, 0.05);
    ASSERT_TRUE(grabber.Start(&error)) << error;
    EXPECT_EQ(grabber.Width(), 96);
    EXPECT_EQ(grabber.Height(), 64);
    std::vector<AlpacaFrameGrabber::Frame> frames;
    // The loop makes up to 100 waits of at most 2 s each and stops once three frames are in. Each
    // WaitAndTake may hand over several frames or none.
    for (int i = 0; i < 100 && frames.size() < 3; ++i) {
        for (auto& frame : grabber.WaitAndTake(2000)) {
            frames.push_back(std::move(frame));
        }
    }
    grabber.Stop();
    EXPECT_TRUE(grabber.LastError().empty()) << grabber.LastError();
    ASSERT_GE(frames.size(), 3u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const AlpacaFrameGrabber::Frame& frame = frames[i];
        // Each frame's index must equal its position in frames plus the grabber's Dropped() count.
        EXPECT_EQ(frame.index, i + grabber.Dropped());
        ASSERT_EQ(frame.gray.size(), 96u * 64u);
        const auto brightest =
            std::max_element(frame.gray.begin(), frame.gray.end()) - frame.gray.begin();
        // In every 96-wide frame, the star at (40, 30) must be the brightest gray pixel to within
        // 2 pixels.
        EXPECT_NEAR(brightest % 96, 40, 2);
        EXPECT_NEAR(brightest / 96, 30, 2);
    }

    // Nobody serving: Start says why.
    const int port = server.Port();
    // After Stop nothing serves the old port, so the new grabber cannot reach a camera and Start
    // must fail with a message.
    server.Stop();
    AlpacaFrameGrabber orphan("127.0.0.1", port, 0, 0.05, AlpacaTimeouts{200, 200});
    EXPECT_FALSE(orphan.Start(&error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace corvale::sim
