#pragma once

#include "engine_parameters.h"
#include "frame_image.h"
#include "frame_measurement.h"

namespace starsift {

// What the overlays of one frame are drawn from.
struct RenderInputs {
    const EngineParameters& parameters;
    const CFrameImage& gray;
    const CFrameImage& stack;
    const CFrameImage& slot;
    const CFrameImage& seeingImage;
    const FrameMeasurement& measurement;
};

// Draws the live view's overlays into the 32-bit output frame. The drawing steps are filled
// in by the display work; until then they leave the gray picture as it is.
class DisplayRenderer {
public:
    // Coma vector of the stacked star, kept for the zoom box and the coma marker.
    void FindComa(const CFrameImage& stack);
    // Enhance, crosshair and star marker.
    void DrawLiveView(CFrameImage& dest, const RenderInputs& inputs);
    // Zoom box, iso-lines, guide view and profile plot.
    void DrawZoomAndPlots(CFrameImage& dest, const RenderInputs& inputs);
    void DrawComaMarker(CFrameImage& dest, const RenderInputs& inputs);
};

}  // namespace starsift
