/*
 * Sends one command line over a Unix stream socket and reads back a single reply line. One
 * deadline is fixed at entry and covers the whole exchange. The socket is non-blocking, so
 * connect, send and recv each fall back to WaitFor when they would block, and every wait is
 * measured against that same absolute deadline instead of restarting the timeout. The reply is cut
 * at its first newline and sorted by ParseRemoteReply into taken, refused or garbled, and
 * FileDescriptor closes the socket on every return path.
 */
#include "corvale/telemetry/remote_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "corvale/telemetry/remote_command.h"

namespace corvale {

namespace {

// Owns one descriptor and closes it on destruction; copying is deleted so that a descriptor is
// never closed twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Monotonic milliseconds, so changes to the wall clock neither stretch nor cut a deadline; e.g. 12
// s and 345678901 ns give 12345.
long long NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Waits for `events` on `fd` until `deadline`; false on time-out or error.
bool WaitFor(int fd, short events, long long deadline) {
    for (;;) {
        // Recomputed on each pass, so a poll interrupted by a signal waits only for the time that
        // is left.
        const long long left = deadline - NowMs();
        if (left <= 0) {
            return false;
        }
        pollfd entry{fd, events, 0};
        const int ready = poll(&entry, 1, static_cast<int>(left));
        // A positive count also covers error or hang-up events; the caller's next send or recv
        // then reports the failure.
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

RemoteClientResult Fail(RemoteClientCode code, std::string error) {
    RemoteClientResult result;
    result.code = code;
    result.error = std::move(error);
    return result;
}

}  // namespace

RemoteClientResult SendRemoteLine(const std::string& socketPath, std::string_view line,
                                  int timeoutMs) {
    // A zero or negative timeout puts the deadline at now, so any step that would have to wait
    // fails at once.
    const long long deadline = NowMs() + (timeoutMs > 0 ? timeoutMs : 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) {
        return Fail(RemoteClientCode::kFailed, "socket path too long or empty");
    }
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);

    // Non-blocking, so no call can hang past the deadline; WaitFor does the waiting instead.
    FileDescriptor fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) {
        return Fail(RemoteClientCode::kFailed, std::strerror(errno));
    }
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // A missing socket file and a socket that nobody accepts on both count as no listener, not
        // as a system failure.
        if (errno == ENOENT || errno == ECONNREFUSED) {
            return Fail(RemoteClientCode::kNotListening,
                        "no Corvale is listening on " + socketPath);
        }
        if (errno != EAGAIN && errno != EINPROGRESS) {
            return Fail(RemoteClientCode::kFailed, std::strerror(errno));
        }
        // The listener's backlog is full: wait until it takes us.
        if (!WaitFor(fd.get(), POLLOUT, deadline)) {
            return Fail(RemoteClientCode::kNoReply, "Corvale did not accept the connection");
        }
    }

    std::string request(line);
    request += '\n';
    std::size_t sentTotal = 0;
    while (sentTotal < request.size()) {
        // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE in this
        // process.
        const ssize_t sent =
            send(fd.get(), request.data() + sentTotal, request.size() - sentTotal, MSG_NOSIGNAL);
        if (sent > 0) {
            sentTotal += static_cast<std::size_t>(sent);
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitFor(fd.get(), POLLOUT, deadline)) {
                return Fail(RemoteClientCode::kNoReply, "Corvale did not take the command");
            }
        } else if (!(sent < 0 && errno == EINTR)) {
            return Fail(RemoteClientCode::kFailed, std::strerror(errno));
        }
    }
    // Our side is done; the listener closes after its reply.
    shutdown(fd.get(), SHUT_WR);

    std::string reply;
    for (;;) {
        // Checked before each read, so bytes after the first newline are dropped and nothing more
        // is read.
        const std::size_t end = reply.find('\n');
        if (end != std::string::npos) {
            reply.resize(end);
            break;
        }
        // Once more than 4 * 200 = 800 bytes have arrived without a newline, the reply is refused,
        // so a peer that never ends its line cannot grow the buffer without bound.
        if (reply.size() > 4 * kMaxRemoteLineLength) {
            return Fail(RemoteClientCode::kFailed, "garbled reply");
        }
        char buffer[256];
        const ssize_t got = recv(fd.get(), buffer, sizeof buffer, 0);
        if (got > 0) {
            reply.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            if (reply.empty()) {
                return Fail(RemoteClientCode::kNoReply, "Corvale closed without a reply");
            }
            break;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!WaitFor(fd.get(), POLLIN, deadline)) {
                return Fail(RemoteClientCode::kNoReply, "no reply from Corvale in time");
            }
        } else if (errno != EINTR) {
            return Fail(RemoteClientCode::kFailed, std::strerror(errno));
        }
    }
    if (!reply.empty() && reply.back() == '\r') {
        reply.pop_back();
    }
    const RemoteReply parsed = ParseRemoteReply(reply);
    RemoteClientResult result;
    // The raw line is kept even when it is garbled, so the caller can show it.
    result.reply = reply;
    if (!parsed.valid) {
        result.code = RemoteClientCode::kFailed;
        result.error = "garbled reply";
    } else {
        result.code = parsed.taken ? RemoteClientCode::kTaken : RemoteClientCode::kRefused;
    }
    return result;
}

}  // namespace corvale
