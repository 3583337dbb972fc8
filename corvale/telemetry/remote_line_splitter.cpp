/*
 * Splits streamed bytes into lines. Feed adds each stretch up to a '\n' to partial_. At each '\n'
 * it emits the buffered line, without a trailing '\r', or an overlong marker. discarding_ lasts
 * across calls, so an overlong line's remaining bytes are skipped until its '\n' arrives, however
 * the input is chunked. Finish flushes a last line that has no '\n' and resets both fields.
 */
#include "corvale/telemetry/remote_line_splitter.h"

namespace corvale {

void RemoteLineSplitter::Feed(std::string_view bytes, std::vector<Piece>& pieces) {
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view chunk = bytes.substr(0, end);
        if (!discarding_) {
            // The '\r' of a "\r\n" line end may sit right at the limit.
            const std::size_t room = maxLineLength_ + 1 - partial_.size();
            if (chunk.size() > room) {
                discarding_ = true;
                partial_.clear();
                pieces.push_back(Piece{true, {}});
            } else {
                partial_.append(chunk);
            }
        }
        if (end == std::string_view::npos) {
            break;
        }
        if (!discarding_) {
            std::string line = std::move(partial_);
            partial_.clear();
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            // The spare byte of room also admits limit+1 bytes with no '\r': with limit 4,
            // "abcde\n" fits room 5 but stays 5 long after the '\r' check, so it is reported
            // overlong here.
            if (line.size() > maxLineLength_) {
                pieces.push_back(Piece{true, {}});
            } else {
                pieces.push_back(Piece{false, std::move(line)});
            }
        }
        // The '\n' ends a dropped line, so keeping is resumed for the next one.
        discarding_ = false;
        bytes.remove_prefix(end + 1);
    }
}

void RemoteLineSplitter::Finish(std::vector<Piece>& pieces) {
    if (!discarding_ && !partial_.empty()) {
        std::string line = std::move(partial_);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.size() > maxLineLength_) {
            pieces.push_back(Piece{true, {}});
        } else {
            pieces.push_back(Piece{false, std::move(line)});
        }
    }
    partial_.clear();
    discarding_ = false;
}

}  // namespace corvale
