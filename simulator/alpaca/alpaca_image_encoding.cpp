/*
 * Turns an AlpacaImage into the two reply bodies of the image members: the binary ImageBytes form
 * and the JSON array form. Both walk the packed-row pixels column by column, so the value at index
 * y * width + x leaves in x-outer, y-fastest order. The binary form first picks the narrowest
 * element type that holds every pixel, then writes the header and values in one pre-sized string.
 * The successful and failed binary replies share one header builder and differ only in the error
 * number, the dimensions and what follows the header.
 */
#include "simulator/alpaca/alpaca_image_encoding.h"

#include <algorithm>
#include <charconv>
#include <cstddef>

namespace corvale::sim {

namespace {

// Appends the value least significant byte first, so every header field is little-endian whatever
// the host's byte order; for example, 44 becomes the bytes 2C 00 00 00.
void PutU32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

void PutI32(std::string& out, std::int32_t value) {
    PutU32(out, static_cast<std::uint32_t>(value));
}

// Builds the 44 header bytes as eleven 32-bit fields in a fixed order: the header's own length is
// the fifth field, and the last field is always 0. Callers append the payload directly after it.
std::string Header(int errorNumber, std::uint32_t client, std::uint32_t server, int imageType,
                   int transmissionType, int rank, int d1, int d2) {
    std::string out;
    out.reserve(kImageBytesHeaderBytes);
    PutI32(out, kImageBytesMetadataVersion);
    PutI32(out, errorNumber);
    PutU32(out, client);
    PutU32(out, server);
    PutI32(out, kImageBytesHeaderBytes);
    PutI32(out, imageType);
    PutI32(out, transmissionType);
    PutI32(out, rank);
    PutI32(out, d1);
    PutI32(out, d2);
    PutI32(out, 0);
    return out;
}

// Chooses the narrowest type that holds every pixel: values within 0..255 give Byte, within
// 0..65535 give UInt16, and any negative value or one above 65535 gives Int32; for example, pixels
// {0, 300} give UInt16. An empty image gives Int32.
int TransmissionType(const AlpacaImage& image) {
    if (image.pixels.empty()) {
        return kImageElementInt32;
    }
    const auto [low, high] = std::minmax_element(image.pixels.begin(), image.pixels.end());
    if (*low >= 0 && *high <= 0xFF) {
        return kImageElementByte;
    }
    if (*low >= 0 && *high <= 0xFFFF) {
        return kImageElementUInt16;
    }
    return kImageElementInt32;
}

}  // namespace

std::string EncodeImageBytes(const AlpacaImage& image, std::uint32_t clientTransactionId,
                             std::uint32_t serverTransactionId) {
    const int type = TransmissionType(image);
    // Sets the bytes per value on the wire (1, 2 or 4) to match the type chosen above.
    const std::size_t size = type == kImageElementByte ? 1 : type == kImageElementUInt16 ? 2 : 4;
    std::string out = Header(0, clientTransactionId, serverTransactionId, kImageElementInt32, type,
                             2, image.width, image.height);
    const auto width = static_cast<std::size_t>(image.width);
    const auto height = static_cast<std::size_t>(image.height);
    // Sized once up front so the loop can write through a raw pointer; a 3 by 2 image sent as
    // UInt16 takes 44 + 3 * 2 * 2 = 56 bytes.
    out.resize(kImageBytesHeaderBytes + width * height * size);
    char* data = out.data() + kImageBytesHeaderBytes;
    // Columns are outer and rows inner. Each value keeps only its low `size` bytes, little-endian,
    // which stays exact because the type was chosen to hold every value.
    for (std::size_t x = 0; x < width; ++x) {
        for (std::size_t y = 0; y < height; ++y) {
            const auto value = static_cast<std::uint32_t>(image.pixels[y * width + x]);
            for (std::size_t b = 0; b < size; ++b) {
                *data++ = static_cast<char>((value >> (8 * b)) & 0xFF);
            }
        }
    }
    return out;
}

std::string EncodeImageBytesError(int errorNumber, const std::string& message,
                                  std::uint32_t clientTransactionId,
                                  std::uint32_t serverTransactionId) {
    // A failed reply still names the element types; the dimensions are 0.
    return Header(errorNumber, clientTransactionId, serverTransactionId, kImageElementInt32,
                  kImageElementInt32, 2, 0, 0) +
           message;
}

// Builds the JSON text by hand instead of through a JSON object, reserving about six characters
// per pixel plus room for the trailing fields.
std::string EncodeImageJson(const AlpacaImage& image, std::uint32_t clientTransactionId,
                            std::uint32_t serverTransactionId) {
    const auto width = static_cast<std::size_t>(image.width);
    const auto height = static_cast<std::size_t>(image.height);
    std::string out;
    out.reserve(width * height * 6 + 160);
    out += "{\"Type\":2,\"Rank\":2,\"Value\":[";
    // Sixteen characters hold any int32 in decimal, sign included, so to_chars cannot run out of
    // room.
    char number[16];
    // Each x opens one inner array that holds that column's values from y = 0 down.
    for (std::size_t x = 0; x < width; ++x) {
        out += x == 0 ? "[" : ",[";
        for (std::size_t y = 0; y < height; ++y) {
            if (y != 0) {
                out += ',';
            }
            const auto end =
                std::to_chars(number, number + sizeof number, image.pixels[y * width + x]).ptr;
            out.append(number, end);
        }
        out += ']';
    }
    out += "],\"ClientTransactionID\":" + std::to_string(clientTransactionId) +
           ",\"ServerTransactionID\":" + std::to_string(serverTransactionId) +
           ",\"ErrorNumber\":0,\"ErrorMessage\":\"\"}";
    return out;
}

}  // namespace corvale::sim
