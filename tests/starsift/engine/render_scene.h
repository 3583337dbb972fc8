/*
 * Holds every image and parameter set that the DisplayRenderer reads, sized for one frame. Its
 * output buffer is prefilled with kUntouched so that tests can tell drawn pixels from untouched
 * ones. The constructor allocates all the images and points dest_ at output_, and Inputs bundles
 * the members for the renderer's draw calls. The setters and accessors let a test place a star,
 * set stack, seeing or gray pixels, and read output pixels back with At.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "starsift/engine/diffraction_profile.h"
#include "starsift/engine/display_rendering.h"
#include "starsift/engine/engine_parameters.h"
#include "starsift/engine/frame_image.h"
#include "starsift/engine/frame_measurement.h"
#include "starsift/engine/star_metrics.h"
#include "starsift/engine/star_stack.h"

namespace starsift::testing {

// The fill value of every output pixel before drawing; a pixel that At still returns as this value
// was not drawn.
inline constexpr uint32_t kUntouched = 0x11223344u;

// Everything the renderer draws from, with an output frame of a known fill colour.
class RenderScene {
public:
    RenderScene(int width, int height) : width_(width), height_(height) {
        output_.resize(static_cast<size_t>(width) * height * 4);
        for (size_t i = 0; i < output_.size(); i += 4) {
            std::memcpy(output_.data() + i, &kUntouched, 4);
        }
        // dest_ is set up with its last argument false and then borrows output_, so the renderer
        // draws straight into the vector that At reads. Resizing output_ through output() would
        // leave dest_ pointing at released memory.
        dest_.Allocate(width, height, PixelType::Rgb32, false);
        dest_.Borrow(output_.data());
        gray_.Allocate(width, height, PixelType::GrayByte, true);
        // The stack, slot and seeing images are kStackSide square, whatever the frame size.
        stack_.Allocate(kStackSide, kStackSide, PixelType::GrayFloat, true);
        slot_.Allocate(kStackSide, kStackSide, PixelType::GrayInt, true);
        seeing_.Allocate(kStackSide, kStackSide, PixelType::GrayFloat, true);
        integrated_.Allocate(width, height, PixelType::GrayFloat, true);
        parameters_.width = width;
        parameters_.height = height;
        parameters_.displayLow = 0;
        parameters_.displayHigh = 256;
        diffraction_.fill(0.0f);
        profile_.fill(0.0f);
    }

    RenderInputs Inputs() const {
        return RenderInputs{parameters_,  gray_,    stack_,       slot_,      seeing_,
                            measurement_, profile_, diffraction_, integrated_};
    }

    // The output pixel at picture column x, line y, as 0xAARRGGBB.
    uint32_t At(int x, int y) const {
        uint32_t value = 0;
        // The four bytes are read in native byte order at offset y * width_ + x. There is no
        // bounds check, so x and y must lie inside the frame.
        std::memcpy(&value, output_.data() + (static_cast<size_t>(y) * width_ + x) * 4, 4);
        return value;
    }
    // Stack and seeing pixels are indexed with a row length of kStackSide, and callers keep x and
    // y below it.
    void SetStack(int x, int y, float v) { stack_.Pixels<float>()[y * kStackSide + x] = v; }
    void SetSeeing(int x, int y, float v) { seeing_.Pixels<float>()[y * kStackSide + x] = v; }
    void SetGray(int x, int y, uint8_t v) { gray_.data[static_cast<size_t>(y) * width_ + x] = v; }
    void PlaceStar(float x, float y) {
        slot_.star.x = x;
        slot_.star.y = y;
    }

    int width() const { return width_; }
    int height() const { return height_; }
    CFrameImage& dest() { return dest_; }
    CFrameImage& stack() { return stack_; }
    CFrameImage& gray() { return gray_; }
    CFrameImage& slot() { return slot_; }
    CFrameImage& seeing() { return seeing_; }
    EngineParameters& parameters() { return parameters_; }
    FrameMeasurement& measurement() { return measurement_; }
    RadialProfile& profile() { return profile_; }
    DiffractionProfile& diffraction() { return diffraction_; }
    std::vector<uint8_t>& output() { return output_; }

private:
    int width_;
    int height_;
    std::vector<uint8_t> output_;
    CFrameImage dest_;
    CFrameImage gray_;
    CFrameImage stack_;
    CFrameImage slot_;
    CFrameImage seeing_;
    CFrameImage integrated_;
    EngineParameters parameters_;
    FrameMeasurement measurement_;
    RadialProfile profile_{};
    DiffractionProfile diffraction_{};
};

}  // namespace starsift::testing
