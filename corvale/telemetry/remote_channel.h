#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "corvale/telemetry/remote_command_handler.h"
#include "corvale/telemetry/remote_line_splitter.h"
#include "platform/log_sink.h"

namespace corvale {

// Bounds that keep a misbehaving client from stalling the session or growing memory.
struct RemoteChannelLimits {
    std::size_t maxClients = 8;           // further connections are refused
    int maxCommandsPerPoll = 8;           // per client; further lines in the same poll are refused
    std::size_t maxReadPerPoll = 4096;    // bytes read per client per poll
    std::size_t maxPendingReply = 16384;  // unread replies beyond this drop the client
    int maxIdlePolls = 240;  // polls without a byte (or after its input ended) before a drop
};

// What one Poll did (for tests and the debug log).
struct RemotePollStats {
    int accepted = 0;
    int refusedConnections = 0;  // other users, or too many clients
    int commandsTaken = 0;
    int commandsRefused = 0;  // by the parser, the flood limit or the handler
    int clientsDropped = 0;
};

// The local channel for remote commands: a Unix domain socket, mode 0600, in a folder that
// only the user can write. Connections from other users are refused (checked with the peer's
// credentials). Each line is one command; each command gets one reply line ("OK <name>" or
// "REFUSED <reason>"). Everything is non-blocking and runs on the session's thread: Poll
// accepts, reads, dispatches to the handler and writes replies, then returns.
class RemoteChannel {
public:
    enum class OpenCode {
        kOpen,
        kPathTooLong,   // longer than a socket address holds
        kUnsafeFolder,  // the folder is not a directory owned by the user and closed to others
        kPathOccupied,  // something that is not a socket has the name
        kInUse,         // another Corvale is listening there
        kSocketFailed,  // the system refused the socket, bind or listen
    };

    explicit RemoteChannel(RemoteCommandHandler& handler, LogSink* reporter = nullptr,
                           RemoteChannelLimits limits = {});
    ~RemoteChannel();
    RemoteChannel(const RemoteChannel&) = delete;
    RemoteChannel& operator=(const RemoteChannel&) = delete;

    // Listens on `path`, creating its folder (mode 0700) when missing. A socket left by a
    // program that ended without closing is replaced. Failures are reported once.
    OpenCode Open(const std::string& path);

    // Stops listening, drops the clients and removes the socket file. Called from inside the
    // handler, it takes effect at the end of the current poll.
    void Close();

    bool IsOpen() const { return listenFd_ >= 0; }
    const std::string& Path() const { return path_; }
    std::size_t ClientCount() const { return clients_.size(); }

    // Never waits. The handler runs from inside this call.
    RemotePollStats Poll();

    // Tests stand in another user with this (default: the effective user of the process).
    void SetAllowedUserForTest(uid_t uid) { allowedUid_ = uid; }

private:
    struct Client {
        int fd = -1;
        RemoteLineSplitter splitter;
        std::string pendingReply;
        int idlePolls = 0;
        bool endOfInput = false;
        bool broken = false;
    };

    void AcceptClients(RemotePollStats& stats);
    void ServeClient(Client& client, RemotePollStats& stats);
    void ReadClient(Client& client, std::vector<RemoteLineSplitter::Piece>& pieces);
    void Answer(Client& client, const RemoteLineSplitter::Piece& piece, int& commandsThisPoll,
                RemotePollStats& stats);
    void FlushReplies(Client& client);
    void Report(const std::string& text);
    void ReportOnce(bool& reported, const std::string& text);

    RemoteCommandHandler& handler_;
    LogSink* reporter_;
    RemoteChannelLimits limits_;
    uid_t allowedUid_;
    std::string path_;
    int listenFd_ = -1;
    dev_t socketDevice_ = 0;
    ino_t socketInode_ = 0;
    std::vector<Client> clients_;
    bool polling_ = false;
    bool closeRequested_ = false;
    bool reportedOpenFailure_ = false;
    bool reportedForeignPeer_ = false;
    bool reportedFlood_ = false;
};

}  // namespace corvale
