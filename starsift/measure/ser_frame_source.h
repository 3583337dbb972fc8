#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "starsift/measure/frame_source.h"
#include "starsift/measure/ser_samples.h"

namespace starsift::measure {

// Opens a SER video file and delivers its frames as GRAY8. Fails with a one-line reason when
// the file is missing, not a readable SER file, or holds no complete frame. A file that ends
// before its declared frame count delivers the complete frames and then reports Truncated.
std::unique_ptr<FrameSource> OpenSerSource(const std::filesystem::path& path,
                                           ByteOrderChoice byteOrder, std::string& error);

}  // namespace starsift::measure
