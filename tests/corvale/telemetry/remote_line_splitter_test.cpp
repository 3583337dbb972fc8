/*
 * Tests RemoteLineSplitter, which gathers bytes from successive reads into lines under a length
 * limit set at construction. Feed appends finished pieces to the caller's vector, and Finish
 * flushes an unterminated last line. A line longer than the limit becomes one overlong piece, and
 * its bytes are discarded up to its newline. Texts writes overlong pieces as "<overlong>" so the
 * expected vectors can name them.
 */
#include "corvale/telemetry/remote_line_splitter.h"

#include <gtest/gtest.h>

namespace corvale {
namespace {

std::vector<std::string> Texts(const std::vector<RemoteLineSplitter::Piece>& pieces) {
    std::vector<std::string> texts;
    for (const auto& piece : pieces) {
        texts.push_back(piece.overlong ? "<overlong>" : piece.line);
    }
    return texts;
}

TEST(RemoteLineSplitter, LinesAcrossReadsAndLineEnds) {
    RemoteLineSplitter splitter(20);
    std::vector<RemoteLineSplitter::Piece> pieces;
    splitter.Feed("QV_Remote", pieces);
    EXPECT_TRUE(pieces.empty());
    // "\r\n" ends a line as well as "\n", and the carriage return is not kept.
    splitter.Feed("Guide\r\npulse 2 5", pieces);
    splitter.Feed("00\n\nlast", pieces);
    splitter.Finish(pieces);
    EXPECT_EQ(Texts(pieces),
              (std::vector<std::string>{"QV_RemoteGuide", "pulse 2 500", "", "last"}));
    EXPECT_EQ(splitter.Buffered(), 0u);
}

TEST(RemoteLineSplitter, OverlongLineIsReportedOnceAndDroppedUpToItsEnd) {
    RemoteLineSplitter splitter(10);
    std::vector<RemoteLineSplitter::Piece> pieces;
    splitter.Feed("0123456789", pieces);  // exactly at the limit, not yet ended
    splitter.Feed("A", pieces);           // one past it
    for (int i = 0; i < 1000; ++i) {
        splitter.Feed("more bytes without an end ", pieces);
        // However many bytes follow, the splitter keeps at most the limit plus one byte while it
        // skips an overlong line.
        EXPECT_LE(splitter.Buffered(), 11u);
    }
    // "0123456789\r" is exactly 10 bytes once the carriage return is dropped, so it is taken.
    // "0123456789x" is 11 bytes and overlong.
    splitter.Feed(" still\nok\n0123456789\r\n0123456789x\n", pieces);
    EXPECT_EQ(Texts(pieces),
              (std::vector<std::string>{"<overlong>", "ok", "0123456789", "<overlong>"}));
}

TEST(RemoteLineSplitter, OverlongLastLineAtTheEndOfTheStream) {
    RemoteLineSplitter splitter(4);
    std::vector<RemoteLineSplitter::Piece> pieces;
    // The line ends in a carriage return but no newline. Finish still gives "abcd" without the
    // carriage return.
    splitter.Feed("abcd\r", pieces);
    splitter.Finish(pieces);
    splitter.Feed("abcdefgh", pieces);
    splitter.Finish(pieces);
    EXPECT_EQ(Texts(pieces), (std::vector<std::string>{"abcd", "<overlong>"}));
}

}  // namespace
}  // namespace corvale
