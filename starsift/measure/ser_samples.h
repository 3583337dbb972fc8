#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "starsift/measure/ser_header.h"

namespace starsift::measure {

enum class ByteOrder { Little, Big };

// How the byte order of 16-bit SER samples is chosen. The header's LittleEndian flag is
// ignored: writers use it with both meanings, so Auto decides from the samples themselves.
enum class ByteOrderChoice { Auto, Little, Big };

// The byte order of 16-bit samples judged from a frame: when only one order keeps every sample
// within |pixelDepth| bits, that one; otherwise the order giving the smoother image (smaller
// sum of differences between neighbouring samples), as swapped bytes turn low-order noise
// into large jumps. Empty when the frame cannot tell (a flat frame).
std::optional<ByteOrder> DetectByteOrder(std::span<const uint8_t> frame, int pixelDepth);

// The largest 16-bit sample of a frame.
uint32_t LargestSample(std::span<const uint8_t> frame, ByteOrder order);

// Turns one SER frame into |header.width| x |header.height| gray bytes. 16-bit samples keep
// their top 8 significant bits (value >> (depth - 8), clamped to 255); colour frames become
// luma (0.30 R + 0.59 G + 0.11 B). |gray| must hold width x height bytes and |frame|
// header.frameBytes().
void SerFrameToGray(std::span<const uint8_t> frame, const SerHeader& header, ByteOrder order,
                    std::span<uint8_t> gray);

}  // namespace starsift::measure
