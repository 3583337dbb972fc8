#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvale/mount/alpaca_client.h"
#include "corvale/mount/alpaca_device_calls.h"
#include "corvale/mount/driver_status.h"

namespace httplib {
class Client;
}

namespace corvale {

// An image read from an Alpaca camera: `width` by `height` values in packed rows, top-down
// (pixels[y * width + x]), whatever order the device sent them in.
struct AlpacaCameraImage {
    int width = 0;
    int height = 0;
    std::vector<std::int32_t> pixels;
};

// The ImageBytes reply of ImageArray: the version 1 metadata (44 bytes, little-endian) and the
// values of the array [x, y] as the transmission element type says. A reply with an error number
// is a failure with the device's message. Only monochrome (rank 2) images are taken.
DriverReply<AlpacaCameraImage> DecodeImageBytes(std::string_view body);

// The JSON reply of ImageArray: {"Type":..,"Rank":2,"Value":[[column 0], ...]}.
DriverReply<AlpacaCameraImage> DecodeImageArrayJson(const nlohmann::json& body);

// An 8-bit gray frame (packed rows) of the image, `levelsPerGray` ADU to one gray level,
// clipped to 0..255: what the star analysis reads from a video camera. With 1 ADU per level, an
// exposure of one video frame's length on the simulated sky gives the video frame's levels.
std::vector<std::uint8_t> ToGray8(const AlpacaCameraImage& image, double levelsPerGray = 1);

// A camera served over the ASCOM Alpaca device API (alpaca://host:port/camera/N): the members a
// guider uses. ASCOM error numbers become failures with the device's message; nothing throws.
// The image is asked for as ImageBytes (application/imagebytes), JSON is taken as well.
class AlpacaCamera {
public:
    AlpacaCamera(std::string host, int port, int deviceNumber, AlpacaTimeouts timeouts,
                 std::uint32_t clientId);
    ~AlpacaCamera();
    AlpacaCamera(const AlpacaCamera&) = delete;
    AlpacaCamera& operator=(const AlpacaCamera&) = delete;

    DriverReply<bool> Connected();
    DriverStatus SetConnected(bool connected);
    DriverReply<std::string> Name();

    DriverReply<int> CameraXSize();
    DriverReply<int> CameraYSize();
    DriverReply<double> PixelSizeX();  // micrometres
    DriverReply<double> PixelSizeY();
    DriverReply<int> MaxAdu();
    DriverReply<int> SensorType();  // 0 monochrome
    DriverReply<int> MaxBinX();

    DriverStatus SetBinning(int binX, int binY);
    // The subframe in binned pixels.
    DriverStatus SetSubframe(int startX, int startY, int numX, int numY);

    DriverReply<int> Gain();
    DriverStatus SetGain(int gain);
    DriverReply<int> GainMin();
    DriverReply<int> GainMax();
    DriverReply<double> ExposureMin();  // seconds
    DriverReply<double> ExposureMax();

    DriverStatus StartExposure(double seconds, bool light);
    DriverStatus AbortExposure();
    DriverStatus StopExposure();
    DriverReply<bool> ImageReady();
    DriverReply<int> CameraState();  // 0 idle, 2 exposing, ...
    DriverReply<int> PercentCompleted();

    // The image of the last exposure.
    DriverReply<AlpacaCameraImage> ImageArray();

    AlpacaClient& Client() { return calls_.Client(); }

private:
    AlpacaDeviceCalls calls_;
    AlpacaTimeouts timeouts_;
    std::uint32_t clientId_;
    std::uint32_t imageTransactionId_ = 0;
    std::unique_ptr<httplib::Client> images_;  // its own connection: image replies are large
};

}  // namespace corvale
