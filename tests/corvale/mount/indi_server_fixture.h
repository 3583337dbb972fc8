#pragma once

// indiserver with one driver for tests. indiserver listens on every interface and cannot be told
// otherwise, so a test first gives itself a private network namespace with only loopback up
// (unshare(CLONE_NEWNET), then BringLoopbackUp) and skips where that is not permitted.

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace corvale::test {

// Polls `done` every 50 ms for at most `limitMs` of real time.
inline bool PollFor(const std::function<bool()>& done, int limitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

inline bool BringLoopbackUp(std::string* why) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool ok = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    if (!ok) {
        *why = std::string("cannot bring loopback up: ") + std::strerror(errno);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return ok;
}

inline bool Listening(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// indiserver with the telescope simulator, in its own process group, with a temporary HOME so
// the driver's configuration files stay out of the user's. Stopped (group and all) when done.
class IndiServer {
public:
    bool Start(const char* driver, int port, std::string* why) {
        home_ =
            std::filesystem::temp_directory_path() / ("corvale-indi-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home_);
        // Lets this process reap the driver that indiserver starts.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        pid_ = ::fork();
        if (pid_ < 0) {
            *why = "fork failed";
            return false;
        }
        if (pid_ == 0) {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::setenv("HOME", home_.c_str(), 1);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            const std::string portText = std::to_string(port);
            ::execlp("indiserver", "indiserver", "-p", portText.c_str(), driver,
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::setpgid(pid_, pid_);
        if (!PollFor([port] { return Listening(port); }, 10000)) {
            *why = "indiserver did not start listening";
            return false;
        }
        return true;
    }

    ~IndiServer() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGTERM);
            // Reap the whole group: indiserver and the driver it started.
            const bool gone = PollFor(
                [this] {
                    while (::waitpid(-pid_, nullptr, WNOHANG) > 0) {
                    }
                    return ::kill(-pid_, 0) != 0;
                },
                3000);
            if (!gone) {
                ::kill(-pid_, SIGKILL);
                while (::waitpid(-pid_, nullptr, 0) > 0) {
                }
            }
        }
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

private:
    pid_t pid_ = -1;
    std::filesystem::path home_;
};

}  // namespace corvale::test
