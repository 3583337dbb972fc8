#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/log_sink.h"

namespace corvale {

// The program's plain-text diagnostic log, "QVDebug.log" in the user folder. Every line is
// written with its own open, append, flush and close, so the file holds every line even after
// a crash and is never held open. A file that cannot be opened makes a write a silent no-op.
// Not thread-safe: all writes come from the event thread.
class DebugLog final : public LogSink {
public:
    static constexpr std::string_view kFileName = "QVDebug.log";

    // An empty path gives a log that writes nothing.
    DebugLog(std::string path, const Clock& clock) : path_(std::move(path)), clock_(clock) {}

    // The log's path inside `userFolder`.
    static std::string PathIn(const std::string& userFolder);

    const std::string& Path() const { return path_; }

    // Truncates the file: each run's log holds only that run's lines.
    void Start();

    // "hh:mm:ss.mmm : text" (UTC). A null text writes "Null String" in its place.
    void Write(std::string_view text) override;
    void Write(const char* text);

    // As Write, with the value in lower-case hexadecimal after a blank.
    void Write(std::string_view text, std::uint32_t value);
    void Write(const char* text, std::uint32_t value);

    // Appends `text` as it is, without time stamp or line break. True when it was written.
    bool AppendRaw(std::string_view text);

private:
    void AppendLine(std::string_view text, const std::uint32_t* value);

    std::string path_;
    const Clock& clock_;
};

}  // namespace corvale
