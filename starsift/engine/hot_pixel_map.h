#pragma once

#include <filesystem>
#include <optional>

#include "frame_image.h"
#include "trace.h"

namespace starsift {

inline constexpr const char* kHotPixelFileName = "QVHotPixels.txt";

// The per-user program folder ("Corvale" under the documents folder); created when asked and
// missing. Empty when no documents folder is known.
std::optional<std::filesystem::path> HotFolder(
    const std::optional<std::filesystem::path>& documentsFolder, bool create);

// Finds the hot pixels of the gray image (spread about the median, brightest first, never in
// row 0) and replaces the map's content. Returns the count, or -1 when the image has no map.
int FindHot(CFrameImage& gray, float nsigma);

// Patches the listed pixels of the current frame from the pixel 4 rows and 4 columns away.
void KillHot(CFrameImage& gray);

// Writes the map as "x y value index" lines. False when the file could not be written.
bool SaveHot(const CFrameImage& gray, const std::optional<std::filesystem::path>& folder,
             const Trace& trace);

// Reads the file into the map, keeping only entries that lie inside the frame. False, with
// the map untouched, when the file could not be opened.
bool LoadHot(CFrameImage& gray, const std::optional<std::filesystem::path>& folder,
             const Trace& trace);

}  // namespace starsift
