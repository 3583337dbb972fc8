#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "common/status_datagrams.h"
#include "common/status_fields.h"

namespace corvale::test {

// Sends datagrams to a port of 127.0.0.1.
class LoopbackSender {
public:
    LoopbackSender() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~LoopbackSender() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    LoopbackSender(const LoopbackSender&) = delete;
    LoopbackSender& operator=(const LoopbackSender&) = delete;

    bool Send(std::uint16_t port, const std::string& text) const {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                      sizeof address) == static_cast<ssize_t>(text.size());
    }

private:
    int fd_;
};

// A recorded session: datagrams grouped by the sender's 500 ms ticks (each STATUS opens one).
using Recording = std::vector<std::vector<std::string>>;

inline Recording LoadRecording(const std::string& name) {
    Recording groups;
    std::ifstream in(std::string(PELWATCH_TEST_DATA) + "/" + name);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (groups.empty() || line.find(" STATUS ") != std::string::npos) {
            groups.emplace_back();
        }
        groups.back().push_back(line);
    }
    return groups;
}

// Plays a recording onto a port in step with the monitor's 200 ms ticks: before tick n, every
// group due by then (group i at i * 500 ms) has been sent.
class Replay {
public:
    Replay(Recording recording, std::uint16_t port)
        : recording_(std::move(recording)), port_(port) {}

    // Sends what is due before tick `tick` (counted from 1).
    void Before(int tick) {
        while (next_ < recording_.size() && next_ * 500 <= static_cast<std::size_t>(tick) * 200) {
            for (const std::string& datagram : recording_[next_]) {
                sender_.Send(port_, datagram);
            }
            ++next_;
        }
    }
    bool Done() const { return next_ == recording_.size(); }
    const Recording& Groups() const { return recording_; }

private:
    Recording recording_;
    std::uint16_t port_;
    std::size_t next_ = 0;
    LoopbackSender sender_;
};

// A STATUS datagram of a 640 x 480 camera.
inline std::string StatusText(double x, double yUp, bool guiding, bool locked = false,
                              double fwhm = 2.5, double seeing = 1.5, double intensity = 120,
                              double errorWest = 0.4, double errorNorth = -0.3) {
    StatusFields f;
    f.xRight = x;
    f.yUp = yUp;
    f.guiding = guiding;
    f.locked = locked;
    f.fwhm = fwhm;
    f.seeing = seeing;
    f.intensity = intensity;
    f.errorWest = errorWest;
    f.errorNorth = errorNorth;
    f.cameraWidth = 640;
    f.cameraHeight = 480;
    return FormatStatus(f);
}

inline std::string NoStarText(bool guiding) {
    return StatusText(-1.0, 481.0, guiding, false, 0, 0, 0, 0, 0);
}

}  // namespace corvale::test
