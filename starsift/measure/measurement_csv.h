#pragma once

#include <cstdint>
#include <string>

#include "starsift/engine/frame_measurement.h"

namespace starsift::measure {

// "frame" followed by the measurement field names.
std::string MeasurementCsvHeader();

// One row: the frame index and every field, numbers with a '.' decimal point whatever the
// locale, four decimals for the real fields.
std::string MeasurementCsvRow(int64_t frame, const FrameMeasurement& measurement);

}  // namespace starsift::measure
