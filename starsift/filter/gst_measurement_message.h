#pragma once

#include <gst/gst.h>

#include "starsift/engine/frame_measurement.h"

namespace starsift {

// The structure "starsift" of the per-frame element message: one field per measurement field,
// under the same names, and the frame's presentation time as "timestamp".
GstStructure* MeasurementStructure(const FrameMeasurement& measurement, GstClockTime timestamp);

// The measurement in such a structure; false (nothing changed) for any other structure.
bool MeasurementOfStructure(const GstStructure* structure, FrameMeasurement* measurement);

}  // namespace starsift
