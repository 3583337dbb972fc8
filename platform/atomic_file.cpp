/*
 * Replaces a file by writing a new one beside it and renaming it over the target. A symbolic link
 * is first resolved, so the rename replaces the linked file and not the link. CreateTemporary
 * picks a fresh name, and the new file takes the old file's permissions. Its content is written
 * and fsynced, and only a fully written and closed file is renamed. On any failure the temporary
 * file is removed and the errno text goes back through Fail.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

namespace corvale {

namespace {

std::string FollowLink(const std::string& path) {
    std::error_code error;
    // When the link cannot be resolved, the path itself is used, and the rename then replaces the
    // link.
    if (std::filesystem::is_symlink(path, error)) {
        const std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
        if (!error) {
            return target.string();
        }
    }
    return path;
}

bool Fail(std::string* error, const std::string& reason) {
    if (error != nullptr) {
        *error = reason;
    }
    return false;
}

bool WriteAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Opens a new temporary file beside `target`; returns its descriptor or -1.
int CreateTemporary(const std::string& target, std::string& temporaryPath) {
    std::random_device seed;
    std::mt19937 random(seed());
    // O_EXCL makes a name clash fail with EEXIST, which leads to another random suffix; any other
    // error ends the search at once. After 16 clashes the result is -1.
    for (int attempt = 0; attempt < 16; ++attempt) {
        temporaryPath = target + ".tmp" + std::to_string(random() % 1000000000u);
        const int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

}  // namespace

bool ReplaceFileContents(const std::string& path, std::string_view content, std::string* error) {
    if (path.empty()) {
        return Fail(error, "no file name");
    }
    const std::string target = FollowLink(path);
    std::string temporaryPath;
    const int fd = CreateTemporary(target, temporaryPath);
    if (fd < 0) {
        return Fail(error, std::strerror(errno));
    }
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        (void)::fchmod(fd, existing.st_mode & 07777);
    }
    // The fsync comes before the rename, so the content is on disk before the new file takes the
    // old name.
    bool ok = WriteAll(fd, content) && ::fsync(fd) == 0;
    // errno is captured right away, before close can overwrite it.
    int failure = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (ok && ::rename(temporaryPath.c_str(), target.c_str()) != 0) {
        ok = false;
        failure = errno;
    }
    if (ok) {
        return true;
    }
    ::unlink(temporaryPath.c_str());
    return Fail(error, std::strerror(failure));
}

}  // namespace corvale
