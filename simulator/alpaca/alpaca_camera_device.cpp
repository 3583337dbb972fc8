/*
 * Serves the simulated camera's Alpaca members. Handle sends writes to Put and reads to Get, and
 * state is read and changed under stateLock_, while image reads go to ImageArray. StartExposure
 * stores a snapshot of the frame settings. An exposure counts as running until its start plus
 * duration on the observatory's process clock, then as ready. ImageArray renders the picture from
 * that snapshot outside stateLock_, one request at a time under renderLock_, and caches it in
 * image_ for later reads.
 */
#include "simulator/alpaca/alpaca_camera_device.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/c_format.h"
#include "simulator/alpaca/alpaca_params.h"

namespace corvale::sim {

namespace {

constexpr int kNotImplemented = 0x400;
constexpr int kInvalidValue = 0x401;
constexpr int kNotConnected = 0x407;
constexpr int kInvalidOperation = 0x40B;
constexpr int kActionNotImplemented = 0x40C;

constexpr int kCameraIdle = 0;
constexpr int kCameraExposing = 2;
constexpr int kSensorMonochrome = 0;
constexpr int kInterfaceVersion = 3;

AlpacaResponse NotImplemented(const std::string& member) {
    return AlpacaResponse::Error(kNotImplemented, member + " is not implemented by this camera");
}

AlpacaResponse NotConnected() {
    return AlpacaResponse::Error(kNotConnected, "Not connected");
}

// Members recognised as camera properties but answered with a not-implemented error once
// connected.
bool IsUnimplementedGet(const std::string& member) {
    static const char* const kMembers[] = {
        "bayeroffsetx", "bayeroffsety",        "ccdtemperature",
        "cooleron",     "coolerpower",         "fastreadout",
        "gains",        "heatsinktemperature", "ispulseguiding",
        "offset",       "offsetmax",           "offsetmin",
        "offsets",      "setccdtemperature",   "subexposureduration",
    };
    return std::find(std::begin(kMembers), std::end(kMembers), member) != std::end(kMembers);
}

// Readable members answered from state; a name in neither list is a bad request unless Get matched
// it earlier.
bool IsImplementedGet(const std::string& member) {
    static const char* const kMembers[] = {
        "binx",
        "biny",
        "camerastate",
        "cameraxsize",
        "cameraysize",
        "canabortexposure",
        "canasymmetricbin",
        "canfastreadout",
        "cangetcoolerpower",
        "canpulseguide",
        "cansetccdtemperature",
        "canstopexposure",
        "electronsperadu",
        "exposuremax",
        "exposuremin",
        "exposureresolution",
        "fullwellcapacity",
        "gain",
        "gainmax",
        "gainmin",
        "hasshutter",
        "imageready",
        "lastexposureduration",
        "lastexposurestarttime",
        "maxadu",
        "maxbinx",
        "maxbiny",
        "numx",
        "numy",
        "percentcompleted",
        "pixelsizex",
        "pixelsizey",
        "readoutmode",
        "readoutmodes",
        "sensorname",
        "sensortype",
        "startx",
        "starty",
    };
    return std::find(std::begin(kMembers), std::end(kMembers), member) != std::end(kMembers);
}

// Writable members refused with a not-implemented error when connected.
bool IsUnimplementedPut(const std::string& member) {
    static const char* const kMembers[] = {
        "pulseguide",          "cooleron",     "fastreadout", "setccdtemperature", "offset",
        "subexposureduration", "commandblind", "commandbool", "commandstring",
    };
    return std::find(std::begin(kMembers), std::end(kMembers), member) != std::end(kMembers);
}

std::string FitsTime(const CalendarTime& t) {
    // Formats as YYYY-MM-DDThh:mm:ss.sss with zero-padded fields.
    return FormatC("%04d-%02d-%02dT%02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour, t.minute,
                   t.second, t.millisecond);
}

AlpacaImage ToAlpacaImage(SimExposureImage&& picture) {
    AlpacaImage image;
    image.width = picture.width;
    image.height = picture.height;
    // The pixel buffer is moved, not copied, out of the rendered picture.
    image.pixels = std::move(picture.adu);
    return image;
}

}  // namespace

// The subframe size starts at the full sensor width and height.
AlpacaCameraDevice::AlpacaCameraDevice(SimObservatory& observatory, int deviceNumber)
    : observatory_(observatory),
      deviceNumber_(deviceNumber),
      numX_(observatory.Sensor().width),
      numY_(observatory.Sensor().height) {}

std::string AlpacaCameraDevice::UniqueId() const {
    return "6a3f1c52-corvale-simulated-camera-" + std::to_string(deviceNumber_);
}

// All exposure timing uses the observatory clock's ProcessClockMs.
std::int64_t AlpacaCameraDevice::NowMs() const {
    return observatory_.GetClock().ProcessClockMs();
}

// Running from startMs up to but excluding startMs + durationMs, and ready from then on; an
// aborted exposure is neither. With start 1000 and duration 500, 1499 is running and 1500 is
// ready.
bool AlpacaCameraDevice::Exposing(std::int64_t nowMs) const {
    return exposure_ && !exposure_->aborted &&
           nowMs < exposure_->settings.startMs + exposure_->settings.durationMs;
}

bool AlpacaCameraDevice::ImageReady(std::int64_t nowMs) const {
    return exposure_ && !exposure_->aborted &&
           nowMs >= exposure_->settings.startMs + exposure_->settings.durationMs;
}

AlpacaResponse AlpacaCameraDevice::Handle(const AlpacaRequest& request) {
    if (request.isPut) {
        return Put(request);
    }
    // Image reads skip stateLock_ here because ImageArray takes its own locks and must release
    // stateLock_ while rendering.
    if (request.member == "imagearray" || request.member == "imagearrayvariant") {
        return ImageArray();
    }
    // Every other read holds stateLock_ for the whole answer.
    std::lock_guard<std::mutex> guard(stateLock_);
    return Get(request.member);
}

AlpacaResponse AlpacaCameraDevice::Get(const std::string& member) {
    const SimSensor& sensor = observatory_.Sensor();
    // Identity members answer before the connection check, so they work while disconnected.
    if (member == "connected") {
        return AlpacaResponse::Value(connected_);
    }
    if (member == "name") {
        return AlpacaResponse::Value(DeviceName());
    }
    if (member == "description") {
        return AlpacaResponse::Value("Simulated monochrome guide camera on the Corvale sky");
    }
    if (member == "driverinfo") {
        return AlpacaResponse::Value("Corvale sky simulator");
    }
    if (member == "driverversion") {
        return AlpacaResponse::Value("1.0");
    }
    if (member == "interfaceversion") {
        return AlpacaResponse::Value(kInterfaceVersion);
    }
    if (member == "supportedactions") {
        return AlpacaResponse::Value(nlohmann::json::array());
    }
    // Order of refusals: an unknown name is a bad request, then a disconnected camera is an error,
    // then an unimplemented member is refused.
    const bool known = IsUnimplementedGet(member) || IsImplementedGet(member);
    if (!known) {
        return AlpacaResponse::BadRequest("Unknown camera member " + member);
    }
    if (!connected_) {
        return NotConnected();
    }
    if (IsUnimplementedGet(member)) {
        return NotImplemented(member);
    }
    // Read once, so percentcompleted judges running, ready and progress at the same instant.
    const std::int64_t now = NowMs();
    if (member == "binx") {
        return AlpacaResponse::Value(binX_);
    }
    if (member == "biny") {
        return AlpacaResponse::Value(binY_);
    }
    // Reports idle when no exposure runs, including while an image waits to be read.
    if (member == "camerastate") {
        return AlpacaResponse::Value(Exposing(now) ? kCameraExposing : kCameraIdle);
    }
    if (member == "cameraxsize") {
        return AlpacaResponse::Value(sensor.width);
    }
    if (member == "cameraysize") {
        return AlpacaResponse::Value(sensor.height);
    }
    if (member == "canabortexposure" || member == "canasymmetricbin" ||
        member == "canstopexposure") {
        return AlpacaResponse::Value(true);
    }
    if (member == "canfastreadout" || member == "cangetcoolerpower" || member == "canpulseguide" ||
        member == "cansetccdtemperature") {
        return AlpacaResponse::Value(false);
    }
    if (member == "electronsperadu") {
        // The reciprocal of the gain: gain 4 gives 0.25.
        return AlpacaResponse::Value(1.0 / gain_);
    }
    if (member == "exposuremin") {
        return AlpacaResponse::Value(kExposureMinSeconds);
    }
    if (member == "exposuremax") {
        return AlpacaResponse::Value(kExposureMaxSeconds);
    }
    if (member == "exposureresolution") {
        return AlpacaResponse::Value(0.001);
    }
    if (member == "fullwellcapacity") {
        // maxAdu divided by the gain: 65535 at gain 4 gives 16383.75.
        return AlpacaResponse::Value(static_cast<double>(sensor.maxAdu) / gain_);
    }
    if (member == "gain") {
        return AlpacaResponse::Value(gain_);
    }
    if (member == "gainmin") {
        return AlpacaResponse::Value(kGainMin);
    }
    if (member == "gainmax") {
        return AlpacaResponse::Value(kGainMax);
    }
    if (member == "hasshutter") {
        return AlpacaResponse::Value(true);
    }
    if (member == "imageready") {
        return AlpacaResponse::Value(ImageReady(now));
    }
    if (member == "lastexposureduration" || member == "lastexposurestarttime") {
        // The last exposure is reported even when it was aborted.
        if (!exposure_) {
            return AlpacaResponse::Error(kInvalidOperation, "No exposure has been taken yet");
        }
        if (member == "lastexposurestarttime") {
            return AlpacaResponse::Value(FitsTime(exposure_->startUtc));
        }
        // Converts the stored milliseconds back to seconds; after stopexposure this is the
        // shortened length.
        return AlpacaResponse::Value(static_cast<double>(exposure_->settings.durationMs) / 1000.0);
    }
    if (member == "maxadu") {
        return AlpacaResponse::Value(sensor.maxAdu);
    }
    if (member == "maxbinx" || member == "maxbiny") {
        return AlpacaResponse::Value(kMaxBin);
    }
    if (member == "numx") {
        return AlpacaResponse::Value(numX_);
    }
    if (member == "numy") {
        return AlpacaResponse::Value(numY_);
    }
    if (member == "percentcompleted") {
        if (Exposing(now)) {
            const auto& s = exposure_->settings;
            // A truncated integer percentage: 250 ms into a 1000 ms exposure gives 25, and 999 ms
            // gives 99.
            return AlpacaResponse::Value(static_cast<int>((now - s.startMs) * 100 /
                                                          std::max<std::int64_t>(1, s.durationMs)));
        }
        if (ImageReady(now)) {
            return AlpacaResponse::Value(100);
        }
        // With no exposure, or an aborted one, there is no progress to report.
        return AlpacaResponse::Error(kInvalidOperation, "No exposure is running or finished");
    }
    if (member == "pixelsizex" || member == "pixelsizey") {
        return AlpacaResponse::Value(observatory_.PixelSizeMicrometres());
    }
    if (member == "readoutmode") {
        return AlpacaResponse::Value(0);
    }
    if (member == "readoutmodes") {
        return AlpacaResponse::Value(nlohmann::json::array({"Normal"}));
    }
    if (member == "sensorname") {
        return AlpacaResponse::Value("Simulated monochrome sensor");
    }
    if (member == "sensortype") {
        return AlpacaResponse::Value(kSensorMonochrome);
    }
    if (member == "startx") {
        return AlpacaResponse::Value(startX_);
    }
    if (member == "starty") {
        return AlpacaResponse::Value(startY_);
    }
    return AlpacaResponse::BadRequest("Unknown camera member " + member);
}

// Each write that changes state takes stateLock_ itself; unknown names are bad requests, answered
// without a connection check.
AlpacaResponse AlpacaCameraDevice::Put(const AlpacaRequest& request) {
    const std::string& member = request.member;
    if (member == "connected") {
        // Connected is the only state change accepted while disconnected.
        const std::string* text = request.Find("Connected");
        // A missing or unparsable value both give the missing-parameter answer.
        const auto value = text ? ParseAlpacaBool(*text) : std::nullopt;
        if (!value) {
            return MissingAlpacaParameter("Connected");
        }
        std::lock_guard<std::mutex> guard(stateLock_);
        connected_ = *value;
        return AlpacaResponse::Done();
    }
    if (member == "binx") {
        return SetFrameValue(request, "BinX");
    }
    if (member == "biny") {
        return SetFrameValue(request, "BinY");
    }
    if (member == "startx") {
        return SetFrameValue(request, "StartX");
    }
    if (member == "starty") {
        return SetFrameValue(request, "StartY");
    }
    if (member == "numx") {
        return SetFrameValue(request, "NumX");
    }
    if (member == "numy") {
        return SetFrameValue(request, "NumY");
    }
    if (member == "gain") {
        return SetFrameValue(request, "Gain");
    }
    if (member == "readoutmode") {
        return SetFrameValue(request, "ReadoutMode");
    }
    if (member == "startexposure") {
        return StartExposure(request);
    }
    if (member == "abortexposure" || member == "stopexposure") {
        std::lock_guard<std::mutex> guard(stateLock_);
        if (!connected_) {
            return NotConnected();
        }
        const std::int64_t now = NowMs();
        // Outside a running exposure both members are accepted and change nothing. Stopping at
        // 1300 an exposure started at 1000 shortens it to 300 ms, which makes it ready at once.
        if (Exposing(now)) {
            if (member == "abortexposure") {
                // An aborted exposure is neither running nor ready, so imagearray refuses it.
                exposure_->aborted = true;
            } else {
                // What was collected so far becomes the image.
                exposure_->settings.durationMs = now - exposure_->settings.startMs;
            }
            image_.reset();
        }
        return AlpacaResponse::Done();
    }
    if (member == "action") {
        std::lock_guard<std::mutex> guard(stateLock_);
        // Actions are refused with their own error when connected.
        return connected_
                   ? AlpacaResponse::Error(kActionNotImplemented, "This camera supports no actions")
                   : NotConnected();
    }
    if (IsUnimplementedPut(member)) {
        std::lock_guard<std::mutex> guard(stateLock_);
        return connected_ ? NotImplemented(member) : NotConnected();
    }
    return AlpacaResponse::BadRequest("Camera member " + member + " cannot be written");
}

AlpacaResponse AlpacaCameraDevice::SetFrameValue(const AlpacaRequest& request, const char* key) {
    const std::string* text = request.Find(key);
    // Parsing happens before stateLock_ is taken; every frame value is a 32-bit integer.
    const auto value = text ? ParseAlpacaInt32(*text) : std::nullopt;
    if (!value) {
        return MissingAlpacaParameter(key);
    }
    const std::string name = key;
    std::lock_guard<std::mutex> guard(stateLock_);
    if (!connected_) {
        return NotConnected();
    }
    const int v = *value;
    // Builds the invalid-value message, such as "StartX -1 is invalid: the subframe starts at 0 or
    // later".
    auto invalid = [&](const std::string& range) {
        return AlpacaResponse::Error(kInvalidValue,
                                     FormatC("%s %d is invalid: %s", key, v, range.c_str()));
    };
    if (name == "BinX" || name == "BinY") {
        if (v < 1 || v > kMaxBin) {
            return invalid(FormatC("binning runs from 1 to %d", kMaxBin));
        }
        (name == "BinX" ? binX_ : binY_) = v;
    } else if (name == "StartX" || name == "StartY") {
        // Start and size are checked here only against their own lower bound; whether the subframe
        // fits the binned sensor is checked when an exposure starts.
        if (v < 0) {
            return invalid("the subframe starts at 0 or later");
        }
        (name == "StartX" ? startX_ : startY_) = v;
    } else if (name == "NumX" || name == "NumY") {
        if (v < 1) {
            return invalid("the subframe is at least one pixel");
        }
        (name == "NumX" ? numX_ : numY_) = v;
    } else if (name == "Gain") {
        if (v < kGainMin || v > kGainMax) {
            return invalid(FormatC("gain runs from %d to %d", kGainMin, kGainMax));
        }
        gain_ = v;
    } else if (v != 0) {
        return invalid("the only readout mode is 0");
    }
    return AlpacaResponse::Done();
}

AlpacaResponse AlpacaCameraDevice::StartExposure(const AlpacaRequest& request) {
    const std::string* durationText = request.Find("Duration");
    const std::string* lightText = request.Find("Light");
    // Both parameters are parsed before locking; when both are missing, Duration is reported.
    const auto duration = durationText ? ParseAlpacaDouble(*durationText) : std::nullopt;
    const auto light = lightText ? ParseAlpacaBool(*lightText) : std::nullopt;
    if (!duration) {
        return MissingAlpacaParameter("Duration");
    }
    if (!light) {
        return MissingAlpacaParameter("Light");
    }
    std::lock_guard<std::mutex> guard(stateLock_);
    if (!connected_) {
        return NotConnected();
    }
    const std::int64_t now = NowMs();
    // A finished or aborted exposure may be replaced by a new one; only a running one blocks.
    if (Exposing(now)) {
        return AlpacaResponse::Error(kInvalidOperation, "An exposure is already running");
    }
    // Dark and bias frames may be as short as 0 s.
    const double lowest = *light ? kExposureMinSeconds : 0.0;
    if (*duration < lowest || *duration > kExposureMaxSeconds) {
        return AlpacaResponse::Error(
            kInvalidValue,
            FormatC("Duration %g s is outside %g to %g s", *duration, lowest, kExposureMaxSeconds));
    }
    const SimSensor& sensor = observatory_.Sensor();
    // Integer division: a 1280-pixel-wide sensor at bin 3 gives 426 binned columns.
    const int widthBinned = sensor.width / binX_;
    const int heightBinned = sensor.height / binY_;
    // Sums in 64 bits so large start and size values cannot overflow int; start 100 with 600
    // columns needs 700 and fails on 640 binned columns.
    if (startX_ + static_cast<std::int64_t>(numX_) > widthBinned ||
        startY_ + static_cast<std::int64_t>(numY_) > heightBinned) {
        return AlpacaResponse::Error(
            kInvalidValue,
            FormatC("The subframe %d,%d size %d x %d does not fit the binned sensor of %d x %d",
                    startX_, startY_, numX_, numY_, widthBinned, heightBinned));
    }
    // The settings are copied, so writes after the start do not change this exposure.
    Exposure exposure;
    exposure.settings.startMs = now;
    // Rounded to whole milliseconds: 0.0104 s becomes 10 ms.
    exposure.settings.durationMs = std::llround(*duration * 1000.0);
    exposure.settings.light = *light;
    exposure.settings.binX = binX_;
    exposure.settings.binY = binY_;
    exposure.settings.startX = startX_;
    exposure.settings.startY = startY_;
    exposure.settings.numX = numX_;
    exposure.settings.numY = numY_;
    exposure.settings.gain = gain_;
    // The id lets ImageArray tell whether the exposure it rendered is still the current one.
    exposure.id = nextId_++;
    exposure.startUtc = observatory_.GetClock().UtcNow();
    exposure_ = exposure;
    // The cached picture of the previous exposure is dropped.
    image_.reset();
    return AlpacaResponse::Done();
}

AlpacaResponse AlpacaCameraDevice::ImageArray() {
    // Only one image request renders at a time, so a second request for the same exposure waits
    // and then finds the cached image.
    std::lock_guard<std::mutex> rendering(renderLock_);
    std::optional<Exposure> wanted;
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        AlpacaResponse refusal;
        refusal.imageMember = true;
        if (!connected_) {
            refusal.errorNumber = kNotConnected;
            refusal.errorMessage = "Not connected";
            return refusal;
        }
        if (!ImageReady(NowMs())) {
            refusal.errorNumber = kInvalidOperation;
            refusal.errorMessage = "No image is ready";
            return refusal;
        }
        if (image_) {
            return AlpacaResponse::Image(image_);
        }
        // A copy of the exposure is taken so rendering can proceed without stateLock_.
        wanted = exposure_;
    }
    // Rendering runs outside stateLock_, so property reads and abort requests are answered
    // meanwhile.
    auto image =
        std::make_shared<const AlpacaImage>(ToAlpacaImage(observatory_.Expose(wanted->settings)));
    std::lock_guard<std::mutex> guard(stateLock_);
    // The result is cached only if the same exposure is still current and not aborted; either way
    // this caller gets the image it asked for.
    if (exposure_ && exposure_->id == wanted->id && !exposure_->aborted) {
        image_ = image;
    }
    return AlpacaResponse::Image(std::move(image));
}

}  // namespace corvale::sim
