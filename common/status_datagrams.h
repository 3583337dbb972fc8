#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/status_fields.h"

namespace corvale {

// The text of each datagram, without terminating zero or line break. Numbers always use '.'
// as decimal point.

// Fields 10 and 11 are written as 0.00 and field 22 as 0 when `guiding` is off.
std::string FormatStatus(const StatusFields& fields);
std::string FormatCamera(const CameraFields& fields);
std::string FormatGuideParms(const GuideParmsFields& fields);
std::string FormatGuide(const GuideFields& fields);
std::string FormatCalInfo(const CalInfoFields& fields);

// The name may hold blanks. Bytes outside printable ASCII become blanks and the name is cut so
// that the datagram stays within kMaxDatagramLength.
std::string FormatMountName(std::string_view mountName);

// GUIDE fields for a pulse at millisecond counter `nowMs`. `logStartMs` is the tick at which
// logging started (0 before logging has ever started and for periodic-correction pulses).
GuideFields MakeGuideFields(std::uint32_t nowMs, std::uint32_t logStartMs, int ewPulseMs,
                            int nsPulseMs, int calibrationState);

}  // namespace corvale
