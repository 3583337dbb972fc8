/*
 * Reads a SER video file and turns each frame into GRAY8 through the FrameSource interface.
 * OpenSerSource checks the path, parses the 178-byte header and works out how many whole frames
 * the file holds. It then builds SerFrameSource and calls PrepareSamples and then LoadTimestamps
 * before returning the source. PrepareSamples settles the byte order and the sample depth that
 * Read later uses. Each Read seeks to its frame by index, so the stream position that the trailer
 * load leaves does not matter. Conversion goes through SerFrameToGray with sampleLayout_, a copy
 * of the header whose depth may be raised to 16.
 */
#include "starsift/measure/ser_frame_source.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <system_error>

#include "starsift/measure/ser_header.h"

namespace starsift::measure {
namespace {

// SER timestamps count 100-nanosecond ticks.
constexpr int64_t kTicksPerMillisecond = 10000;

class SerFrameSource : public FrameSource {
public:
    SerFrameSource(std::ifstream file, SerHeader header, int64_t completeFrames,
                   ByteOrderChoice byteOrder)
        : file_(std::move(file)),
          header_(std::move(header)),
          completeFrames_(completeFrames),
          byteOrderChoice_(byteOrder) {
        // Starts as the declared header. PrepareSamples may raise its depth to 16, while header_
        // keeps the declared values used for sizes and messages.
        sampleLayout_ = header_;
    }

    PixelFormat format() const override { return PixelFormat::Gray8; }
    int width() const override { return header_.width; }
    int height() const override { return header_.height; }
    size_t frameBytes() const override {
        return static_cast<size_t>(header_.width) * static_cast<size_t>(header_.height);
    }
    const std::vector<int64_t>& timestampsMs() const override { return timestampsMs_; }
    const std::vector<std::string>& notes() const override { return notes_; }

    // Frames come out in order from 0. Past the complete frames, a file shorter than its declared
    // count gives Truncated on every further call, and End otherwise.
    ReadStatus Read(std::vector<uint8_t>& frame, std::string& message) override {
        if (next_ >= completeFrames_) {
            if (completeFrames_ < header_.frameCount) {
                message = "file ends inside frame " + std::to_string(completeFrames_) + " of the " +
                          std::to_string(header_.frameCount) + " its header declares";
                return ReadStatus::Truncated;
            }
            return ReadStatus::End;
        }
        if (!ReadRaw(next_)) {
            message = "cannot read frame " + std::to_string(next_);
            return ReadStatus::Error;
        }
        // The order is still unknown here only when frame 0 was too flat to judge. Each later
        // frame gets a try until one decides, and until then Little is assumed.
        if (header_.bytesPerSample() == 2 && !byteOrder_) {
            byteOrder_ = DetectByteOrder(raw_, header_.pixelDepth);
        }
        frame.resize(frameBytes());
        SerFrameToGray(raw_, sampleLayout_, byteOrder_.value_or(ByteOrder::Little), frame);
        ++next_;
        return ReadStatus::Frame;
    }

    // Settles how 16-bit samples are read, from the first frame: the byte order (unless the
    // user chose it), and the depth, since some writers store samples aligned to the top bit
    // while declaring fewer bits; scaling those by the declared depth would saturate them all.
    bool PrepareSamples() {
        if (header_.bytesPerSample() != 2) {
            return true;
        }
        if (byteOrderChoice_ != ByteOrderChoice::Auto) {
            byteOrder_ =
                byteOrderChoice_ == ByteOrderChoice::Big ? ByteOrder::Big : ByteOrder::Little;
        }
        if (!ReadRaw(0)) {
            return false;
        }
        if (!byteOrder_) {
            byteOrder_ = DetectByteOrder(raw_, header_.pixelDepth);
        }
        // pixelDepth is 1 ... 16 in a parsed header, so the shift fits in 32 bits. Only frame 0 is
        // examined, and the result holds for the whole file. Example: a declared 12 bits gives
        // 4095. A first frame holding 65520 is then read at 16 bits with a shift of 8, because a
        // shift of 4 would give 65520 >> 4 = 4095, which clamps to 255.
        const uint32_t declaredMax = (1u << header_.pixelDepth) - 1u;
        if (header_.pixelDepth < 16 &&
            LargestSample(raw_, byteOrder_.value_or(ByteOrder::Little)) > declaredMax) {
            sampleLayout_.pixelDepth = 16;
            notes_.push_back("samples exceed the declared " + std::to_string(header_.pixelDepth) +
                             "-bit depth; read as 16-bit");
        }
        return true;
    }

