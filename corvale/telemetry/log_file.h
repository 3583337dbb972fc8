#pragma once

#include <string>
#include <string_view>

#include "corvale/telemetry/log_file_name.h"
#include "platform/log_sink.h"

namespace corvale {

// One guide log on disk. Every text is appended with its own open, write and close, so every
// row written survives an abrupt end of the program. A row that cannot be written whole (full
// disk, vanished folder) is lost alone: a partial write is cut off again, later rows are still
// tried. The first failure of a run of failures is reported; nothing throws.
class LogFile {
public:
    explicit LogFile(LogSink* reporter = nullptr) : reporter_(reporter) {}

    // Creates a new, empty file in `folder` named by `name` with the first counter (1, 2, ...)
    // that no existing file has. False, reported, when no file can be created.
    bool CreateNew(const std::string& folder, const GuideLogName& name);

    // Creates or empties the file at `path`.
    bool CreateAt(const std::string& path);

    // Appends `text`; false when the file is not open or the text could not be written.
    bool Append(std::string_view text);

    void Close();
    bool IsOpen() const { return open_; }
    const std::string& Path() const { return path_; }

    // Texts lost since the file was created.
    int LostWrites() const { return lostWrites_; }
    // The errno of the latest failure to create or write; 0 when none.
    int LastError() const { return lastError_; }

private:
    void ReportFailure(const std::string& what, int error);

    LogSink* reporter_;
    std::string path_;
    bool open_ = false;
    bool failing_ = false;
    int lostWrites_ = 0;
    int lastError_ = 0;
};

// "<folder>/<name>", or the name alone for an empty folder.
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace corvale
