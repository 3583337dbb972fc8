#include "starsift/filter/gst_measurement_message.h"

namespace starsift {

GstStructure* MeasurementStructure(const FrameMeasurement& m, GstClockTime timestamp) {
    return gst_structure_new(
        "starsift", "timestamp", G_TYPE_UINT64, static_cast<guint64>(timestamp), "x", G_TYPE_FLOAT,
        m.x, "y", G_TYPE_FLOAT, m.y, "bkgnd", G_TYPE_FLOAT, m.bkgnd, "fwhm", G_TYPE_FLOAT, m.fwhm,
        "intens", G_TYPE_FLOAT, m.intens, "seeing", G_TYPE_FLOAT, m.seeing, "totIntens",
        G_TYPE_FLOAT, m.totIntens, "gaussFwhm", G_TYPE_FLOAT, m.gaussFwhm, "saturated", G_TYPE_INT,
        m.saturated, "snr", G_TYPE_FLOAT, m.snr, "nSignalPixels", G_TYPE_INT, m.nSignalPixels,
        "backgroundSd", G_TYPE_FLOAT, m.backgroundSd, "frameCounter", G_TYPE_INT, m.frameCounter,
        "hotPixelCount", G_TYPE_INT, m.hotPixelCount, nullptr);
}

}  // namespace starsift
