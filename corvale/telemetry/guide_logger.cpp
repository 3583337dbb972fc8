/*
 * Keeps the short, full and PECPrep logs of one logging run in step. Start opens all three and
 * writes their headers. Each tick or guide period then fans one FullLogRow out into the matching
 * rows. Guide pulses accumulate through AddPulses between full rows, and the marks stick until
 * changed. Append counts lost rows and lets the user hear of a loss once per Start, through
 * toldLoss_.
 */
#include "corvale/telemetry/guide_logger.h"

#include <cstring>

namespace corvale {

GuideLogger::GuideLogger(const Clock& clock, LogSink* log, LogCommentPrompt* prompt, Prompt* alert)
    : clock_(clock),
      log_(log),
      prompt_(prompt),
      alert_(alert),
      shortLog_(log),
      fullLog_(log),
      pecPrepLog_(log) {}

void GuideLogger::Start(const GuideLogStartRequest& request) {
    // A second Start closes the earlier files first, then clears the pulse sums and the loss
    // notice so the new run starts fresh.
    Stop();
    ewPulseMs_ = nsPulseMs_ = nsBacklashPulseMs_ = 0;
    toldLoss_ = false;

    std::optional<std::string> comment;
    if (request.askComment && prompt_ != nullptr) {
        comment = prompt_->AskComment(kLogCommentCaption);
        // A cancelled prompt leaves the comment empty, so the header says NoComment. A long entry
        // is cut to 1023 characters.
        if (comment && comment->size() > kMaxLogCommentLength) {
            comment->resize(kMaxLogCommentLength);
        }
    }

    const CalendarTime today = clock_.LocalNow();
    const auto name = [&](std::string_view prefix) {
        return GuideLogName{prefix, request.header.userName, request.header.scopeDesc, today};
    };
    const bool shortOpened = shortLog_.CreateNew(request.folder, name(kShortLogPrefix));
    Debug(shortOpened ? "OpenedLogFile" : "FailedOpenLogFile");
    // Only the short log's creation goes to the debug log. A failure of any file still lets the
    // others open.
    if (!shortOpened) {
        TellLossOnce(shortLog_);
    }
    if (fullLog_.CreateNew(request.folder, name(kFullLogPrefix))) {
        Append(fullLog_, kLogVersionLine);
    } else {
        TellLossOnce(fullLog_);
    }
    if (pecPrepLog_.CreateNew(request.folder, name(kPecPrepLogPrefix))) {
        Append(pecPrepLog_, std::string(kLogVersionLine) + kPecPrepVersionLine);
    } else {
        TellLossOnce(pecPrepLog_);
    }
    // Logging counts as on even when files failed. WritesRows then keeps row writing off unless
    // both the full and the PECPrep log are open.
    startTickMs_ = clock_.MillisecondCounter();
    logging_ = true;

    LogHeaderStart start;
    start.guiding = request.guiding;
    start.comment = comment;
    start.modeFlags = request.modeFlags;
    start.startSeconds = startTickMs_ / 1000.0;
    start.time = ReadLogStartTime(clock_);
    Append(pecPrepLog_, FormatLogHeader(request.header, start, LogHeaderVariant::kPecPrep));
    Append(fullLog_, FormatLogHeader(request.header, start, LogHeaderVariant::kFull));
    Append(fullLog_, kFullLogColumnLine);
    Append(pecPrepLog_, kPecPrepColumnLine);
}

void GuideLogger::Stop() {
    shortLog_.Close();
    fullLog_.Close();
    pecPrepLog_.Close();
    logging_ = false;
}

void GuideLogger::SetMarks(int markA, int markB) {
    markA_ = markA;
    markB_ = markB;
}

void GuideLogger::AddPulses(int ewMs, int nsMs, int nsBacklashMs) {
    ewPulseMs_ += ewMs;
    nsPulseMs_ += nsMs;
    nsBacklashPulseMs_ += nsBacklashMs;
}

void GuideLogger::WriteTickRows(const FullLogRow& row) {
    if (!WritesRows()) {
        return;
    }
    // A failed short log does not stop the other rows: Append on a closed file returns without
    // counting a loss.
    Append(shortLog_, FormatShortLogRow(ShortLogRow{row.time, row.ewdec, row.ns}));
    WriteFullRow(row);
    // While guiding, PECPrep rows come from WriteGuideRows instead, so each period appears once.
    if (!row.guiding) {
        Append(pecPrepLog_,
               FormatPecPrepRow(PecPrepRow{row.time, 0.0, 0.0, row.ewdec, row.ns, row.x, row.y}));
    }
}

void GuideLogger::WriteGuideRows(const FullLogRow& row, double declinationDegrees) {
    if (!WritesRows()) {
        return;
    }
    // The RA total is ETot scaled by LimitedSecant of the declination. The same value goes into
    // both the PECPrep and the short row.
    const double raTotal = row.eTot * LimitedSecant(declinationDegrees);
    WriteFullRow(row);
    Append(pecPrepLog_, FormatPecPrepRow(PecPrepRow{row.time, raTotal, row.nTot, row.dwdec, row.dn,
                                                    row.x, row.y}));
    Append(shortLog_, FormatShortLogRow(ShortLogRow{row.time, raTotal, row.nTot}));
}

void GuideLogger::WriteCalibrationHeader(const LogHeaderSession& header, bool guiding,
                                         std::uint32_t modeFlags, std::string_view comment) {
    if (!logging_) {
        return;
    }
    LogHeaderStart start;
    start.guiding = guiding;
    start.comment = std::string(comment);
    start.modeFlags = modeFlags;
    // The time is taken now, not from the start tick, so the repeated header shows when
    // calibration finished.
    start.startSeconds = clock_.MillisecondCounter() / 1000.0;
    start.time = ReadLogStartTime(clock_);
    Append(fullLog_, FormatLogHeader(header, start, LogHeaderVariant::kFull));
}

void GuideLogger::AppendText(std::string_view text) {
    if (logging_) {
        Append(fullLog_, text);
    }
}

// Takes the row by value to stamp the current marks and the pulse sums into it. The sums are then
// zeroed so each pulse is counted in one row only: AddPulses(200,0,0) twice gives ewPulse 400 in
// the next row and 0 in the one after.
void GuideLogger::WriteFullRow(FullLogRow row) {
    row.markLogA = markA_;
    row.markLogB = markB_;
    row.ewPulse = ewPulseMs_;
    row.nsPulse = nsPulseMs_;
    row.nsBacklashPulse = nsBacklashPulseMs_;
    Append(fullLog_, FormatFullLogRow(row));
    ewPulseMs_ = nsPulseMs_ = nsBacklashPulseMs_ = 0;
}

void GuideLogger::Append(LogFile& file, std::string_view text) {
    // Only a failed write to an open file counts as lost, so closed files cost nothing.
    if (file.Append(text) || !file.IsOpen()) {
        return;
    }
    ++lostRows_;
    TellLossOnce(file);
}

void GuideLogger::TellLossOnce(const LogFile& file) {
    // The first failed file after Start names its path and errno text. Later failures stay silent
    // until the next Start.
    if (toldLoss_ || alert_ == nullptr) {
        return;
    }
    toldLoss_ = true;
    alert_->Show(PromptKind::kWarning,
                 FormatLogLossText(file.Path(), std::strerror(file.LastError())));
}

std::string FormatLogLossText(std::string_view path, std::string_view reason) {
    return "The guide log cannot be written: " + std::string(path) + ": " + std::string(reason) +
           ".\nGuiding goes on, but its log misses rows until the disk has room again.";
}

void GuideLogger::Debug(std::string_view text) {
    if (log_ != nullptr) {
        log_->Write(text);
    }
}

}  // namespace corvale
