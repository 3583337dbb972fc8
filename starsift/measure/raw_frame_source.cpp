/*
 * Opens a file of raw frames stored back to back with no header and serves them one at a time
 * through the FrameSource interface. RawFrameBytes sets the size of one frame from the pixel
 * format and the two sides. OpenRawSource uses that size to check the path and the file length,
 * then splits the length into complete frames and leftover bytes, which it hands to
 * RawFrameSource. RawFrameSource reads frames in file order from its own stream. Once the complete
 * frames are used up, it reports a partial tail as Truncated, or else End.
 */
#include "starsift/measure/raw_frame_source.h"

#include <fstream>
#include <system_error>

#include "starsift/engine/star_engine.h"

namespace starsift::measure {
namespace {

// Rounds half a side up, for half-size chroma and YUY2 pairs: a side of 5 gives 3.
uint64_t HalfUp(int side) {
    return (static_cast<uint64_t>(side) + 1) / 2;
}
// Rounds a quarter of a side up, for the YVU9 chroma planes: a side of 5 gives 2.
uint64_t QuarterUp(int side) {
    return (static_cast<uint64_t>(side) + 3) / 4;
}

class RawFrameSource : public FrameSource {
public:
    RawFrameSource(std::ifstream file, PixelFormat format, int width, int height,
                   uint64_t frameBytes, uint64_t completeFrames, uint64_t leftoverBytes)
        : file_(std::move(file)),
          format_(format),
          width_(width),
          height_(height),
          frameBytes_(frameBytes),
          completeFrames_(completeFrames),
          leftoverBytes_(leftoverBytes) {}

    PixelFormat format() const override { return format_; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    int stride() const override { return RawFrameStride(format_, width_); }
    size_t frameBytes() const override { return static_cast<size_t>(frameBytes_); }

    // The frame and leftover counts are fixed at open, so a file that grows later is not seen.
    // After the last complete frame, each further call gives Truncated again when leftover bytes
    // exist (next_ no longer moves), and End otherwise.
    ReadStatus Read(std::vector<uint8_t>& frame, std::string& message) override {
        if (next_ >= completeFrames_) {
            if (leftoverBytes_ > 0) {
                message = "last frame truncated (" + std::to_string(leftoverBytes_) + " of " +
                          std::to_string(frameBytes_) + " bytes)";
                return ReadStatus::Truncated;
            }
            return ReadStatus::End;
        }
        frame.resize(frameBytes());
        file_.read(reinterpret_cast<char*>(frame.data()),
                   static_cast<std::streamsize>(frame.size()));
        // Checks the byte count as well as the stream state, so a short read is reported as an
        // Error rather than returned as a partly filled frame.
        if (!file_ || static_cast<size_t>(file_.gcount()) != frame.size()) {
            message = "cannot read frame " + std::to_string(next_);
            return ReadStatus::Error;
        }
        ++next_;
        return ReadStatus::Frame;
    }

private:
    std::ifstream file_;
    PixelFormat format_;
    int width_;
    int height_;
    uint64_t frameBytes_;
    uint64_t completeFrames_;
    uint64_t leftoverBytes_;
    uint64_t next_ = 0;
};

}  // namespace

uint64_t RawFrameBytes(PixelFormat format, int width, int height) {
    if (width <= 0 || height <= 0 || width > kMaxFrameSide || height > kMaxFrameSide) {
        return 0;
    }
    const uint64_t w = static_cast<uint64_t>(width);
    const uint64_t h = static_cast<uint64_t>(height);
    switch (format) {
        case PixelFormat::Gray8:
            return w * h;
        case PixelFormat::Yuy2:
            // Two pixels share four bytes, so an odd width pads its row: width 5 and height 3 give
            // 3 x 4 x 3 = 36 bytes.
            return HalfUp(width) * 4 * h;
        case PixelFormat::Bgr:
            return w * h * 3;
        case PixelFormat::Bgrx:
            return w * h * 4;
        case PixelFormat::I420:
        case PixelFormat::Yv12:
            // A full luma plane plus two chroma planes at half size each way, rounded up: 5 x 3
            // gives 15 + 2 x 3 x 2 = 27 bytes.
            return w * h + 2 * HalfUp(width) * HalfUp(height);
        case PixelFormat::Yvu9:
            // Two chroma planes at a quarter size each way, rounded up: 5 x 3 gives 15 + 2 x 2 x 1
            // = 19 bytes.
            return w * h + 2 * QuarterUp(width) * QuarterUp(height);
    }
    // Reached only for a format value outside the listed cases; the 0 makes OpenRawSource refuse
    // it.
    return 0;
}

int RawFrameStride(PixelFormat format, int width) {
    // An odd-width YUY2 row of width 5 takes 12 bytes, not the 10 that width x 2 would give.
    if (format == PixelFormat::Yuy2 && width % 2 != 0) {
        return static_cast<int>(HalfUp(width) * 4);
    }
    return 0;
}

std::unique_ptr<FrameSource> OpenRawSource(const std::filesystem::path& path, PixelFormat format,
                                           int width, int height, std::string& error) {
    const uint64_t frameBytes = RawFrameBytes(format, width, height);
    if (frameBytes == 0) {
        error = "unusable frame size " + std::to_string(width) + "x" + std::to_string(height);
        return nullptr;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = path.string() + ": " + (ec ? ec.message() : std::string("not a regular file"));
        return nullptr;
    }
    const uint64_t fileSize = std::filesystem::file_size(path, ec);
    if (ec) {
        error = path.string() + ": " + ec.message();
        return nullptr;
    }
    // Also rejects an empty file, so at least one complete frame exists and the count below is one
    // or more.
    if (fileSize < frameBytes) {
        error = path.string() + ": file too short for one " + std::to_string(width) + "x" +
                std::to_string(height) + " " + std::string(PixelFormatName(format)) + " frame (" +
                std::to_string(fileSize) + " of " + std::to_string(frameBytes) + " bytes)";
        return nullptr;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path.string() + ": cannot open";
        return nullptr;
    }
    // frameBytes is nonzero past the first check. A 100-byte file of 27-byte frames gives 3
    // complete frames and 19 leftover bytes.
    return std::make_unique<RawFrameSource>(std::move(file), format, width, height, frameBytes,
                                            fileSize / frameBytes, fileSize % frameBytes);
}

}  // namespace starsift::measure
