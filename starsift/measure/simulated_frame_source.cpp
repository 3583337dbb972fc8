/*
 * Supplies a fixed number of all-zero GRAY8 frames of a given size through the FrameSource
 * interface, with no file behind them.
 */
#include "starsift/measure/simulated_frame_source.h"

#include <algorithm>

namespace starsift::measure {
namespace {

class BlankFrameSource : public FrameSource {
public:
    BlankFrameSource(int width, int height, int64_t count)
        : width_(width), height_(height), count_(count) {}

    PixelFormat format() const override { return PixelFormat::Gray8; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    size_t frameBytes() const override {
        return static_cast<size_t>(width_) * static_cast<size_t>(height_);
    }

    // Refills each frame with zeros, so nothing from the caller's earlier buffer remains. The
    // message is never set.
    ReadStatus Read(std::vector<uint8_t>& frame, std::string&) override {
        if (next_ >= count_) {
            return ReadStatus::End;
        }
        frame.assign(frameBytes(), 0);
        ++next_;
        return ReadStatus::Frame;
    }

private:
    int width_;
    int height_;
    int64_t count_;
    int64_t next_ = 0;
};

}  // namespace

std::unique_ptr<FrameSource> MakeBlankSource(int width, int height, int64_t count) {
    // A negative count becomes 0, so the first Read reports End.
    return std::make_unique<BlankFrameSource>(width, height, std::max<int64_t>(count, 0));
}

}  // namespace starsift::measure
