/*
 * Fits a setup's pixel size and focal ratio to optics known from elsewhere, and reads such optics
 * from a camera and telescope served over Alpaca. FitSetupOptics takes direct pixel size and focal
 * length first, then uses an image scale to derive whichever of the two is still free, and returns
 * a note of what it used, empty when nothing applied. SettingsSetKey lets a caller see whether
 * "Key=Value" settings already name a key.
 */
#include "corvale/headless/sky_optics.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "corvale/mount/alpaca_device_calls.h"
#include "corvale/setup/derived_values.h"
#include "platform/c_format.h"

namespace corvale {

namespace {

constexpr std::uint32_t kOpticsClientId = 7;

// Rejects a missing value as well as NaN, infinity, zero and negatives.
bool Positive(const std::optional<double>& value) {
    return value && std::isfinite(*value) && *value > 0.0;
}

// The four-iterator std::equal returns false when the lengths differ, so this is a whole,
// case-blind comparison.
bool SameKey(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// One number of a device that may want to be connected first; the connection is left as it
// was found.
std::optional<double> ReadNumber(AlpacaDeviceCalls& device, const char* member) {
    // When the connected state cannot be read, no connection is attempted and the number is read
    // as is. The device is disconnected again only when this call connected it, and that result is
    // not checked.
    const DriverReply<bool> connected = device.BoolValue("connected");
    const bool connect = connected.Ok() && !connected.value;
    if (connect && !device.Command("connected", {{"Connected", "true"}}).Ok()) {
        return std::nullopt;
    }
    const DriverReply<double> value = device.NumberValue(member);
    if (connect) {
        device.Command("connected", {{"Connected", "false"}});
    }
    if (!value.Ok()) {
        return std::nullopt;
    }
    return value.value;
}

}  // namespace

// FNum times perFNumber is the focal length, so a focal length of 500 with aperture 100, Barlow 1
// and CalFactor 1 sets FNum 5. A kept pixel size or focal ratio counts as fixed, so the image
// scale fills in only the other one.
std::string FitSetupOptics(SetupData& setup, const SkyOptics& sky, bool keepPixSize,
                           bool keepFNum) {
    // Focal length per unit of focal ratio, as the setup derives it.
    const double perFNumber = static_cast<double>(setup.Aperture) * setup.Barlow * setup.CalFactor;
    // The negated comparison also rejects a NaN product.
    if (!(perFNumber > 0.0) || !std::isfinite(perFNumber)) {
        return std::string();
    }
    std::vector<std::string> used;
    bool pixelFixed = keepPixSize;
    bool focalFixed = keepFNum;
    if (Positive(sky.pixelSizeUm) && !keepPixSize) {
        setup.PixSize = static_cast<float>(*sky.pixelSizeUm);
        pixelFixed = true;
        used.push_back(
            FormatC("pixel size %.2f um (%s)", *sky.pixelSizeUm, sky.pixelSizeSource.c_str()));
    }
    if (Positive(sky.focalLengthMm) && !keepFNum) {
        setup.FNum = static_cast<float>(*sky.focalLengthMm / perFNumber);
        focalFixed = true;
        used.push_back(FormatC("focal length %.0f mm (%s)", *sky.focalLengthMm,
                               sky.focalLengthSource.c_str()));
    }
    // When both pixel size and focal ratio are fixed, directly or by the keep flags, the scale is
    // only noted as not applied.
    if (Positive(sky.arcsecPerPixel)) {
        const double scale = *sky.arcsecPerPixel;
        if (!pixelFixed) {
            const double focal = setup.FNum * perFNumber;
            setup.PixSize = static_cast<float>(scale * focal / kArcSecPerRadian);
            used.push_back(FormatC("pixel size %.3f um for the focal length %.0f mm and %s",
                                   static_cast<double>(setup.PixSize), focal,
                                   sky.scaleSource.c_str()));
        } else if (!focalFixed) {
            setup.FNum =
                static_cast<float>(setup.PixSize * kArcSecPerRadian / (scale * perFNumber));
            used.push_back(FormatC("focal length %.0f mm for the pixel size %.2f um and %s",
                                   setup.FNum * perFNumber, static_cast<double>(setup.PixSize),
                                   sky.scaleSource.c_str()));
        } else {
            used.push_back(sky.scaleSource + " not applied: PixSize and FNum are set");
        }
    }
    if (used.empty()) {
        return std::string();
    }
    // The reported scale is recomputed from the setup as it now stands.
    const double scale = setup.PixSize / (setup.FNum * perFNumber) * kArcSecPerRadian;
    std::string note = FormatC("image scale %.3f\"/px from ", scale);
    for (std::size_t i = 0; i < used.size(); ++i) {
        note += (i == 0 ? "" : "; ") + used[i];
    }
    return note;
}

// Entries without '=' are ignored; the key is the text before the first '=', trimmed and compared
// without case.
bool SettingsSetKey(const std::vector<std::string>& settings, std::string_view key) {
    for (const std::string& setting : settings) {
        const std::size_t equals = setting.find('=');
        if (equals != std::string::npos &&
            SameKey(Trimmed(std::string_view(setting).substr(0, equals)), key)) {
            return true;
        }
    }
    return false;
}

// Each source label is set even when its read fails, in which case that value is empty; both
// devices are number 0.
SkyOptics ReadServedOptics(const std::string& host, int port) {
    SkyOptics optics;
    AlpacaDeviceCalls camera(host, port, "camera", 0, AlpacaTimeouts{}, kOpticsClientId);
    optics.pixelSizeUm = ReadNumber(camera, "pixelsizex");
    optics.pixelSizeSource = "the camera's PixelSizeX";
    AlpacaDeviceCalls telescope(host, port, "telescope", 0, AlpacaTimeouts{}, kOpticsClientId);
    optics.focalLengthMm = ReadNumber(telescope, "focallength");
    optics.focalLengthSource = "the telescope's FocalLength";
    return optics;
}

}  // namespace corvale
