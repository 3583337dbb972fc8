/*
 * Runs the cameras that need no video framework as ThreadedCapture sources: the simulated sky,
 * exposed once per frame period in real time, and an Alpaca camera read through a frame grabber.
 * The provider lists the simulated camera before the setup's extra addresses and picks the source
 * by camera id.
 */
#include "corvale/session/in_process_cameras.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "corvale/mount/driver_address.h"
#include "corvale/mount/driver_factory.h"

namespace corvale {

namespace {

// How long one GrabFrame waits for grabbed Alpaca frames before it reports none.
constexpr int kAlpacaWaitMs = 200;

// "alpaca://host:port/camera/N" through the telescope address reader (same form).
std::optional<DriverAddress> ParseAlpacaCameraAddress(const std::string& id, std::string* error) {
    const std::string marker = "/camera/";
    const std::size_t at = id.find(marker);
    if (id.rfind("alpaca://", 0) != 0 || at == std::string::npos) {
        *error = "not an Alpaca camera address: " + id;
        return std::nullopt;
    }
    const std::string asTelescope =
        id.substr(0, at) + "/telescope/" + id.substr(at + marker.size());
    return ParseDriverAddress(asTelescope, error);
}

}  // namespace

// A frame rate of zero or less takes the simulator's configured camera rate.
SimSkyCapture::SimSkyCapture(sim::SimObservatory& sky, double framesPerSecond,
                             std::string documentsFolder)
    : ThreadedCapture(framesPerSecond > 0 ? framesPerSecond : sky.Options().camera.framesPerSecond,
                      std::move(documentsFolder)),
      sky_(sky) {}

bool SimSkyCapture::OpenSource(int& width, int& height, std::string*) {
    width = sky_.Sensor().width;
    height = sky_.Sensor().height;
    // Pacing starts at open, so the first frame comes one period after it.
    nextFrameNs_ = MonotonicNowNs();
    return true;
}

bool SimSkyCapture::GrabFrame(std::vector<std::uint8_t>& gray, std::int64_t& captureTimeNs) {
    // Example: at 10 frames per second the period is 100,000,000 ns, and each grab aims one period
    // after the previous target.
    const auto periodNs = static_cast<std::int64_t>(1e9 / framesPerSecond_);
    nextFrameNs_ += periodNs;
    const std::int64_t now = MonotonicNowNs();
    // Example in ms at a 100 ms period: target 1000 and now 1250 give 1000 < 1150, so the target
    // jumps to 1250 and the frame comes without sleeping.
    if (nextFrameNs_ < now - periodNs) {
        nextFrameNs_ = now;  // fell behind (a loaded machine): skip rather than burst
    }
    std::this_thread::sleep_for(
        std::chrono::nanoseconds(std::max<std::int64_t>(0, nextFrameNs_ - now)));
    // A stop request or SetDelivering(false) makes the grab report no frame once the sleep ends.
    if (Stopping() || !delivering_) {
        return false;
    }
    // The exposure covers the last frame period up to the simulated clock's now: at 10 fps, the
    // 100 ms ending now.
    const std::int64_t endMs = sky_.GetClock().ProcessClockMs();
    const auto periodMs = static_cast<std::int64_t>(1000.0 / framesPerSecond_);
    sim::SimExposureSettings settings;
    settings.startMs = endMs - periodMs;
    settings.durationMs = periodMs;
    settings.numX = sky_.Sensor().width;
    settings.numY = sky_.Sensor().height;
    const sim::SimExposureImage image = sky_.Expose(settings);
    gray.resize(image.adu.size());
    // ADU values outside 0..255 are clipped, not scaled, into 8-bit gray.
    for (std::size_t i = 0; i < image.adu.size(); ++i) {
        gray[i] = static_cast<std::uint8_t>(std::clamp(image.adu[i], 0, 255));
    }
    captureTimeNs = MonotonicNowNs();
    return true;
}

// Without a positive frame rate the camera runs at 10 frames per second.
AlpacaCameraCapture::AlpacaCameraCapture(std::string host, int port, int deviceNumber,
                                         double framesPerSecond, std::string documentsFolder)
    : ThreadedCapture(framesPerSecond > 0 ? framesPerSecond : 10, std::move(documentsFolder)),
      host_(std::move(host)),
      port_(port),
      deviceNumber_(deviceNumber) {}

bool AlpacaCameraCapture::OpenSource(int& width, int& height, std::string* error) {
    grabber_ =
        std::make_unique<AlpacaFrameGrabber>(host_, port_, deviceNumber_, 1.0 / framesPerSecond_,
                                             AlpacaTimeouts{}, ProcessAlpacaClientId());
    std::string why;
    if (!grabber_->Start(&why)) {
        if (error != nullptr) {
            *error =
                "the camera at " + host_ + ":" + std::to_string(port_) + " cannot be used: " + why;
        }
        // The failed grabber is dropped, so CloseSource finds nothing to stop.
        grabber_.reset();
        return false;
    }
    width = grabber_->Width();
    height = grabber_->Height();
    return true;
}

bool AlpacaCameraCapture::GrabFrame(std::vector<std::uint8_t>& gray, std::int64_t& captureTimeNs) {
    std::vector<AlpacaFrameGrabber::Frame> frames = grabber_->WaitAndTake(kAlpacaWaitMs);
    const std::string lastError = grabber_->LastError();
    // faultsSeen_ counts grabs that saw an error; only the 1st, 21st, 41st and so on report a
    // fault, so a lasting error does not repeat on every grab.
    if (!lastError.empty() && ++faultsSeen_ % 20 == 1) {
        Fault(lastError);
    }
    // Only the newest frame taken is used; a frame whose size differs from the buffer passed in is
    // dropped.
    if (frames.empty() || frames.back().gray.size() != gray.size()) {
        return false;
    }
    gray = std::move(frames.back().gray);
    captureTimeNs = MonotonicNowNs();
    return true;
}

void AlpacaCameraCapture::CloseSource() {
    if (grabber_) {
        grabber_->Stop();
        grabber_.reset();
    }
}

std::vector<CameraEntry> InProcessCaptureProvider::ListCameras() {
    std::vector<CameraEntry> cameras{CameraEntry{kSimCameraName, kSimCameraId}};
    cameras.insert(cameras.end(), extra_.begin(), extra_.end());
    return cameras;
}

std::unique_ptr<VideoCapture> InProcessCaptureProvider::MakeCapture(const CameraEntry& camera,
                                                                    const CaptureRequest& request,
                                                                    std::string* error) {
    std::string ignored;
    // A null error pointer writes into a local string, so the messages below need no checks.
    error = error != nullptr ? error : &ignored;
    if (camera.id == kSimCameraId) {
        if (request.observatory == nullptr) {
            *error = "the simulated sky is not running";
            return nullptr;
        }
        return std::make_unique<SimSkyCapture>(*request.observatory, request.framesPerSecond,
                                               request.documentsFolder);
    }
    const auto address = ParseAlpacaCameraAddress(camera.id, error);
    if (!address) {
        return nullptr;
    }
    return std::make_unique<AlpacaCameraCapture>(address->host, address->port,
                                                 address->deviceNumber, request.framesPerSecond,
                                                 request.documentsFolder);
}

}  // namespace corvale
