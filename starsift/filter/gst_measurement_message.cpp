/*
 * Converts a FrameMeasurement to and from a GstStructure named "starsift". Writing stores each
 * field under its own name, as a float or an int, and adds the presentation time. Reading starts
 * from a default measurement and fills in each field it finds with the expected type. It copies
 * the result to the caller only after every field has been read, and the timestamp is not read
 * back.
 */
#include "starsift/filter/gst_measurement_message.h"

#include <cstring>

namespace starsift {

GstStructure* MeasurementStructure(const FrameMeasurement& m, GstClockTime timestamp) {
    // gst_structure_new takes name, type and value triples ended by nullptr. The caller owns the
    // new structure; TransformFrame hands it over to the element message.
    return gst_structure_new(
        "starsift", "timestamp", G_TYPE_UINT64, static_cast<guint64>(timestamp), "x", G_TYPE_FLOAT,
        m.x, "y", G_TYPE_FLOAT, m.y, "bkgnd", G_TYPE_FLOAT, m.bkgnd, "fwhm", G_TYPE_FLOAT, m.fwhm,
        "intens", G_TYPE_FLOAT, m.intens, "seeing", G_TYPE_FLOAT, m.seeing, "totIntens",
        G_TYPE_FLOAT, m.totIntens, "gaussFwhm", G_TYPE_FLOAT, m.gaussFwhm, "saturated", G_TYPE_INT,
        m.saturated, "snr", G_TYPE_FLOAT, m.snr, "nSignalPixels", G_TYPE_INT, m.nSignalPixels,
        "backgroundSd", G_TYPE_FLOAT, m.backgroundSd, "frameCounter", G_TYPE_INT, m.frameCounter,
        "hotPixelCount", G_TYPE_INT, m.hotPixelCount, "frameFound", G_TYPE_INT, m.frameFound,
        "frameX", G_TYPE_FLOAT, m.frameX, "frameY", G_TYPE_FLOAT, m.frameY, "frameFlux",
        G_TYPE_FLOAT, m.frameFlux, "frameFwhm", G_TYPE_FLOAT, m.frameFwhm, nullptr);
}

namespace {

// GstStructure has no float getter; an absent field keeps its default.
void ReadFloat(const GstStructure* s, const char* name, float* out) {
    // A field stored with any other type, such as double, is ignored instead of converted.
    const GValue* value = gst_structure_get_value(s, name);
    if (value != nullptr && G_VALUE_HOLDS_FLOAT(value)) {
        *out = g_value_get_float(value);
    }
}

void ReadInt(const GstStructure* s, const char* name, int* out) {
    gint value = 0;
    // gst_structure_get_int fails for a missing field or one that is not an int, and then the
    // default is kept.
    if (gst_structure_get_int(s, name, &value)) {
        *out = value;
    }
}

}  // namespace

bool MeasurementOfStructure(const GstStructure* s, FrameMeasurement* m) {
    if (s == nullptr || m == nullptr || std::strcmp(gst_structure_get_name(s), "starsift") != 0) {
        return false;
    }
    // Reading into a local copy means that on success a missing field takes its default rather
    // than the caller's earlier value.
    FrameMeasurement read;
    ReadFloat(s, "x", &read.x);
    ReadFloat(s, "y", &read.y);
    ReadFloat(s, "bkgnd", &read.bkgnd);
    ReadFloat(s, "fwhm", &read.fwhm);
    ReadFloat(s, "intens", &read.intens);
    ReadFloat(s, "seeing", &read.seeing);
    ReadFloat(s, "totIntens", &read.totIntens);
    ReadFloat(s, "gaussFwhm", &read.gaussFwhm);
    ReadInt(s, "saturated", &read.saturated);
    ReadFloat(s, "snr", &read.snr);
    ReadInt(s, "nSignalPixels", &read.nSignalPixels);
    ReadFloat(s, "backgroundSd", &read.backgroundSd);
    ReadInt(s, "frameCounter", &read.frameCounter);
    ReadInt(s, "hotPixelCount", &read.hotPixelCount);
    ReadInt(s, "frameFound", &read.frameFound);
    ReadFloat(s, "frameX", &read.frameX);
    ReadFloat(s, "frameY", &read.frameY);
    ReadFloat(s, "frameFlux", &read.frameFlux);
    ReadFloat(s, "frameFwhm", &read.frameFwhm);
    *m = read;
    return true;
}

}  // namespace starsift
