#pragma once

#include <filesystem>

#include "starsift/engine/fits_image.h"

namespace starsift {

// Writes the image as a FITS primary array with CFITSIO: the mandatory cards from bitpix and
// the size, then the image's cards in order, then the pixels row by row (the first row of the
// image is FITS row 1). An existing file is replaced. False, leaving no file behind, when the
// image has no pixels or size, the bit depth is not 8, 16 or -32, or the file cannot be
// written. Matches starsift::FitsWriter, so it plugs into ImageDumpWriter::SetFitsWriter.
bool WriteFitsImage(const FitsImage& image, const std::filesystem::path& path);

}  // namespace starsift
