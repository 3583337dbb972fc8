/*
 * Finds, repairs and stores the hot pixels of a gray byte frame. FindHot builds a histogram of
 * values and sets a limit at the median plus nsigma times the spread about the median. It then
 * fills the frame's hot pixel map, in row order, with the brightest pixels above that limit, at
 * most kHotPixelCapacity of them. KillHot overwrites each mapped pixel with the one four rows and
 * four columns away. SaveHot and LoadHot write and read the map as "x y value index" lines in a
 * folder under the documents folder. The map must exist before any of the four does its work, and
 * loaded entries are checked against the current frame.
 */
#include "hot_pixel_map.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <system_error>

namespace starsift {
namespace {

constexpr const char* kFolderName = "Corvale";
constexpr int kGrayLevels = 256;

// The number of entries that may be read: 0 without a map, otherwise the stored count clamped to
// the map's capacity.
int UsableCount(const CFrameImage& gray) {
    if (!gray.HasHotPixelMap()) {
        return 0;
    }
    return std::clamp(gray.hotPixelCount, 0, kHotPixelCapacity);
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

enum class Field { Missing, Valid, OutOfRange };

// Reads the next whitespace-separated integer of a line, as a "%d" conversion would.
Field NextInteger(const char*& cursor, const char* end, long long& value) {
    while (cursor != end && IsSpace(*cursor)) {
        ++cursor;
    }
    // A '+' is accepted before the digits, as "%d" accepts it, but "+-" is not; from_chars itself
    // handles a leading '-'.
    if (cursor != end && *cursor == '+') {
        ++cursor;
        if (cursor != end && *cursor == '-') {
            return Field::Missing;
        }
    }
    // For an out-of-range number, from_chars still moves past its digits, so the cursor advances
    // and the rest of the line can be read.
    const auto [next, error] = std::from_chars(cursor, end, value);
    if (error == std::errc::invalid_argument) {
        return Field::Missing;
    }
    cursor = next;
    return error == std::errc() ? Field::Valid : Field::OutOfRange;
}

bool IsBlank(const std::string& line) {
    return std::all_of(line.begin(), line.end(), IsSpace);
}

// An entry is kept only when it names a pixel of this frame and its byte position agrees
// with its coordinates, so the repair can never reach outside the frame.
bool EntryFits(const CFrameImage& gray, long long x, long long y, long long value,
               long long index) {
    if (x < 0 || x >= gray.width || y < 0 || y >= gray.height) {
        return false;
    }
    if (value < 0 || value >= kGrayLevels) {
        return false;
    }
    // The byte index must match the coordinates: with stride 640 and step 1, x 10 and y 2 must
    // carry index 2 * 640 + 10 = 1290.
    const long long expected = y * gray.stride + x * gray.step;
    return index == expected && index < gray.pixelCount;
}

// Gray level at which the brightest kHotPixelCapacity candidates end, and how many pixels of
// exactly that level still fit. Candidates are pixels above limit outside row 0.
struct Cutoff {
    int level = kGrayLevels;
    int quotaAtLevel = 0;
};

// Walks the levels from 255 down while each level is above limit, adding up their counts. Once the
// running total reaches capacity, that level becomes the cutoff, and only the remainder fits at
// it. For example, 60,000 pixels at 255 and 50,000 at 254 give cutoff 254 with a quota of 40,000.
// If capacity is never reached, the cutoff is the lowest level above limit, with its whole count.
// If no level is above limit, the level stays 256, which no byte reaches, so nothing is taken.
Cutoff FindCutoff(const std::array<int, kGrayLevels>& candidates, double limit) {
    Cutoff cutoff;
    int taken = 0;
    for (int level = kGrayLevels - 1; level >= 0 && level > limit; --level) {
        const int count = candidates[static_cast<size_t>(level)];
        if (taken + count >= kHotPixelCapacity) {
            cutoff.level = level;
            cutoff.quotaAtLevel = kHotPixelCapacity - taken;
            return cutoff;
        }
        taken += count;
        cutoff.level = level;
        cutoff.quotaAtLevel = count;
    }
    return cutoff;
}

}  // namespace

std::optional<std::filesystem::path> HotFolder(
    const std::optional<std::filesystem::path>& documentsFolder, bool create) {
    if (!documentsFolder || documentsFolder->empty()) {
        return std::nullopt;
    }
    // The hot pixel folder is a fixed subfolder of the documents folder.
    std::filesystem::path folder = *documentsFolder / kFolderName;
    if (create) {
        // The error_code overloads keep filesystem failures from throwing. A failed existence
        // check also leads to a creation attempt.
        std::error_code error;
        if (!std::filesystem::exists(folder, error)) {
            // A folder that cannot be made shows up as a file that cannot be opened.
            std::filesystem::create_directories(folder, error);
        }
    }
    return folder;
}

// Returns -1 without a map. The count is reset before the frame checks, so a frame with no block,
// a type other than GrayByte or no pixels gets an empty map and 0.
int FindHot(CFrameImage& gray, float nsigma) {
    if (!gray.HasHotPixelMap()) {
        return -1;
    }
    gray.hotPixelCount = 0;
    if (!gray.HasBlock() || gray.pixelType != PixelType::GrayByte || gray.pixelCount <= 0) {
        return 0;
    }

    // Gray bytes have 256 levels, so a histogram orders the pixels by value exactly as a full
    // sort would, without allocating.
    std::array<int, kGrayLevels> histogram{};
    std::array<int, kGrayLevels> candidates{};
    for (int row = 0; row < gray.height; ++row) {
        const uint8_t* line = gray.data + static_cast<ptrdiff_t>(row) * gray.stride;
        for (int column = 0; column < gray.width; ++column) {
            const uint8_t value = line[static_cast<ptrdiff_t>(column) * gray.step];
            ++histogram[value];
            // Row 0 counts toward the median and the spread but is never a candidate.
            if (row != 0) {
                ++candidates[value];
            }
        }
    }

    // The median is the first level whose running count passes half the pixel count; for 9 pixels,
    // that is the fifth smallest value.
    const int medianPosition = gray.pixelCount / 2;
    int median = 0;
    for (int seen = 0; median < kGrayLevels; ++median) {
        seen += histogram[static_cast<size_t>(median)];
        if (seen > medianPosition) {
            break;
        }
    }

    // The spread is the root mean square deviation from the median, not from the mean, taken over
    // all pixels.
    double squares = 0.0;
    for (int level = 0; level < kGrayLevels; ++level) {
        const double deviation = level - median;
        squares += histogram[static_cast<size_t>(level)] * deviation * deviation;
    }
    const double spread = std::sqrt(squares / gray.pixelCount);
    // For example, median 20, spread 3 and nsigma 5 give limit 35, so values of 36 and above are
    // candidates.
    const double limit = median + static_cast<double>(nsigma) * spread;

    // Scanning rows in order leaves the map sorted by row.
    const Cutoff cutoff = FindCutoff(candidates, limit);
    // Pixels below the cutoff level are skipped and pixels above it are all taken. At the cutoff
    // level, only the first quota in scan order are taken, so the map never exceeds
    // kHotPixelCapacity.
    int quota = cutoff.quotaAtLevel;
    int count = 0;
    for (int row = 1; row < gray.height && count < kHotPixelCapacity; ++row) {
        for (int column = 0; column < gray.width && count < kHotPixelCapacity; ++column) {
            const int index = row * gray.stride + column * gray.step;
            const int value = gray.data[index];
            if (value < cutoff.level) {
                continue;
            }
            if (value == cutoff.level) {
                if (quota == 0) {
                    continue;
                }
                --quota;
            }
            // The stored index is the byte offset row * stride + column * step, the same form
            // EntryFits demands on loading.
            gray.hotPixels[static_cast<size_t>(count)] = HotPixel{column, row, index, value};
            ++count;
        }
    }
    gray.hotPixelCount = count;
    return count;
}

void KillHot(CFrameImage& gray) {
    const int count = UsableCount(gray);
    if (count == 0 || !gray.HasBlock()) {
        return;
    }
    // Indices at or beyond the smaller of the pixel count and the byte count are skipped.
    const long long size = std::min(gray.pixelCount, gray.byteCount);
    // With width 640 the offset is 2564. Index 1000 lies within the first 5 * 640 = 3200 and
    // copies from 3564, while index 5000 copies from 2436.
    const long long offset = 4LL * gray.width + 4;
    for (int i = 0; i < count; ++i) {
        const long long index = gray.hotPixels[static_cast<size_t>(i)].index;
        if (index < 0 || index >= size) {
            continue;
        }
        const long long source = index <= 5LL * gray.width ? index + offset : index - offset;
        // Frames of fewer than ten rows or five columns have no pixel 4 rows and 4 columns away
        // for some entries; those stay as they are.
        if (source < 0 || source >= size) {
            continue;
        }
        // Entries are repaired in map order, so a source that is itself a hot pixel already
        // repaired in this loop passes on its repaired value.
        gray.data[index] = gray.data[source];
    }
}

bool SaveHot(const CFrameImage& gray, const std::optional<std::filesystem::path>& folder,
             const Trace& trace) {
    trace("save hot pixels");
    const int count = UsableCount(gray);
    // The path is empty only when there is no folder, and the traces then show it empty.
    const std::string path = folder ? (*folder / kHotPixelFileName).string() : std::string();
    // Without a map there is nothing to save; the file keeps the last good map.
    if (!folder || folder->empty() || !gray.HasHotPixelMap()) {
        trace("Error writing %d hot pixels to file %s", count, path.c_str());
        return false;
    }
    // Opening with "w" replaces any earlier map file.
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        trace("Error writing %d hot pixels to file %s", count, path.c_str());
        return false;
    }
    bool written = true;
    for (int i = 0; i < count && written; ++i) {
        const HotPixel& entry = gray.hotPixels[static_cast<size_t>(i)];
        // The fields go out as x, y, value, index, the order in which LoadHot reads them.
        written =
            std::fprintf(file, "%d %d %d %d\n", entry.x, entry.y, entry.value, entry.index) > 0;
    }
    // Buffered output is flushed at fclose, so its result counts as part of the write.
    written = std::fclose(file) == 0 && written;
    if (!written) {
        trace("Error writing %d hot pixels to file %s", count, path.c_str());
        return false;
    }
    trace("Wrote %d hot pixels to file %s", count, path.c_str());
    return true;
}

bool LoadHot(CFrameImage& gray, const std::optional<std::filesystem::path>& folder,
             const Trace& trace) {
    trace("Load hot pixels");
    // Without a map there is nowhere to put entries, and the file is not opened.
    if (!gray.HasHotPixelMap()) {
        return false;
    }
    const std::string path = folder ? (*folder / kHotPixelFileName).string() : std::string();
    std::ifstream file;
    if (folder && !folder->empty()) {
        file.open(path);
    }
    // With no folder the stream is never opened, and this branch reports the empty path. The map
    // and its count stay as they were.
    if (!file.is_open()) {
        trace("Error opening hot pixel file %s nhotpix %d", path.c_str(), gray.hotPixelCount);
        return false;
    }

    int count = 0;
    int skipped = 0;
    std::string line;
    // At most kHotPixelCapacity entries are read; any lines after that are ignored.
    while (count < kHotPixelCapacity && std::getline(file, line)) {
        if (IsBlank(line)) {
            continue;
        }
        const char* cursor = line.data();
        const char* end = line.data() + line.size();
        std::array<long long, 4> fields{};
        bool complete = true;
        bool inRange = true;
        for (long long& field : fields) {
            const Field result = NextInteger(cursor, end, field);
            if (result == Field::Missing) {
                complete = false;
                break;
            }
            // An out-of-range field is remembered, but the remaining fields are still read, so
            // that the line can be judged complete first.
            inRange = inRange && result == Field::Valid;
        }
        // A line with fewer than four integers ends the read, and the rest of the file is ignored.
        // A line of four integers that is out of range or does not fit this frame is only skipped.
        if (!complete) {
            break;
        }
        const long long x = fields[0];
        const long long y = fields[1];
        const long long value = fields[2];
        const long long index = fields[3];
        if (!inRange || !EntryFits(gray, x, y, value, index)) {
            ++skipped;
            continue;
        }
        gray.hotPixels[static_cast<size_t>(count)] =
            HotPixel{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(index),
                     static_cast<int32_t>(value)};
        ++count;
    }
    // Unused slots go back to the defaults CreateHotPixelMap gives, so nothing from an older map
    // remains past the count.
    for (int i = count; i < kHotPixelCapacity; ++i) {
        gray.hotPixels[static_cast<size_t>(i)] = HotPixel{};
    }
    gray.hotPixelCount = count;
    if (skipped > 0) {
        trace("Skipped %d hot pixel entries outside the frame in %s", skipped, path.c_str());
    }
    trace("Loaded %d hot pixels from file %s", count, path.c_str());
    // Reports success even when no entry was loaded.
    return true;
}

}  // namespace starsift
