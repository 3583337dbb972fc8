#pragma once

#include <filesystem>

namespace starsift {

enum class PngResult { Ok, CannotReadDrawing, BadDrawing, NoGuiApplication, CannotWritePng };

// Replays a drawing file (".fqv") into a picture and saves it as PNG: the pixels, then the
// texts in an 8-point serif italic on their background colour and the lines of a one-pixel
// pen. Texts need a QGuiApplication (see HeadlessGuiApplication); without one nothing is
// written.
PngResult ConvertDrawingToPng(const std::filesystem::path& drawingFile,
                              const std::filesystem::path& pngFile);

}  // namespace starsift
