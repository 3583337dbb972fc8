#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "starsift/engine/pixel_format.h"

namespace starsift::measure {

enum class ReadStatus {
    Frame,      // a complete frame was delivered
    End,        // every frame has been delivered
    Truncated,  // the input ends inside a frame or before its declared frame count
    Error,      // the input could not be read
};

// A sequence of frames of one format and size, read one at a time into a caller's buffer that
// the source sizes once.
class FrameSource {
public:
    virtual ~FrameSource() = default;

    virtual PixelFormat format() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Bytes per row of the first plane handed to the engine; 0 for packed rows.
    virtual int stride() const { return 0; }
    virtual size_t frameBytes() const = 0;

    // Reads the next frame. On Truncated and Error, |message| says what happened.
    virtual ReadStatus Read(std::vector<uint8_t>& frame, std::string& message) = 0;

    // Capture times in milliseconds from the first frame, one per frame; empty when the input
    // carries none.
    virtual const std::vector<int64_t>& timestampsMs() const { return noTimestamps_; }

    // Notes about the input worth telling the user (unexpected trailing data, ...).
    virtual const std::vector<std::string>& notes() const { return noNotes_; }

private:
    std::vector<int64_t> noTimestamps_;
    std::vector<std::string> noNotes_;
};

}  // namespace starsift::measure
