/*
 * Finds Alpaca servers on the local IPv4 networks and lists a server's devices.
 * DiscoverAlpacaServers sends the fixed discovery text from one broadcast-enabled UDP socket to
 * every target. It then reads answers until its wait ends, keeping each sender address with the
 * AlpacaPort named in the JSON answer. DefaultDiscoveryTargets supplies targets from the machine's
 * interfaces. ConfiguredAlpacaDevices is a separate step for a known server: it reads the
 * management list through an AlpacaClient. Failures while setting up the socket, resolving a
 * target or parsing an answer drop only that part; they do not end the search.
 */
#include "corvale/mount/alpaca_discovery.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>

#include <nlohmann/json.hpp>

namespace corvale {

namespace {

// Sent without its terminating null (sizeof - 1).
constexpr char kDiscoveryRequest[] = "alpacadiscovery1";

bool EqualNoCase(const std::string& a, const std::string& b) {
    // std::equal with four iterators also compares the lengths, so "AlpacaPort" does not match a
    // longer key that merely starts with it.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// The AlpacaPort of a discovery answer (its key in any letter case), or 0.
int AnsweredPort(const std::string& text) {
    // Parses without exceptions; broken text gives a discarded value, which is not an object, so
    // the answer yields 0.
    const nlohmann::json body = nlohmann::json::parse(text, nullptr, false);
    if (!body.is_object()) {
        return 0;
    }
    // The first key that matches in any letter case decides. A port outside 1..65535 gives 0,
    // exactly like a missing port, so the caller drops that answer.
    for (const auto& [key, value] : body.items()) {
        if (EqualNoCase(key, "AlpacaPort") && value.is_number_integer()) {
            const int port = value.get<int>();
            return port > 0 && port <= 65535 ? port : 0;
        }
    }
    return 0;
}

// A socket that closes itself.
class UdpSocket {
public:
    // SOCK_CLOEXEC keeps the descriptor out of any program this process later executes; fd_ is
    // negative when socket creation fails.
    UdpSocket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~UdpSocket() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::vector<AlpacaServerAddress> DiscoverAlpacaServers(const std::vector<std::string>& targets,
                                                       int discoveryPort, int waitMs) {
    std::vector<AlpacaServerAddress> servers;
    UdpSocket socket;
    if (socket.Fd() < 0) {
        return servers;
    }
    // SO_BROADCAST is required before sendto to a broadcast address is allowed.
    const int on = 1;
    ::setsockopt(socket.Fd(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    for (const std::string& target : targets) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(discoveryPort));
        // Targets that are not dotted IPv4 text are skipped; no name lookup is done.
        if (::inet_pton(AF_INET, target.c_str(), &address.sin_addr) != 1) {
            continue;
        }
        ::sendto(socket.Fd(), kDiscoveryRequest, sizeof kDiscoveryRequest - 1, 0,
                 reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    // A single deadline covers the whole wait, so each poll gets only the time that is left. With
    // waitMs 500 and an answer after 200 ms, the next poll waits at most 300 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            break;
        }
        pollfd waiting{socket.Fd(), POLLIN, 0};
        // A poll time-out or error loops back to recompute the time left; the loop ends only at
        // the deadline.
        if (::poll(&waiting, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        // A datagram longer than 512 bytes is cut off, and the cut text then fails to parse.
        char buffer[512];
        sockaddr_in sender{};
        socklen_t length = sizeof sender;
        const ssize_t received = ::recvfrom(socket.Fd(), buffer, sizeof buffer, 0,
                                            reinterpret_cast<sockaddr*>(&sender), &length);
        if (received <= 0) {
            continue;
        }
        const int port = AnsweredPort(std::string(buffer, static_cast<std::size_t>(received)));
        char host[INET_ADDRSTRLEN] = {};
        // The server's host is the sender's source address; only the port comes from the answer.
        if (port == 0 || ::inet_ntop(AF_INET, &sender.sin_addr, host, sizeof host) == nullptr) {
            continue;
        }
        // The same host and port, for example reached through overlapping targets, is kept only
        // once.
        const bool known = std::any_of(servers.begin(), servers.end(), [&](const auto& s) {
            return s.host == host && s.port == port;
        });
        if (!known) {
            servers.push_back({host, port});
        }
    }
    return servers;
}

std::vector<std::string> DefaultDiscoveryTargets() {
    std::vector<std::string> targets;
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) == 0) {
        for (const ifaddrs* i = interfaces; i != nullptr; i = i->ifa_next) {
            // Accepts only IPv4 interfaces that are up, can broadcast and have a broadcast
            // address.
            if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET ||
                (i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_BROADCAST) == 0 ||
                i->ifa_broadaddr == nullptr) {
                continue;
            }
            char text[INET_ADDRSTRLEN] = {};
            const auto* broadcast = reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr);
            // Two interfaces with the same broadcast address add it only once.
            if (::inet_ntop(AF_INET, &broadcast->sin_addr, text, sizeof text) != nullptr &&
                std::find(targets.begin(), targets.end(), text) == targets.end()) {
                targets.emplace_back(text);
            }
        }
        ::freeifaddrs(interfaces);
    }
    // Loopback is always appended last, even when getifaddrs fails, so the list is never empty.
    targets.emplace_back("127.0.0.1");
    return targets;
}

DriverReply<std::vector<AlpacaDeviceEntry>> ConfiguredAlpacaDevices(AlpacaClient& client) {
    using Reply = DriverReply<std::vector<AlpacaDeviceEntry>>;
    AlpacaReply reply = client.Get("/management/v1/configureddevices");
    if (!reply.Ok()) {
        return Reply::Failure(reply.status);
    }
    const auto value = reply.body.find("Value");
    // A missing or non-list Value fails the whole call; individual bad entries are skipped below
    // instead.
    if (value == reply.body.end() || !value->is_array()) {
        return Reply::Failure("The Alpaca device list has no Value list");
    }
    std::vector<AlpacaDeviceEntry> devices;
    for (const auto& item : *value) {
        if (!item.is_object()) {
            continue;
        }
        AlpacaDeviceEntry entry;
        const auto name = item.find("DeviceName");
        const auto type = item.find("DeviceType");
        const auto number = item.find("DeviceNumber");
        const auto id = item.find("UniqueID");
        // An entry needs a string type and a non-negative integer number; without both it cannot
        // be turned into a device path, so it is skipped.
        if (type == item.end() || !type->is_string() || number == item.end() ||
            !number->is_number_integer() || number->get<int>() < 0) {
            continue;
        }
        entry.type = type->get<std::string>();
        entry.number = number->get<int>();
        // Name and UniqueID are optional and default to empty text.
        entry.name = name != item.end() && name->is_string() ? name->get<std::string>() : "";
        entry.uniqueId = id != item.end() && id->is_string() ? id->get<std::string>() : "";
        devices.push_back(std::move(entry));
    }
    return Reply::Of(std::move(devices));
}

}  // namespace corvale