    // Reads the timestamp trailer when the file holds one for every frame and the stamps run
    // forward; otherwise the frames stay without times.
    void LoadTimestamps(uint64_t fileSize) {
        // The trailer starts right after the declared frames: 100 mono 8-bit 640 x 480 frames put
        // it at 178 + 100 x 307200 = 30720178.
        const uint64_t trailerAt =
            kSerHeaderBytes + static_cast<uint64_t>(header_.frameCount) * header_.frameBytes();
        // A truncated file cannot hold a full trailer, and a file with nothing past the frames has
        // none.
        if (completeFrames_ < header_.frameCount || header_.frameCount == 0 ||
            fileSize <= trailerAt) {
            return;
        }
        const uint64_t trailerBytes =
            static_cast<uint64_t>(header_.frameCount) * kSerTimestampBytes;
        const uint64_t extra = fileSize - trailerAt;
        if (extra < trailerBytes) {
            notes_.push_back(std::to_string(extra) +
                             " bytes after the frames are too few for a timestamp trailer; "
                             "ignored");
            return;
        }
        if (extra > trailerBytes) {
            notes_.push_back(std::to_string(extra - trailerBytes) +
                             " unexpected bytes after the timestamp trailer; ignored");
        }
        std::vector<uint8_t> trailer(static_cast<size_t>(trailerBytes));
        file_.seekg(static_cast<std::streamoff>(trailerAt));
        file_.read(reinterpret_cast<char*>(trailer.data()),
                   static_cast<std::streamsize>(trailer.size()));
        // On a failed read the stream state is cleared and the source keeps no times; ReadRaw also
        // clears the state before each seek.
        if (!file_) {
            file_.clear();
            return;
        }
        std::vector<int64_t> stamps(static_cast<size_t>(header_.frameCount));
        for (size_t i = 0; i < stamps.size(); ++i) {
            uint64_t value = 0;
            // Each stamp is an 8-byte little-endian tick count.
            for (size_t b = 0; b < kSerTimestampBytes; ++b) {
                value |= static_cast<uint64_t>(trailer[i * kSerTimestampBytes + b]) << (8 * b);
            }
            stamps[i] = static_cast<int64_t>(value);
            // A zero, negative or backward stamp drops the whole trailer and leaves timestampsMs_
            // empty; equal neighbours pass.
            if (stamps[i] <= 0 || (i > 0 && stamps[i] < stamps[i - 1])) {
                return;
            }
        }
        timestampsMs_.resize(stamps.size());
        for (size_t i = 0; i < stamps.size(); ++i) {
            // Times are relative to the first frame and truncated to whole milliseconds: 123456
            // ticks after it give 12.
            timestampsMs_[i] = (stamps[i] - stamps[0]) / kTicksPerMillisecond;
        }
    }

private:
    // Seeks to frame |index| counted from the end of the header, so frames may be read in any
    // order. Clearing the state first lets the seek work after an earlier failed or end-of-file
    // read. For 16-bit files, frame 0 is read once by PrepareSamples and again by the first Read.
    bool ReadRaw(int64_t index) {
        raw_.resize(static_cast<size_t>(header_.frameBytes()));
        file_.clear();
        file_.seekg(static_cast<std::streamoff>(kSerHeaderBytes + static_cast<uint64_t>(index) *
                                                                      header_.frameBytes()));
        file_.read(reinterpret_cast<char*>(raw_.data()), static_cast<std::streamsize>(raw_.size()));
        return file_ && static_cast<size_t>(file_.gcount()) == raw_.size();
    }

    std::ifstream file_;
    SerHeader header_;
    SerHeader sampleLayout_;  // the header as the samples are read
    int64_t completeFrames_ = 0;
    ByteOrderChoice byteOrderChoice_;
    // Empty until it is set from the user's choice or found by DetectByteOrder.
    std::optional<ByteOrder> byteOrder_;
    int64_t next_ = 0;
    // Holds one frame's undecoded bytes and is reused across reads.
    std::vector<uint8_t> raw_;
    std::vector<int64_t> timestampsMs_;
    std::vector<std::string> notes_;
};

}  // namespace

std::unique_ptr<FrameSource> OpenSerSource(const std::filesystem::path& path,
                                           ByteOrderChoice byteOrder, std::string& error) {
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
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path.string() + ": cannot open";
        return nullptr;
    }
    std::array<uint8_t, kSerHeaderBytes> bytes{};
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const auto got = static_cast<size_t>(file.gcount());
    SerHeader header;
    std::string reason;
    // Passing only the bytes actually read lets ParseSerHeader reject a file shorter than the
    // header. Once it succeeds, the file holds at least 178 bytes, so the subtraction below cannot
    // wrap.
    if (!ParseSerHeader(std::span<const uint8_t>(bytes.data(), got), header, reason)) {
        error = path.string() + ": " + reason;
        return nullptr;
    }
    // A zero count is refused even when frame data follows, because the count caps how many frames
    // are read.
    if (header.frameCount == 0) {
        error = path.string() + ": the header declares no frames";
        return nullptr;
    }
    const uint64_t frameBytes = header.frameBytes();
    const uint64_t available = fileSize - kSerHeaderBytes;
    // frameBytes is at least 1 for a parsed header. Frames beyond the declared count are never
    // read, and a short file keeps only whole frames. Example: 100 declared frames of 307200 bytes
    // with 20000000 bytes after the header give 65 frames, then Truncated.
    const int64_t complete = static_cast<int64_t>(
        std::min<uint64_t>(available / frameBytes, static_cast<uint64_t>(header.frameCount)));
    if (complete == 0) {
        error = path.string() + ": file too short for one " + std::to_string(header.width) + "x" +
                std::to_string(header.height) + " frame (" + std::to_string(available) + " of " +
                std::to_string(frameBytes) + " bytes after the header)";
        return nullptr;
    }
    auto source =
        std::make_unique<SerFrameSource>(std::move(file), std::move(header), complete, byteOrder);
    // Reads frame 0 of a 16-bit file; a failure here rejects the file before any Read.
    if (!source->PrepareSamples()) {
        error = path.string() + ": cannot read the first frame";
        return nullptr;
    }
    // Moves the stream position, which each Read undoes by seeking to its own frame.
    source->LoadTimestamps(fileSize);
    return source;
}

}  // namespace starsift::measure
