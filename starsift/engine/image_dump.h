#pragma once

#include "display_rendering.h"

namespace starsift {

// Writes the image files of a "Save Image" request (the FITS frame, the two drawing files,
// then the semaphore). Filled in by the image-file work; until then it writes nothing.
class ImageDumpWriter {
public:
    void WriteImageFiles(const RenderInputs& inputs, int background);
};

}  // namespace starsift
