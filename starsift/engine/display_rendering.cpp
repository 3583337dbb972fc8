#include "display_rendering.h"

namespace starsift {

void DisplayRenderer::FindComa(const CFrameImage& /*stack*/) {}

void DisplayRenderer::DrawLiveView(CFrameImage& /*dest*/, const RenderInputs& /*inputs*/) {}

void DisplayRenderer::DrawZoomAndPlots(CFrameImage& /*dest*/, const RenderInputs& /*inputs*/) {}

void DisplayRenderer::DrawComaMarker(CFrameImage& /*dest*/, const RenderInputs& /*inputs*/) {}

}  // namespace starsift
