#pragma once

#include <vector>

#include "frame_image.h"

namespace starsift {

// Direction and size of the asymmetry of the stacked star, in stack pixels from its centre:
// it points towards the side with more light.
struct ComaVector {
    float x = 0.0f;
    float y = 0.0f;
};

// Measures the coma vector of the 160 x 160 stack with two weight tables built once: the
// signed square root of the distance from the centre along each axis, faded out between 60
// and 70 pixels from the centre.
class ComaFinder {
public:
    ComaFinder();

    ComaVector Find(const CFrameImage& stack) const;

private:
    std::vector<float> weightX_;
    std::vector<float> weightY_;
    double sumAbsX_ = 0.0;
    double sumAbsY_ = 0.0;
};

}  // namespace starsift
