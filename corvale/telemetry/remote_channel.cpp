/*
 * Serves remote commands over a Unix domain socket on the session's thread. Open checks the
 * folder, replaces a stale socket, binds, and records the socket's device and inode. Poll accepts
 * new peers, reads each client's bytes into line pieces, answers each piece through the parser and
 * the handler, queues one reply line per piece, and flushes without blocking; it then closes
 * broken clients. The `polling_` and `closeRequested_` flags let the handler call Close during a
 * poll without invalidating the client loop.
 */
#include "corvale/telemetry/remote_channel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvale {

namespace {

// Bounds the accept loop so a burst of connections cannot keep a poll from serving the clients it
// already has.
constexpr int kMaxAcceptPerPoll = 16;

// The path must fit together with its terminating NUL, so its length must stay below the size of
// `sun_path`; the copy takes size + 1 bytes to include that NUL. An empty path is refused.
bool MakeAddress(const std::string& path, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Examples: "sock" gives ".", "/sock" gives "/", and "a/b/c" gives "a/b".
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The folder must let nobody else place or replace the socket.
bool PrepareFolder(const std::string& folder) {
    // An existing folder (EEXIST) is accepted only after the checks below. lstat does not follow a
    // symbolic link, so a link in place of the folder fails S_ISDIR.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat info {};
    return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// True unless the socket at `address` is plainly dead (nobody accepts on it). Never waits: a
// listener with a full backlog counts as listening.
bool SomeoneListens(const sockaddr_un& address) {
    // If no probe socket can be made, the socket counts as alive, so Open reports kInUse rather
    // than deleting a socket that may be live.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return true;
    }
    // Only ECONNREFUSED counts as dead. A successful connect, EAGAIN from a full backlog, or any
    // other error counts as alive.
    const bool dead =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        errno == ECONNREFUSED;
    ::close(fd);
    return !dead;
}

// MSG_DONTWAIT keeps the call from blocking, and MSG_NOSIGNAL keeps a vanished peer from raising
// SIGPIPE. The result is ignored because the descriptor is closed right after.
void SendNow(int fd, std::string_view text) {
    // Best effort on a connection about to be closed.
    [[maybe_unused]] const ssize_t sent =
        send(fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

}  // namespace

RemoteChannel::RemoteChannel(RemoteCommandHandler& handler, LogSink* reporter,
                             RemoteChannelLimits limits)
    : handler_(handler), reporter_(reporter), limits_(limits), allowedUid_(geteuid()) {}

RemoteChannel::~RemoteChannel() {
    Close();
}

RemoteChannel::OpenCode RemoteChannel::Open(const std::string& path) {
    // Closing first releases any socket and clients from an earlier Open before a new one is made.
    Close();
    // Only the first failure in a row is reported; a successful Open clears the flag.
    const auto fail = [&](OpenCode code, const std::string& why) {
        ReportOnce(reportedOpenFailure_, "Remote control is off: " + why + ": " + path);
        return code;
    };
    sockaddr_un address{};
    if (!MakeAddress(path, address)) {
        return fail(OpenCode::kPathTooLong, "socket path too long");
    }
    if (!PrepareFolder(FolderOf(path))) {
        return fail(OpenCode::kUnsafeFolder, "folder missing or open to other users");
    }
    struct stat existing {};
    // lstat sees a symbolic link as a non-socket, so the name counts as occupied. Only a socket
    // that refuses connections is unlinked and replaced.
    if (lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            return fail(OpenCode::kPathOccupied, "the name is taken by a file");
        }
        if (SomeoneListens(address)) {
            return fail(OpenCode::kInUse, "another Corvale is listening");
        }
        unlink(path.c_str());
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return fail(OpenCode::kSocketFailed, std::strerror(errno));
    }
    // chmod runs before listen, so the socket accepts no connection while it still has its default
    // mode.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        chmod(path.c_str(), 0600) != 0 || listen(fd, 16) != 0) {
        // errno is saved before close and unlink can overwrite it.
        const std::string why = std::strerror(errno);
        ::close(fd);
        unlink(path.c_str());
        return fail(OpenCode::kSocketFailed, why);
    }
    // The device and inode let Close tell whether the name still refers to this socket before it
    // unlinks it.
    struct stat bound {};
    if (lstat(path.c_str(), &bound) == 0) {
        socketDevice_ = bound.st_dev;
        socketInode_ = bound.st_ino;
    }
    listenFd_ = fd;
    path_ = path;
    reportedOpenFailure_ = false;
    return OpenCode::kOpen;
}

void RemoteChannel::Close() {
    // Closing descriptors and clearing `clients_` here would invalidate the references Poll is
    // still iterating over.
    if (polling_) {
        closeRequested_ = true;  // the clients are being served: finish the poll first
        return;
    }
    // Clients are closed even when there is no listening descriptor.
    for (Client& client : clients_) {
        ::close(client.fd);
    }
    clients_.clear();
    if (listenFd_ < 0) {
        return;
    }
    ::close(listenFd_);
    listenFd_ = -1;
    // Remove the name only while it is still our socket.
    struct stat info {};
    if (lstat(path_.c_str(), &info) == 0 && info.st_dev == socketDevice_ &&
        info.st_ino == socketInode_) {
        unlink(path_.c_str());
    }
}

RemotePollStats RemoteChannel::Poll() {
    RemotePollStats stats;
    if (listenFd_ < 0) {
        return stats;
    }
    polling_ = true;
    AcceptClients(stats);
    // Once the handler asks to close, the remaining clients are skipped. The client being served
    // answers its remaining pieces with "closing" and flushes them before the deferred Close.
    for (Client& client : clients_) {
        if (!closeRequested_) {
            ServeClient(client, stats);
        }
    }
    polling_ = false;
    // `polling_` is already false here, so this Close actually takes effect.
    if (closeRequested_) {
        closeRequested_ = false;
        Close();
        return stats;
    }
    // Close before removing: remove_if leaves moved-from copies of kept clients in the tail.
    for (const Client& client : clients_) {
        if (client.broken) {
            ::close(client.fd);
        }
    }
    std::erase_if(clients_, [](const Client& client) { return client.broken; });
    return stats;
}

void RemoteChannel::AcceptClients(RemotePollStats& stats) {
    for (int i = 0; i < kMaxAcceptPerPoll; ++i) {
        // The loop stops at the first failure, including EAGAIN when no connection is waiting.
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        ucred peer{};
        socklen_t length = sizeof peer;
        // If the peer's credentials cannot be read, the peer counts as unknown and is refused.
        const bool known =
            getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == allowedUid_;
        if (!known) {
            SendNow(fd, RemoteRefusedReply("not your session") + "\n");
            ::close(fd);
            ++stats.refusedConnections;
            // The flag is never cleared, so later foreign peers show up only in the stats.
            ReportOnce(reportedForeignPeer_,
                       "Remote control: refused a connection of another user");
            continue;
        }
        // The user check comes first, so a foreign peer gets "not your session" even when the
        // client list is full.
        if (clients_.size() >= limits_.maxClients) {
            SendNow(fd, RemoteRefusedReply("too many connections") + "\n");
            ::close(fd);
            ++stats.refusedConnections;
            continue;
        }
        clients_.push_back(
            Client{fd, RemoteLineSplitter(kMaxRemoteLineLength), {}, 0, false, false});
        ++stats.accepted;
    }
}

// The order is read, answer, flush, then apply the drop rules. The size check comes after
// flushing, so only replies the client left unread count against it.
void RemoteChannel::ServeClient(Client& client, RemotePollStats& stats) {
    std::vector<RemoteLineSplitter::Piece> pieces;
    ReadClient(client, pieces);
    int commandsThisPoll = 0;
    for (const auto& piece : pieces) {
        Answer(client, piece, commandsThisPoll, stats);
    }
    FlushReplies(client);
    if (client.pendingReply.size() > limits_.maxPendingReply) {
        client.broken = true;  // it does not read its replies
    }
    if (client.endOfInput && client.pendingReply.empty()) {
        client.broken = true;  // done: all replies delivered
    }
    // With the default limit of 240, a client whose input has ended but still holds replies is
    // dropped once its idle count passes 240.
    if (client.endOfInput) {
        ++client.idlePolls;  // a client that stopped sending and does not read goes in time
    }
    if (client.idlePolls > limits_.maxIdlePolls) {
        client.broken = true;
    }
    if (client.broken) {
        ++stats.clientsDropped;
    }
}

void RemoteChannel::ReadClient(Client& client, std::vector<RemoteLineSplitter::Piece>& pieces) {
    if (client.endOfInput || client.broken) {
        return;
    }
    // With the default 4096-byte limit, the loop makes at most four full 1024-byte reads. The rest
    // stays in the socket until the next poll.
    char buffer[1024];
    std::size_t total = 0;
    bool gotBytes = false;
    while (total < limits_.maxReadPerPoll) {
        const std::size_t want = std::min(sizeof buffer, limits_.maxReadPerPoll - total);
        const ssize_t got = recv(client.fd, buffer, want, MSG_DONTWAIT);
        if (got > 0) {
            gotBytes = true;
            total += static_cast<std::size_t>(got);
            client.splitter.Feed(std::string_view(buffer, static_cast<std::size_t>(got)), pieces);
            continue;
        }
        // The peer has shut its writing side. Finish hands over a trailing unterminated line as a
        // piece.
        if (got == 0) {
            client.endOfInput = true;
            client.splitter.Finish(pieces);
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            client.broken = true;
        }
        break;
    }
    // Any byte resets the idle count. A poll with no bytes adds one, so 240 silent polls reach the
    // default limit.
    client.idlePolls = gotBytes ? 0 : client.idlePolls + 1;
}

// Each piece produces exactly one reply line. The checks run in a fixed order: overlong line,
// closing, flood limit, parser, then handler. Every reply that is not "taken" counts as refused.
void RemoteChannel::Answer(Client& client, const RemoteLineSplitter::Piece& piece,
                           int& commandsThisPoll, RemotePollStats& stats) {
    std::string reply;
    bool taken = false;
    if (piece.overlong) {
        reply = RemoteRefusedReply(RemoteParseCodeText(RemoteParseCode::kLineTooLong));
    } else if (closeRequested_) {
        reply = RemoteRefusedReply("closing");
    } else if (commandsThisPoll >= limits_.maxCommandsPerPoll) {
        reply = RemoteRefusedReply("too many commands");
        ReportOnce(reportedFlood_, "Remote control: refused a flood of commands");
    } else {
        ++commandsThisPoll;
        const RemoteParseResult parsed = ParseRemoteLine(piece.line);
        if (parsed.code != RemoteParseCode::kOk) {
            reply = RemoteRefusedReply(RemoteParseCodeText(parsed.code));
        } else {
            const RemoteOutcome outcome = handler_.Handle(parsed.command);
            taken = outcome.taken;
            reply = outcome.taken ? RemoteTakenReply(parsed.command.kind)
                                  : RemoteRefusedReply(outcome.reason);
        }
    }
    if (taken) {
        ++stats.commandsTaken;
    } else {
        ++stats.commandsRefused;
    }
    // Replies past the limit are not even kept: the client is dropped after this poll.
    if (client.pendingReply.size() <= limits_.maxPendingReply) {
        client.pendingReply += reply;
        client.pendingReply += '\n';
    }
}

// A partial send erases only the bytes that went out. When the socket is full, the rest waits for
// the next poll.
void RemoteChannel::FlushReplies(Client& client) {
    while (!client.pendingReply.empty() && !client.broken) {
        const ssize_t sent = send(client.fd, client.pendingReply.data(), client.pendingReply.size(),
                                  MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) {
            client.pendingReply.erase(0, static_cast<std::size_t>(sent));
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else {
            // A return of 0, EAGAIN or EWOULDBLOCK leaves the client intact with its replies still
            // queued.
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                client.broken = true;  // gone
            }
            return;
        }
    }
}

void RemoteChannel::Report(const std::string& text) {
    if (reporter_ != nullptr) {
        reporter_->Write(text);
    }
}

// The caller's flag makes the report happen once, and this method never clears it.
void RemoteChannel::ReportOnce(bool& reported, const std::string& text) {
    if (!reported) {
        reported = true;
        Report(text);
    }
}

}  // namespace corvale
