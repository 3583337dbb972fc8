#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "corvale/telemetry/log_comment_prompt.h"
#include "corvale/telemetry/log_file.h"
#include "corvale/telemetry/log_header.h"
#include "corvale/telemetry/log_rows.h"
#include "platform/clock.h"
#include "platform/log_sink.h"
#include "platform/prompt.h"

namespace corvale {

inline constexpr std::string_view kCalibrationLogComment = "Calibration while logging";

struct GuideLogStartRequest {
    std::string folder;       // the output directory
    bool askComment = false;  // `PromptLogComment` on and logging not started remotely
    bool guiding = false;
    std::uint32_t modeFlags = 0;  // the engine's mode flags
    LogHeaderSession header;      // also gives `UserName` and `ScopeDesc` for the file names
};

// The short, full and PECPrep guide logs written side by side while logging is on, with the
// marks and pulse counters that go into the full log. Rows are written only while the full and
// PECPrep logs are both open; every row is on disk before its call returns. Files that fail are
// reported once and cost only their own rows; the user is told once per log started.
class GuideLogger {
public:
    // `log` takes the debug texts ("OpenedLogFile", "FailedOpenLogFile") and failure reports.
    // `prompt` may be null: no comment is asked then. `alert` tells the user that the logs
    // lose rows (full disk); null: only the debug log hears of it.
    GuideLogger(const Clock& clock, LogSink* log, LogCommentPrompt* prompt,
                Prompt* alert = nullptr);

    // Asks for the comment when requested, creates the three files (new names, never an older
    // log), takes the start tick and writes the version, header and column lines.
    void Start(const GuideLogStartRequest& request);

    // Closes the three logs.
    void Stop();

    bool IsLogging() const { return logging_; }
    bool IsShortLogOpen() const { return shortLog_.IsOpen(); }
    bool WritesRows() const { return logging_ && fullLog_.IsOpen() && pecPrepLog_.IsOpen(); }

    // Millisecond counter at the start: row times count from it.
    std::uint32_t StartTickMs() const { return startTickMs_; }

    // QV_RemoteMarkLog: kept in every following full-log row.
    void SetMarks(int markA, int markB);

    // Milliseconds of guide pulses issued; cleared after each full-log row.
    void AddPulses(int ewMs, int nsMs, int nsBacklashMs);

    // One display tick with a star measurement: the short row (time, ewdec, ns), the full row
    // and, when not guiding, the PECPrep row (RA and DEC 0, dE ewdec, dN ns, X, Y).
    void WriteTickRows(const FullLogRow& row);

    // One guide period while guiding: the full row, the PECPrep row (ETot times the secant,
    // NTot, dwdec, dn, X, Y) and the short row (time, ETot times the secant, NTot).
    void WriteGuideRows(const FullLogRow& row, double declinationDegrees);

    // A calibration finished while logging: the header block again in the full log, with
    // `comment` on its comment line.
    void WriteCalibrationHeader(const LogHeaderSession& header, bool guiding,
                                std::uint32_t modeFlags,
                                std::string_view comment = kCalibrationLogComment);

    // A line of its own in the full log while logging ("# Calibration start\n"); the text
    // carries its own line end.
    void AppendText(std::string_view text);

    // Rows and header lines that could not be written, over all logs since construction.
    int LostRows() const { return lostRows_; }

    const LogFile& ShortLog() const { return shortLog_; }
    const LogFile& FullLog() const { return fullLog_; }
    const LogFile& PecPrepLog() const { return pecPrepLog_; }

private:
    void WriteFullRow(FullLogRow row);
    void Append(LogFile& file, std::string_view text);
    void TellLossOnce(const LogFile& file);
    void Debug(std::string_view text);

    const Clock& clock_;
    LogSink* log_;
    LogCommentPrompt* prompt_;
    Prompt* alert_;
    LogFile shortLog_;
    LogFile fullLog_;
    LogFile pecPrepLog_;
    bool logging_ = false;
    std::uint32_t startTickMs_ = 0;
    int markA_ = 0;
    int markB_ = 0;
    int ewPulseMs_ = 0;
    int nsPulseMs_ = 0;
    int nsBacklashPulseMs_ = 0;
    int lostRows_ = 0;
    bool toldLoss_ = false;
};

// What the user is told when a guide log cannot be written.
std::string FormatLogLossText(std::string_view path, std::string_view reason);

}  // namespace corvale
