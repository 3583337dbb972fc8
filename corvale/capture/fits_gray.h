#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvale {

// An 8-bit gray frame decoded from a FITS image in memory (the first 2-D image HDU): 8-bit data
// one level per value, deeper data one level per 256 values, clipped to 0..255. The first row
// stored is row 0, as a camera reads its sensor out.
struct GrayImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> gray;
};

bool DecodeFitsGray8(const void* bytes, std::size_t size, GrayImage& image, std::string* error);

}  // namespace corvale
