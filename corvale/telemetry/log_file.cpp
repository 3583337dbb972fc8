#include "corvale/telemetry/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/append_whole.h"

namespace corvale {

namespace {

// Enough for a night of restarts; keeps a folder full of logs from looping for ever.
constexpr int kMaxCounter = 100000;

}  // namespace

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) {
        return name;
    }
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool LogFile::CreateNew(const std::string& folder, const GuideLogName& name) {
    Close();
    failing_ = false;
    int error = 0;
    for (int counter = 1; counter <= kMaxCounter; ++counter) {
        const std::string path = JoinPath(folder, name.FileName(counter));
        // O_EXCL: a second instance picking the same name at the same moment takes the next.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            path_ = path;
            open_ = true;
            failing_ = false;
            lostWrites_ = 0;
            return true;
        }
        error = errno;
        if (error != EEXIST) {
            break;
        }
    }
    path_ = JoinPath(folder, name.FileName(1));
    ReportFailure("not created", error);
    return false;
}

bool LogFile::CreateAt(const std::string& path) {
    Close();
    failing_ = false;
    path_ = path;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        ReportFailure("not created", errno);
        return false;
    }
    ::close(fd);
    open_ = true;
    failing_ = false;
    lostWrites_ = 0;
    return true;
}

bool LogFile::Append(std::string_view text) {
    if (!open_) {
        return false;
    }
    // As a reopen for appending: a file removed meanwhile starts again.
    const int error = AppendWhole(path_, text);
    if (error != 0) {
        ++lostWrites_;
        ReportFailure("row lost", error);
        return false;
    }
    failing_ = false;
    return true;
}

void LogFile::Close() {
    open_ = false;
}

void LogFile::ReportFailure(const std::string& what, int error) {
    lastError_ = error;
    if (failing_) {
        return;
    }
    failing_ = true;
    if (reporter_ != nullptr) {
        reporter_->Write("Guide log " + what + ": " + path_ + ": " + std::strerror(error));
    }
}

}  // namespace corvale
