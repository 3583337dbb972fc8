#include "image_dump.h"

namespace starsift {

void ImageDumpWriter::WriteImageFiles(const RenderInputs& /*inputs*/, int /*background*/) {}

}  // namespace starsift
