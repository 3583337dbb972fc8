// libFuzzer target: the remote-control stream (line splitting and command parsing) must take
// any bytes without fault; lines stay within the limit and every accepted command reads back
// the same from its own line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "corvale/telemetry/remote_command.h"
#include "corvale/telemetry/remote_line_splitter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The first byte chooses how the stream is cut into reads.
    std::size_t chunk = 1;
    if (!bytes.empty()) {
        chunk = 1 + static_cast<unsigned char>(bytes[0]) % 64;
        bytes.remove_prefix(1);
    }
    corvale::RemoteLineSplitter splitter(corvale::kMaxRemoteLineLength);
    std::vector<corvale::RemoteLineSplitter::Piece> pieces;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        splitter.Feed(bytes.substr(at, chunk), pieces);
        if (splitter.Buffered() > corvale::kMaxRemoteLineLength + 1) {
            __builtin_trap();
        }
    }
    splitter.Finish(pieces);

    for (const auto& piece : pieces) {
        if (piece.line.size() > corvale::kMaxRemoteLineLength) {
            __builtin_trap();
        }
        const corvale::RemoteParseResult result = corvale::ParseRemoteLine(piece.line);
        const std::string refused =
            corvale::RemoteRefusedReply(corvale::RemoteParseCodeText(result.code));
        if (refused.find('\n') != std::string::npos) {
            __builtin_trap();
        }
        if (result.code != corvale::RemoteParseCode::kOk) {
            continue;
        }
        const corvale::RemoteParseResult back =
            corvale::ParseRemoteLine(corvale::FormatRemoteLine(result.command));
        if (back.code != corvale::RemoteParseCode::kOk || !(back.command == result.command)) {
            __builtin_trap();
        }
    }
    // The whole input as one line, and as a reply.
    corvale::ParseRemoteLine(bytes);
    corvale::ParseRemoteReply(bytes);
    return 0;
}
