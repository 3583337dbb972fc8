#pragma once

#include "frame_image.h"

namespace starsift {

inline constexpr int kCutOutSize = 32;
inline constexpr int kMagnification = 5;
// The stack pixel on which every cut-out centres its star.
inline constexpr int kStackCentre = 79;
inline constexpr int kSaturationLevel = 253;

// Copies the 40 x 40 camera pixels around the gray image's star, magnified 5 times, into the
// 160 x 160 integer slot so that the star lands within half a stack pixel of the centre. Then
// the slot takes the frame's star values and its own border statistics.
void CutOut(const CFrameImage& gray, CFrameImage& slot);

}  // namespace starsift
