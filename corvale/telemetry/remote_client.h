#pragma once

#include <string>
#include <string_view>

namespace corvale {

enum class RemoteClientCode {
    kTaken,         // "OK ..."
    kRefused,       // "REFUSED ..."
    kNotListening,  // no socket, or nobody accepts on it
    kNoReply,       // connected, but no reply line within the time allowed
    kFailed,        // the system refused the socket or the exchange, or the reply is garbled
};

struct RemoteClientResult {
    RemoteClientCode code = RemoteClientCode::kFailed;
    std::string reply;  // the reply line without its line end
    std::string error;  // a short reason for the codes other than kTaken and kRefused
};

// Sends one command line to the Corvale listening on `socketPath` and waits at most
// `timeoutMs` for its reply.
RemoteClientResult SendRemoteLine(const std::string& socketPath, std::string_view line,
                                  int timeoutMs);

}  // namespace corvale
