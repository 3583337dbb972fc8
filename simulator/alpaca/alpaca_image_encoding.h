#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvale::sim {

// A camera image as the Alpaca ImageArray member describes it: `width` by `height` values,
// held here in packed rows (pixels[y * width + x]), top-down.
struct AlpacaImage {
    int width = 0;
    int height = 0;
    std::vector<std::int32_t> pixels;
};

// The ImageBytes element types.
inline constexpr int kImageElementInt16 = 1;
inline constexpr int kImageElementInt32 = 2;
inline constexpr int kImageElementByte = 6;
inline constexpr int kImageElementUInt16 = 8;

inline constexpr int kImageBytesMetadataVersion = 1;
inline constexpr int kImageBytesHeaderBytes = 44;
inline constexpr const char* kImageBytesMediaType = "application/imagebytes";

// The ImageBytes reply: the 44-byte version 1 header (eleven little-endian 32-bit fields) and
// the values in the order of the .NET array [x, y] (x outer, y fastest). The image's element
// type is Int32; the values are sent as the smallest type that holds them all (Byte, UInt16 or
// Int32).
std::string EncodeImageBytes(const AlpacaImage& image, std::uint32_t clientTransactionId,
                             std::uint32_t serverTransactionId);

// An ASCOM error in ImageBytes form: the header with the error number, then the message (UTF-8).
std::string EncodeImageBytesError(int errorNumber, const std::string& message,
                                  std::uint32_t clientTransactionId,
                                  std::uint32_t serverTransactionId);

// The JSON reply: {"Type":2,"Rank":2,"Value":[[column 0], [column 1], ...], ...} with the
// transaction numbers and ErrorNumber 0.
std::string EncodeImageJson(const AlpacaImage& image, std::uint32_t clientTransactionId,
                            std::uint32_t serverTransactionId);

}  // namespace corvale::sim
