#pragma once

#include "coma_vector.h"
#include "diffraction_profile.h"
#include "display_palette.h"
#include "engine_parameters.h"
#include "enhance.h"
#include "frame_image.h"
#include "frame_measurement.h"
#include "star_metrics.h"

namespace starsift {

// What the overlays and the image files of one frame are drawn from.
struct RenderInputs {
    const EngineParameters& parameters;
    const CFrameImage& gray;
    const CFrameImage& stack;
    const CFrameImage& slot;  // the cut-out of this frame
    const CFrameImage& seeingImage;
    const FrameMeasurement& measurement;
    const RadialProfile& stackProfile;
    const DiffractionProfile& diffraction;
    const CFrameImage& integrated;
};

// Draws the live view's overlays into the 32-bit output frame (top-down rows, the picture
// the user sees). Everything it needs per frame is allocated at construction.
class DisplayRenderer {
public:
    DisplayRenderer();

    // Coma vector of the stacked star, kept for the coma marker.
    void FindComa(const CFrameImage& stack);
    // Enhance, crosshair and star marker.
    void DrawLiveView(CFrameImage& dest, const RenderInputs& inputs);
    // Zoom box (guide view, axis lines) and the profile plot.
    void DrawZoomAndPlots(CFrameImage& dest, const RenderInputs& inputs);
    void DrawComaMarker(CFrameImage& dest, const RenderInputs& inputs);

    const ComaVector& coma() const { return coma_; }
    const DisplayPalette& palette() const { return palette_; }

private:
    void DrawCrosshair(CFrameImage& dest) const;
    void DrawStarMarker(CFrameImage& dest, const RenderInputs& inputs) const;
    void FillGuideView(const RenderInputs& inputs);
    void DrawZoomBox(CFrameImage& dest, const CFrameImage& source, bool saturated, int s,
                     const EngineParameters& parameters);
    void DrawAxisLines(CFrameImage& dest, const EngineParameters& parameters, int s) const;
    void DrawProfilePlot(CFrameImage& dest, const RenderInputs& inputs,
                         const RadialProfile& profile, int s1) const;

    Enhancer enhancer_;
    DisplayPalette palette_;
    ComaFinder comaFinder_;
    ComaVector coma_;
    RadialRings rings_;
    RadialProfile seeingProfile_{};
    CFrameImage guideView_;
};

// Radial profile (80 ring means) of a 160 x 160 float image.
void RadialProfileOf(const CFrameImage& image, const RadialRings& rings, RadialProfile& profile);

}  // namespace starsift
