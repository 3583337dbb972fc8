#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "star_record.h"

namespace starsift {

enum class PixelType : int { Rgb24 = 0, Rgb32 = 4, GrayInt = 6, GrayByte = 7, GrayFloat = 8 };
enum class ElementKind : int { UnsignedByte = 0, SignedInt32 = 2, Float32 = 3 };

// Where the gray sample of a pixel lies in a source buffer.
enum class Packing : int {
    YPlanar = 0,
    YXPack = 1,
    SecondSample = 2,
    Rgb24Pack = 3,
    Rgb32Pack = 4
};

inline constexpr int kAllocateFailed = -99;
inline constexpr int kAllocateTooLarge = -98;

struct HotPixel {
    int32_t x = -1;
    int32_t y = -1;
    int32_t index = 0;
    int32_t value = 0;
};

inline constexpr int kHotPixelCapacity = 100000;

// A rectangular pixel block with its layout and the star measured in it. The block is either
// owned or borrowed (the two video sample buffers).
class CFrameImage {
public:
    CFrameImage() = default;
    CFrameImage(const CFrameImage&) = delete;
    CFrameImage& operator=(const CFrameImage&) = delete;
    ~CFrameImage() { Release(); }

    // Describes the image (|w| x |h| of the given type) and, when asked, obtains a zeroed block.
    // Returns 0, kAllocateFailed when no memory was obtained, or kAllocateTooLarge when the
    // byte count does not fit 32 bits (nothing is then allocated).
    int Allocate(int w, int h, PixelType type, bool allocate);
    void Release();
    void ApplyPacking(Packing newPacking);
    void FlipRows();
    void Borrow(uint8_t* buffer);

    bool HasBlock() const { return data != nullptr; }
    void SetPen(uint32_t colour, int x, int y) {
        penColour = colour;
        penX = x;
        penY = y;
    }

    template <typename T>
    T* Pixels() {
        return reinterpret_cast<T*>(data);
    }
    template <typename T>
    const T* Pixels() const {
        return reinterpret_cast<const T*>(data);
    }

    // Creates a fresh hot pixel map (every entry (-1, -1, 0, 0)); false when it could not.
    bool CreateHotPixelMap();
    void ReleaseHotPixelMap();
    bool HasHotPixelMap() const { return hotPixels != nullptr; }

    int width = 0;
    int height = 0;
    int bytesPerPixel = 1;
    int pixelCount = 0;
    int byteCount = 0;
    int elementSize = 1;
    int channels = 1;
    int extraBytes = 0;
    PixelType pixelType = PixelType::GrayByte;
    ElementKind elementKind = ElementKind::UnsignedByte;
    int colourModel = 0;
    uint8_t* data = nullptr;
    bool borrowed = false;
    std::unique_ptr<HotPixel[]> hotPixels;
    int hotPixelCount = 0;
    StarRecord star;
    float peak = 0.0f;
    float bkgMean = 0.0f;
    float bkgSd = 1.0f;
    float threshold = 0.0f;
    float lowLevel = 0.0f;
    Packing packing = Packing::YPlanar;
    int step = 1;
    int channelOffset = 0;
    int stride = 0;
    uint32_t penColour = 0;
    int penX = 0;
    int penY = 0;

private:
    std::unique_ptr<uint8_t[]> ownedBlock_;
};

}  // namespace starsift
