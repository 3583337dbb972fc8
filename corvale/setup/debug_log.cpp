/*
 * Appends timestamped lines to a debug file; an empty path disables every write, Start truncates
 * the file, and each Write funnels into AppendLine with an optional value.
 */
#include "corvale/setup/debug_log.h"

#include <cstdio>

#include "platform/append_whole.h"
#include "platform/c_format.h"

namespace corvale {

namespace {

constexpr std::string_view kNullText = "Null String";

}  // namespace

std::string DebugLog::PathIn(const std::string& userFolder) {
    return userFolder + "/" + std::string(kFileName);
}

void DebugLog::Start() {
    if (path_.empty()) {
        return;
    }
    if (std::FILE* file = std::fopen(path_.c_str(), "w")) {
        std::fclose(file);
    }
}

void DebugLog::Write(std::string_view text) {
    AppendLine(text, nullptr);
}

void DebugLog::Write(const char* text) {
    // A null C string is logged as the placeholder text rather than dereferenced.
    AppendLine(text != nullptr ? std::string_view(text) : kNullText, nullptr);
}

void DebugLog::Write(std::string_view text, std::uint32_t value) {
    AppendLine(text, &value);
}

void DebugLog::Write(const char* text, std::uint32_t value) {
    AppendLine(text != nullptr ? std::string_view(text) : kNullText, &value);
}

void DebugLog::AppendLine(std::string_view text, const std::uint32_t* value) {
    if (path_.empty()) {
        return;
    }
    const CalendarTime now = clock_.UtcNow();
    // Time is UTC as hh:mm:ss.mmm, e.g. 09:05:03.007 : text.
    std::string line =
        FormatC("%02d:%02d:%02d.%03d : ", now.hour, now.minute, now.second, now.millisecond);
    line.append(text);
    if (value != nullptr) {
        // The value is appended in lowercase hex, so 255 becomes " ff".
        line += FormatC(" %x", static_cast<unsigned>(*value));
    }
    line += '\n';
    // A full disk loses the line whole; the next line that fits starts cleanly.
    AppendWhole(path_, line);
}

bool DebugLog::AppendRaw(std::string_view text) {
    // True only when a path is set and AppendWhole reports 0.
    return !path_.empty() && AppendWhole(path_, text) == 0;
}

}  // namespace corvale
