#pragma once

#include <cstdint>
#include <string>

#include "corvale/telemetry/log_file.h"
#include "corvale/telemetry/log_header.h"
#include "corvale/telemetry/log_rows.h"
#include "platform/clock.h"
#include "platform/log_sink.h"

namespace corvale {

// The flexure log, written while the flexure dialog's "Log Flexure" is on: the header block
// (full variant, not guiding, no comment, mode flags 0), the column line, then one row per
// display tick. The name uses `UserName` and `Location`.
class FlexureLog {
public:
    FlexureLog(const Clock& clock, LogSink* reporter) : clock_(clock), file_(reporter) {}

    // False when the file cannot be created (reported).
    bool Start(const std::string& folder, const LogHeaderSession& header);
    void Stop() { file_.Close(); }
    bool IsOpen() const { return file_.IsOpen(); }

    // Row times count from this millisecond counter value.
    std::uint32_t StartTickMs() const { return startTickMs_; }
    double SecondsSinceStart() const;

    void WriteRow(const FlexureLogRow& row);

    const LogFile& File() const { return file_; }

private:
    const Clock& clock_;
    LogFile file_;
    std::uint32_t startTickMs_ = 0;
};

}  // namespace corvale
