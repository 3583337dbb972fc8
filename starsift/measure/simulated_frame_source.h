#pragma once

#include <cstdint>
#include <memory>

#include "starsift/measure/frame_source.h"

namespace starsift::measure {

// |count| blank GRAY8 frames; the engine draws the simulated star into them when its Simulate
// flag is set.
std::unique_ptr<FrameSource> MakeBlankSource(int width, int height, int64_t count);

}  // namespace starsift::measure
