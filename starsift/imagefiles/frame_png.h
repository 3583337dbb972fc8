#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace starsift {

// Saves a 32-bit BGRx frame (rows top-down, |stride| bytes apart; 0 for width * 4) as PNG.
// False when the arguments describe no picture, |size| is too small for it, or the file
// cannot be written. Needs no QGuiApplication.
bool WriteBgrxFramePng(const uint8_t* data, size_t size, int width, int height, int stride,
                       const std::filesystem::path& pngFile);

}  // namespace starsift
