/*
 * Test doubles for the remote channel. RecordingHandler stands in for the command handler, and
 * RawClient is a plain blocking Unix-domain stream client that tests drive byte by byte.
 */
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "corvale/telemetry/remote_command_handler.h"

namespace corvale::testing {

// Records the commands it gets; refuses the ones named in `refuse`.
class RecordingHandler final : public RemoteCommandHandler {
public:
    RemoteOutcome Handle(const RemoteCommand& command) override {
        commands.push_back(command);
        // onCommand runs while the channel is still dispatching inside Poll, so a test can act at
        // that moment, for example by closing the channel.
        if (onCommand) {
            onCommand(command);
        }
        if (command.kind == refuse) {
            return RemoteOutcome::Refused("no engine");
        }
        return RemoteOutcome::Taken();
    }

    std::vector<RemoteCommand> commands;
    // kPulse is the default, which is why pulse lines get "REFUSED no engine" in the channel
    // tests.
    RemoteCommandKind refuse = RemoteCommandKind::kPulse;
    std::function<void(const RemoteCommand&)> onCommand;
};

// A plain client connection to the channel's socket.
class RawClient {
public:
    explicit RawClient(const std::string& path) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // address is zeroed, and strncpy copies at most one byte less than sun_path, so the path
        // always ends in a NUL.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        // A failed connect is only recorded. Tests check Connected() themselves.
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return connected_; }

    void Send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // With MSG_NOSIGNAL, a send to a closed peer returns an error instead of raising
            // SIGPIPE, which would end the test process.
            const ssize_t sent = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            // On error or zero bytes, Send stops without reporting, leaving the rest unsent.
            if (sent <= 0) {
                return;
            }
            done += static_cast<std::size_t>(sent);
        }
    }

    void EndInput() { shutdown(fd_, SHUT_WR); }

    // Everything the channel has written so far, without waiting.
    std::string Take() {
        std::string text;
        char buffer[4096];
        for (;;) {
            // A result of 0 means the peer closed. A negative result, including nothing ready
            // under MSG_DONTWAIT, ends the read. closedByPeer_ stays set once seen.
            const ssize_t got = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got <= 0) {
                closedByPeer_ = closedByPeer_ || got == 0;
                break;
            }
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    }

    bool ClosedByPeer() {
        // A zero-length read only shows after all pending bytes are read, so pending replies are
        // drained first.
        Take();
        return closedByPeer_;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool closedByPeer_ = false;
};

}  // namespace corvale::testing
