/*
 * Appends a text to a file through one descriptor and, when the write stops short, truncates a
 * regular file back to its size before the append.
 */
#include "platform/append_whole.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace corvale {

namespace {

bool WriteAll(int fd, std::string_view text, int& error) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A write that returns 0 makes no progress, so it is reported as ENOSPC and the loop
            // ends.
            error = written < 0 ? errno : ENOSPC;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

int AppendWhole(const std::string& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return errno;
    }
    int error = 0;
    struct stat before {};
    const bool sized = fstat(fd, &before) == 0;
    if (!WriteAll(fd, text, error) && sized && S_ISREG(before.st_mode)) {
        [[maybe_unused]] const int cut = ftruncate(fd, before.st_size);
    }
    // A close failure is reported only when no write error came first.
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    return error;
}

}  // namespace corvale
