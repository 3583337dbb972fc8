#pragma once

#include <gst/gst.h>

#include "starsift/engine/star_engine.h"

namespace starsift {

// The engine's view of a buffer's timing and flags: presentation time and duration, offsets
// as media time, key unit as sync point, decode-only as preroll, discontinuity.
SampleProperties SamplePropertiesOf(GstBuffer* buffer);

}  // namespace starsift
