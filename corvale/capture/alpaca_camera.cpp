/*
 * Turns an Alpaca camera's image reply into an AlpacaCameraImage of 32-bit values packed in rows,
 * and wraps the camera's Alpaca members as AlpacaCamera. The reply comes either as binary
 * ImageBytes or as a JSON array. Scalar members and commands go through calls_. ImageArray instead
 * uses its own httplib client, which has a longer read timeout, and picks the decoder from the
 * reply's Content-Type. ToGray8 then scales the decoded values into 8-bit gray. ImageArray turns
 * every transport error, HTTP error, malformed body or exception into a failed reply.
 */
#include "corvale/capture/alpaca_camera.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "corvale/mount/alpaca_telescope.h"
#include "corvale/mount/ascom_errors.h"
#include "platform/c_format.h"

namespace corvale {

namespace {

// Fixed size of the version 1 metadata header; the pixel data may not start before this offset.
constexpr std::size_t kMetadataBytes = 44;
// Rank checked in both the metadata and the JSON reply. Only a two-dimensional array is decoded.
constexpr int kRankMonochrome = 2;
// Images are large; a reply may take longer than a member's.
constexpr int kImageReadFactor = 4;

// Transmission element type codes as read from metadata offset 24. ElementBytes and ReadElement
// switch on them, and kUnknown maps to size 0, so it is refused.
enum ElementType {
    kUnknown = 0,
    kInt16 = 1,
    kInt32 = 2,
    kDouble = 3,
    kSingle = 4,
    kUInt64 = 5,
    kByte = 6,
    kInt64 = 7,
    kUInt16 = 8,
    kUInt32 = 9,
};

// Assembles four bytes as little-endian. The loop starts at offset+3, so that byte ends up in the
// top 8 bits after four shifts: bytes 01 00 00 00 give 1. The caller must have offset+4 bytes;
// DecodeImageBytes checks for 44 before any read.
std::uint32_t ReadU32(std::string_view data, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value =
            (value << 8) | static_cast<unsigned char>(data[offset + static_cast<std::size_t>(i)]);
    }
    return value;
}

// Same bits read as signed, so a field of FF FF FF FF reads as -1.
std::int32_t ReadI32(std::string_view data, std::size_t offset) {
    return static_cast<std::int32_t>(ReadU32(data, offset));
}

// Bytes per element for a type code, or 0 for any code not listed. DecodeImageBytes uses the 0 to
// refuse unknown types.
std::size_t ElementBytes(int type) {
    switch (type) {
        case kByte:
            return 1;
        case kInt16:
        case kUInt16:
            return 2;
        case kInt32:
        case kUInt32:
        case kSingle:
            return 4;
        case kDouble:
        case kInt64:
        case kUInt64:
            return 8;
        default:
            return 0;
    }
}

// Rounds to the nearest integer, then saturates at the int32 limits. NaN and infinities give 0.
// For example, 3.5 gives 4 and 3e9 gives 2147483647.
std::int32_t ClampToInt32(double value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    return static_cast<std::int32_t>(
        std::clamp(std::round(value), static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                   static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

// One little-endian element as a 32-bit value (wider values clipped).
std::int32_t ReadElement(const unsigned char* p, int type) {
    // Gathers up to 8 bytes little-endian, as in ReadU32: the last byte is read first.
    std::uint64_t bits = 0;
    const std::size_t size = ElementBytes(type);
    // Counts down from size-1 to 0. Putting the post-decrement in the condition stops the unsigned
    // index before it wraps.
    for (std::size_t i = size; i-- > 0;) {
        bits = (bits << 8) | p[i];
    }
    switch (type) {
        // Unsigned values of at most 16 bits fit in int32 unchanged.
        case kByte:
        case kUInt16:
            return static_cast<std::int32_t>(bits);
        // Narrowing to int16 first restores the sign: 0xFFFF gives -1.
        case kInt16:
            return static_cast<std::int16_t>(bits);
        case kInt32:
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
        // UInt32 values above INT32_MAX saturate instead of turning negative; 0xFFFFFFFF gives
        // 2147483647.
        case kUInt32:
            return static_cast<std::int32_t>(std::min<std::uint64_t>(
                bits, static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())));
        // 64-bit integers pass through double before ClampToInt32, so values beyond the int32
        // range saturate.
        case kInt64:
            return ClampToInt32(static_cast<double>(static_cast<std::int64_t>(bits)));
        case kUInt64:
            return ClampToInt32(static_cast<double>(bits));
        case kSingle: {
            float f = 0;
            const auto word = static_cast<std::uint32_t>(bits);
            // memcpy reinterprets the low 32 bits as a float without breaking aliasing rules.
            std::memcpy(&f, &word, sizeof f);
            return ClampToInt32(f);
        }
        case kDouble: {
            double d = 0;
            std::memcpy(&d, &bits, sizeof d);
            return ClampToInt32(d);
        }
        default:
            return 0;
    }
}

// Every reason passed here completes the phrase "The Alpaca image ...".
DriverReply<AlpacaCameraImage> Refused(const std::string& why) {
    return DriverReply<AlpacaCameraImage>::Failure("The Alpaca image " + why);
}

}  // namespace

// Checks run in order: length, version, data offset, error number, rank, element type, dimensions,
// data size. The first problem found is returned, and the pixel buffer is allocated only after all
// checks pass.
DriverReply<AlpacaCameraImage> DecodeImageBytes(std::string_view body) {
    if (body.size() < kMetadataBytes) {
        return Refused("reply is shorter than its metadata");
    }
    const std::int32_t version = ReadI32(body, 0);
    if (version != 1) {
        return Refused(FormatC("metadata version %d is unknown", version));
    }
    // The error number is read before the image fields because an error reply carries message
    // text, not pixels, in its data section.
    const std::int32_t error = ReadI32(body, 4);
    const std::int32_t dataStart = ReadI32(body, 16);
    // The data offset must lie in [44, body.size()]. A negative offset fails the first test.
    if (dataStart < static_cast<std::int32_t>(kMetadataBytes) ||
        static_cast<std::size_t>(dataStart) > body.size()) {
        return Refused(FormatC("data start %d lies outside the reply", dataStart));
    }
    const std::string_view data = body.substr(static_cast<std::size_t>(dataStart));
    // A nonzero error becomes a failure built from the number and the device's message, taken from
    // the data section.
    if (error != 0) {
        return DriverReply<AlpacaCameraImage>::Failure(
            DescribeAscomError(error, std::string(data)));
    }
    const std::int32_t type = ReadI32(body, 24);
    const std::int32_t rank = ReadI32(body, 28);
    const std::int32_t width = ReadI32(body, 32);
    const std::int32_t height = ReadI32(body, 36);
    if (rank != kRankMonochrome) {
        return Refused(FormatC("has rank %d; only monochrome images (rank 2) are taken", rank));
    }
    const std::size_t size = ElementBytes(type);
    if (size == 0) {
        return Refused(FormatC("element type %d is unknown", type));
    }
    if (width <= 0 || height <= 0) {
        return Refused(FormatC("size %d x %d is empty", width, height));
    }
    // Widening to 64 bits before multiplying keeps, for example, 50000 x 50000 x 8 bytes from
    // overflowing int32.
    const auto w = static_cast<std::uint64_t>(width);
    const auto h = static_cast<std::uint64_t>(height);
    // The data section must hold exactly width*height elements. A 640x480 Int16 image needs 614400
    // bytes; any extra or missing byte is refused.
    if (w * h * size != data.size()) {
        return Refused(FormatC("data of %zu bytes do not match %d x %d values of %zu bytes",
                               data.size(), width, height, size));
    }
    AlpacaCameraImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(w * h));
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    // Data is read in sequence with y varying fastest within each x, so column by column, and each
    // value lands at y*w+x. Data a,b,c,d of a 2x2 image gives pixels a,c,b,d.
    for (std::size_t x = 0; x < w; ++x) {
        for (std::size_t y = 0; y < h; ++y) {
            image.pixels[y * w + x] = ReadElement(p, type);
            p += size;
        }
    }
    return DriverReply<AlpacaCameraImage>::Of(std::move(image));
}

DriverReply<AlpacaCameraImage> DecodeImageArrayJson(const nlohmann::json& body) {
    // Checked first, so an ASCOM error reply is never decoded as an image.
    const DriverStatus status = CheckAlpacaError(body, "GET imagearray");
    if (!status.Ok()) {
        return DriverReply<AlpacaCameraImage>::Failure(status);
    }
    const auto rank = body.find("Rank");
    // A missing Rank is accepted; a present one must be the integer 2.
    if (rank != body.end() && (!rank->is_number_integer() || rank->get<int>() != kRankMonochrome)) {
        return Refused("is not a monochrome image (rank 2)");
    }
    const auto value = body.find("Value");
    // Requires a non-empty outer array whose first element is a non-empty array. That first column
    // fixes the height for all the others.
    if (value == body.end() || !value->is_array() || value->empty() || !(*value)[0].is_array() ||
        (*value)[0].empty()) {
        return Refused("reply has no array of columns");
    }
    AlpacaCameraImage image;
    // The outer array's length is the width, and each inner array is one column of height values,
    // matching the column order of the binary form.
    image.width = static_cast<int>(value->size());
    image.height = static_cast<int>((*value)[0].size());
    const auto w = static_cast<std::size_t>(image.width);
    const auto h = static_cast<std::size_t>(image.height);
    image.pixels.resize(w * h);
    for (std::size_t x = 0; x < w; ++x) {
        const nlohmann::json& column = (*value)[x];
        // Each column must match the first column's length. A ragged array fails at the first
        // column that does not, and the partly filled image is dropped.
        if (!column.is_array() || column.size() != h) {
            return Refused(FormatC("column %zu is not %zu values long", x, h));
        }
        for (std::size_t y = 0; y < h; ++y) {
            if (!column[y].is_number()) {
                return Refused(FormatC("value at %zu,%zu is not a number", x, y));
            }
            // Each number is read as a double, then rounded and saturated, so 12.6 becomes 13.
            image.pixels[y * w + x] = ClampToInt32(column[y].get<double>());
        }
    }
    return DriverReply<AlpacaCameraImage>::Of(std::move(image));
}

// Each value is divided by levelsPerGray, rounded and clamped to 0..255. A zero or negative
// levelsPerGray counts as 1. With 16 levels per gray, 1000 gives round(62.5) = 63; negative values
// give 0.
std::vector<std::uint8_t> ToGray8(const AlpacaCameraImage& image, double levelsPerGray) {
    const double scale = levelsPerGray > 0 ? 1.0 / levelsPerGray : 1.0;
    std::vector<std::uint8_t> gray(image.pixels.size());
    for (std::size_t i = 0; i < gray.size(); ++i) {
        const double value = std::round(static_cast<double>(image.pixels[i]) * scale);
        gray[i] = static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
    }
    return gray;
}

AlpacaCamera::AlpacaCamera(std::string host, int port, int deviceNumber, AlpacaTimeouts timeouts,
                           std::uint32_t clientId)
    : calls_(host, port, "camera", deviceNumber, timeouts, clientId),
      timeouts_(timeouts),
      clientId_(clientId) {
    images_ = std::make_unique<httplib::Client>(host, port);
    images_->set_keep_alive(true);
    images_->set_tcp_nodelay(true);
    // Only the read timeout is stretched, by kImageReadFactor. Connect and write keep the member
    // timeouts.
    images_->set_connection_timeout(std::chrono::milliseconds(timeouts.connectMs));
    images_->set_read_timeout(std::chrono::milliseconds(timeouts.readMs * kImageReadFactor));
    images_->set_write_timeout(std::chrono::milliseconds(timeouts.readMs));
}

// Defined here, where httplib::Client is complete, because the header only forward-declares it for
// the unique_ptr.
AlpacaCamera::~AlpacaCamera() = default;

DriverReply<bool> AlpacaCamera::Connected() {
    return calls_.BoolValue("connected");
}

DriverStatus AlpacaCamera::SetConnected(bool connected) {
    // Alpaca form parameters are text, so booleans are sent as "true" or "false".
    return calls_.Command("connected", {{"Connected", connected ? "true" : "false"}});
}

DriverReply<std::string> AlpacaCamera::Name() {
    auto value = calls_.Value("name");
    if (!value.Ok()) {
        return DriverReply<std::string>::Failure(value.status);
    }
    // name must be a JSON string; any other JSON type is a failure, not a conversion.
    if (!value.value.is_string()) {
        return DriverReply<std::string>::Failure("The Alpaca value of name is not a text");
    }
    return DriverReply<std::string>::Of(value.value.get<std::string>());
}

DriverReply<int> AlpacaCamera::CameraXSize() {
    return calls_.IntValue("cameraxsize");
}
DriverReply<int> AlpacaCamera::CameraYSize() {
    return calls_.IntValue("cameraysize");
}
DriverReply<double> AlpacaCamera::PixelSizeX() {
    return calls_.NumberValue("pixelsizex");
}
DriverReply<double> AlpacaCamera::PixelSizeY() {
    return calls_.NumberValue("pixelsizey");
}
DriverReply<int> AlpacaCamera::MaxAdu() {
    return calls_.IntValue("maxadu");
}
DriverReply<int> AlpacaCamera::SensorType() {
    return calls_.IntValue("sensortype");
}
DriverReply<int> AlpacaCamera::MaxBinX() {
    return calls_.IntValue("maxbinx");
}

DriverStatus AlpacaCamera::SetBinning(int binX, int binY) {
    // BinY is sent only after BinX succeeds; a BinX failure is returned as it is.
    DriverStatus status = calls_.Command("binx", {{"BinX", std::to_string(binX)}});
    return status.Ok() ? calls_.Command("biny", {{"BinY", std::to_string(binY)}}) : status;
}

DriverStatus AlpacaCamera::SetSubframe(int startX, int startY, int numX, int numY) {
    // Sent in the order StartX, StartY, NumX, NumY. The first failure stops the rest, so the
    // device can be left with only some of the four changed.
    const std::pair<const char*, int> steps[] = {
        {"StartX", startX}, {"StartY", startY}, {"NumX", numX}, {"NumY", numY}};
    for (const auto& [key, value] : steps) {
        // The member path is the lower-cased parameter name, so "StartX" goes to member startx
        // while the parameter keeps its capitals.
        std::string member = key;
        std::transform(member.begin(), member.end(), member.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const DriverStatus status = calls_.Command(member.c_str(), {{key, std::to_string(value)}});
        if (!status.Ok()) {
            return status;
        }
    }
    return DriverStatus::Success();
}

DriverReply<int> AlpacaCamera::Gain() {
    return calls_.IntValue("gain");
}
DriverStatus AlpacaCamera::SetGain(int gain) {
    return calls_.Command("gain", {{"Gain", std::to_string(gain)}});
}
DriverReply<int> AlpacaCamera::GainMin() {
    return calls_.IntValue("gainmin");
}
DriverReply<int> AlpacaCamera::GainMax() {
    return calls_.IntValue("gainmax");
}
DriverReply<double> AlpacaCamera::ExposureMin() {
    return calls_.NumberValue("exposuremin");
}
DriverReply<double> AlpacaCamera::ExposureMax() {
    return calls_.NumberValue("exposuremax");
}

DriverStatus AlpacaCamera::StartExposure(double seconds, bool light) {
    // Duration is written by FormatAlpacaNumber; Light is sent as the text true or false.
    return calls_.Command("startexposure", {{"Duration", FormatAlpacaNumber(seconds)},
                                            {"Light", light ? "true" : "false"}});
}
DriverStatus AlpacaCamera::AbortExposure() {
    return calls_.Command("abortexposure", {});
}
DriverStatus AlpacaCamera::StopExposure() {
    return calls_.Command("stopexposure", {});
}

DriverReply<bool> AlpacaCamera::ImageReady() {
    return calls_.BoolValue("imageready");
}

DriverReply<int> AlpacaCamera::CameraState() {
    return calls_.IntValue("camerastate");
}
DriverReply<int> AlpacaCamera::PercentCompleted() {
    return calls_.IntValue("percentcompleted");
}

DriverReply<AlpacaCameraImage> AlpacaCamera::ImageArray() {
    // Built from calls_.Base(), so the image request addresses the same device as the other
    // members.
    const std::string path = calls_.Base() + "imagearray";
    const std::string where =
        FormatC("%s:%d", calls_.Client().Host().c_str(), calls_.Client().Port());
    try {
        // Image requests keep their own transaction counter; the first request sends 1.
        ++imageTransactionId_;
        const std::string target = FormatC("%s?ClientID=%u&ClientTransactionID=%u", path.c_str(),
                                           clientId_, imageTransactionId_);
        httplib::Result result = images_->Get(
            target, httplib::Headers{{"Accept", "application/imagebytes, application/json"}});
        // An empty result is a transport failure such as a refused connection or a timeout;
        // httplib's error text is added.
        if (!result) {
            return DriverReply<AlpacaCameraImage>::Failure("No image from the Alpaca camera at " +
                                                           where + ": " +
                                                           httplib::to_string(result.error()));
        }
        if (result->status != 200) {
            return DriverReply<AlpacaCameraImage>::Failure(
                FormatC("The Alpaca camera at %s refused GET imagearray with HTTP %d",
                        where.c_str(), result->status));
        }
        const std::string type = result->get_header_value("Content-Type");
        // A substring match, so a Content-Type with parameters still selects the binary decoder.
        if (type.find("application/imagebytes") != std::string::npos) {
            return DecodeImageBytes(result->body);
        }
        // With exceptions off, bad JSON yields a discarded value instead of a throw; a body that
        // is not an object is refused as well.
        const nlohmann::json body = nlohmann::json::parse(result->body, nullptr, false);
        if (body.is_discarded() || !body.is_object()) {
            return DriverReply<AlpacaCameraImage>::Failure(
                "The Alpaca camera at " + where + " answered GET imagearray with malformed JSON");
        }
        return DecodeImageArrayJson(body);
    } catch (const std::exception& e) {
        return DriverReply<AlpacaCameraImage>::Failure("GET imagearray failed: " +
                                                       std::string(e.what()));
    } catch (...) {
        return DriverReply<AlpacaCameraImage>::Failure("GET imagearray failed");
    }
}

}  // namespace corvale
