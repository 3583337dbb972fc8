#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvale {

// Cuts the byte stream of one remote-control connection into lines ending in '\n'. A line
// that grows beyond the limit is reported once as overlong and its bytes are dropped up to the
// next line end, so that no amount of input makes the buffer grow past the limit. Depends on
// nothing but the standard library, so that it can be fuzzed on its own.
class RemoteLineSplitter {
public:
    struct Piece {
        bool overlong = false;  // true: a dropped overlong line, `line` empty
        std::string line;       // without its '\n'
    };

    explicit RemoteLineSplitter(std::size_t maxLineLength) : maxLineLength_(maxLineLength) {}

    // Appends to `pieces` every line completed by `bytes`.
    void Feed(std::string_view bytes, std::vector<Piece>& pieces);

    // At the end of the stream: a last line without '\n' still counts.
    void Finish(std::vector<Piece>& pieces);

    std::size_t Buffered() const { return partial_.size(); }

private:
    std::size_t maxLineLength_;
    std::string partial_;
    bool discarding_ = false;
};

}  // namespace corvale
