/*
 * Builds each status datagram's text from its field struct through FormatText, with the header
 * words and field order fixed in the format string. FormatMountName instead copies the name by
 * hand so it can cut it to length and blank out bytes. MakeGuideFields turns millisecond ticks
 * into the seconds that FormatGuide prints.
 */
#include "common/status_datagrams.h"

#include "common/text_format.h"

namespace corvale {

std::string FormatStatus(const StatusFields& f) {
    const int guiding = f.guiding ? 1 : 0;
    // Placeholders match their arguments by position; there are 28 of each, so a field added or
    // moved must change both in step. Each version prints as a dotted triple such as 6.1.0.
    return FormatText(
        "DEDUDEZ ASTRO STATUS QV 01 %6.1f %6.1f %6.2f %6.2f %6.2f %6.1f %6.2f %6.2f %d %6.2f "
        "%6.2f %d %d %d %d %d %.8f %.8f %.4f %.4f %.5f %d %d.%d.%d %d.%d.%d",
        {f.xRight,
         f.yUp,
         f.ew,
         f.ns,
         f.ewDec,
         f.intensity,
         f.fwhm,
         f.seeing,
         guiding,
         f.guiding ? f.errorWest : 0.0,
         f.guiding ? f.errorNorth : 0.0,
         f.locked ? 1 : 0,
         f.cameraWidth,
         f.cameraHeight,
         f.calibrationState,
         f.pierSideWest ? 1 : 0,
         f.rightAscension,
         f.declination,
         f.calFocalLength,
         f.pixSize,
         f.arcsecPerPixel,
         guiding,
         f.corvaleVersion.major,
         f.corvaleVersion.minor,
         f.corvaleVersion.patch,
         f.engineVersion.major,
         f.engineVersion.minor,
         f.engineVersion.patch});
}

std::string FormatCamera(const CameraFields& f) {
    return FormatText("DEDUDEZ ASTRO CAMERA QV 01 %d %d %d %d %d %d",
                      {f.exposure, f.gain, f.exposureMin, f.exposureMax, f.gainMin, f.gainMax});
}

std::string FormatGuideParms(const GuideParmsFields& f) {
    return FormatText("DEDUDEZ ASTRO GUIDEPARMS QV 01 %.3f %.3f %.3f %.3f %.3f %.3f %.3f %d %d",
                      {f.raRate, f.decRate, f.raAgg, f.decAgg, f.minMove, f.maxMove, f.decReverse,
                       f.nsReversed ? 1 : 0, f.ewReversed ? 1 : 0});
}

std::string FormatGuide(const GuideFields& f) {
    return FormatText(
        "DEDUDEZ ASTRO GUIDE QV 01 %.3f %.3f %d %d %d",
        {f.nowSeconds, f.sinceLogStartSeconds, f.ewPulseMs, f.nsPulseMs, f.calibrationState});
}

std::string FormatCalInfo(const CalInfoFields& f) {
    return FormatText("DEDUDEZ ASTRO CALINFO QV 01 %f %d %f %f %f %f",
                      {f.westAngleRadians, f.parity, f.westX, f.westY, f.northX, f.northY});
}

std::string FormatMountName(std::string_view mountName) {
    std::string text = "DEDUDEZ ASTRO MOUNTNAME QV 01 ";
    // The fixed header is 30 characters, so 469 name bytes fit within the 499 limit.
    const std::size_t room = kMaxDatagramLength - text.size();
    for (std::size_t i = 0; i < mountName.size() && i < room; ++i) {
        const unsigned char c = static_cast<unsigned char>(mountName[i]);
        // Any byte below space or from 0x7f upward, such as a tab or a UTF-8 byte, becomes a
        // blank, so the datagram stays one line of ASCII.
        text.push_back(c >= 0x20 && c < 0x7f ? static_cast<char>(c) : ' ');
    }
    return text;
}

GuideFields MakeGuideFields(std::uint32_t nowMs, std::uint32_t logStartMs, int ewPulseMs,
                            int nsPulseMs, int calibrationState) {
    GuideFields fields;
    // Stored in single precision, so 123456 ms becomes 123.456 rounded to float.
    fields.nowSeconds = static_cast<float>(nowMs / 1000.0);
    // From the single-precision value, so that a start tick of 0 repeats field 1 exactly.
    fields.sinceLogStartSeconds = static_cast<double>(fields.nowSeconds) - logStartMs / 1000.0;
    fields.ewPulseMs = ewPulseMs;
    fields.nsPulseMs = nsPulseMs;
    fields.calibrationState = calibrationState;
    return fields;
}

}  // namespace corvale
