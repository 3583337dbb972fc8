/*
 * Describes and holds the pixel block of a frame. Allocate derives every layout field from the
 * pixel type and size, and can also obtain a zeroed block that the image owns. Borrow points the
 * image at a buffer held elsewhere instead. ApplyPacking then recasts the per-pixel step and
 * offset for a packed source. Release frees the owned block and the hot pixel map together, and
 * the destructor runs it. FlipRows swaps rows in place, using the current step.
 */
#include "frame_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace starsift {
namespace {

// Byte layout of one pixel for each pixel type; the bytes per pixel are elementSize * channels +
// extraBytes.
struct TypeLayout {
    int elementSize;
    int channels;
    int extraBytes;
    ElementKind kind;
    int colourModel;
};

// Any value not listed, GrayByte among them, falls through to one unsigned byte in one channel.
TypeLayout LayoutOf(PixelType type) {
    switch (type) {
        case PixelType::Rgb24:
            return {1, 3, 0, ElementKind::UnsignedByte, 3};
        case PixelType::Rgb32:
            // Rgb32 carries a fourth, unused byte, so a pixel takes 1 * 3 + 1 = 4 bytes.
            return {1, 3, 1, ElementKind::UnsignedByte, 3};
        case PixelType::GrayInt:
            return {4, 1, 0, ElementKind::SignedInt32, 0};
        case PixelType::GrayFloat:
            return {4, 1, 0, ElementKind::Float32, 0};
        case PixelType::GrayByte:
            break;
    }
    return {1, 1, 0, ElementKind::UnsignedByte, 0};
}

// Distance in bytes between successive gray samples, and the position of the gray byte within each
// pixel.
struct PackingLayout {
    int step;
    int channelOffset;
};

// YPlanar and any value not listed read every byte, starting at offset 0.
PackingLayout LayoutOf(Packing packing) {
    switch (packing) {
        case Packing::YXPack:
            return {2, 0};
        case Packing::SecondSample:
            return {2, 1};
        case Packing::Rgb24Pack:
            // An Rgb24Pack source, for example, takes the middle byte of each three-byte pixel.
            return {3, 1};
        case Packing::Rgb32Pack:
            return {4, 1};
        case Packing::YPlanar:
            break;
    }
    return {1, 0};
}

}  // namespace

int CFrameImage::Allocate(int w, int h, PixelType type, bool allocate) {
    const TypeLayout layout = LayoutOf(type);
    // Negative sizes are taken by their magnitude.
    const long long absWidth = std::llabs(static_cast<long long>(w));
    const long long absHeight = std::llabs(static_cast<long long>(h));
    const long long bpp = layout.elementSize * layout.channels + layout.extraBytes;
    const long long bytes = absWidth * absHeight * bpp;
    // The checks run before any field changes, so an oversized request leaves the image as it was.
    // For example, 640 x 480 Rgb32 needs 640 * 480 * 4 = 1,228,800 bytes, well within int.
    if (bytes > std::numeric_limits<int>::max() || absWidth > std::numeric_limits<int>::max() ||
        absHeight > std::numeric_limits<int>::max()) {
        return kAllocateTooLarge;
    }

    width = static_cast<int>(absWidth);
    height = static_cast<int>(absHeight);
    pixelType = type;
    elementSize = layout.elementSize;
    channels = layout.channels;
    extraBytes = layout.extraBytes;
    elementKind = layout.kind;
    colourModel = layout.colourModel;
    bytesPerPixel = static_cast<int>(bpp);
    // This cannot overflow: a pixel takes at least 1 byte, so width * height is never more than
    // the byte count checked above.
    pixelCount = width * height;
    byteCount = static_cast<int>(bytes);
    packing = Packing::YPlanar;
    step = bytesPerPixel;
    channelOffset = 0;
    stride = bytesPerPixel * width;
    // A new layout clears the measured star and the peak.
    star = StarRecord{};
    star.SetEmpty();
    peak = 0.0f;
    borrowed = false;

    // A describe-only call leaves data and any owned block untouched. A zero-byte request with
    // allocate frees the old block and leaves data null.
    if (byteCount == 0 || !allocate) {
        if (allocate) {
            Release();
        }
        return 0;
    }
    // Release also drops the hot pixel map, so the map must be created again after a fresh
    // allocation.
    Release();
    // nothrow new returns null instead of throwing. That gives kAllocateFailed, with the layout
    // fields already set and data null.
    ownedBlock_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(byteCount)]);
    if (!ownedBlock_) {
        return kAllocateFailed;
    }
    data = ownedBlock_.get();
    std::memset(data, 0, static_cast<size_t>(byteCount));
    return 0;
}

void CFrameImage::Release() {
    ownedBlock_.reset();
    data = nullptr;
    borrowed = false;
    ReleaseHotPixelMap();
}

// Any owned block is freed first. The caller keeps ownership of buffer, and the hot pixel map is
// kept.
void CFrameImage::Borrow(uint8_t* buffer) {
    ownedBlock_.reset();
    data = buffer;
    borrowed = true;
}

void CFrameImage::ApplyPacking(Packing newPacking) {
    const PackingLayout layout = LayoutOf(newPacking);
    // This is checked separately because LayoutOf maps any unlisted value to the planar layout; it
    // keeps packing consistent with step and channelOffset.
    const bool known = newPacking == Packing::YXPack || newPacking == Packing::SecondSample ||
                       newPacking == Packing::Rgb24Pack || newPacking == Packing::Rgb32Pack;
    packing = known ? newPacking : Packing::YPlanar;
    step = layout.step;
    channelOffset = layout.channelOffset;
    // The bytes per pixel and the stride follow the source's step; for example, Rgb24Pack at width
    // 640 gives step 3 and stride 1920.
    bytesPerPixel = step;
    stride = width * step;
}

void CFrameImage::FlipRows() {
    if (data == nullptr || height < 2) {
        return;
    }
    // A row is width * step bytes, which matches stride as Allocate and ApplyPacking set it. With
    // an odd height, the middle row stays where it is.
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(step);
    // Swapping in place needs no scratch row, so any row length works and nothing is
    // allocated per frame.
    for (int row = 0; row < height / 2; ++row) {
        uint8_t* top = data + static_cast<size_t>(row) * rowBytes;
        uint8_t* bottom = data + static_cast<size_t>(height - 1 - row) * rowBytes;
        std::swap_ranges(top, top + rowBytes, bottom);
    }
}

bool CFrameImage::CreateHotPixelMap() {
    // Every entry starts at the HotPixel defaults. A failed nothrow allocation leaves hotPixels
    // null, and the call returns false.
    hotPixels.reset(new (std::nothrow) HotPixel[kHotPixelCapacity]);
    hotPixelCount = 0;
    return hotPixels != nullptr;
}

void CFrameImage::ReleaseHotPixelMap() {
    hotPixels.reset();
    hotPixelCount = 0;
}

}  // namespace starsift
