#include "corvale/telemetry/guide_logger.h"

namespace corvale {

GuideLogger::GuideLogger(const Clock& clock, LogSink* log, LogCommentPrompt* prompt)
    : clock_(clock), log_(log), prompt_(prompt), shortLog_(log), fullLog_(log), pecPrepLog_(log) {}

void GuideLogger::Start(const GuideLogStartRequest& request) {
    Stop();
    ewPulseMs_ = nsPulseMs_ = nsBacklashPulseMs_ = 0;

    std::optional<std::string> comment;
    if (request.askComment && prompt_ != nullptr) {
        comment = prompt_->AskComment(kLogCommentCaption);
        if (comment && comment->size() > kMaxLogCommentLength) {
            comment->resize(kMaxLogCommentLength);
        }
    }

    const CalendarTime today = clock_.LocalNow();
    const auto name = [&](std::string_view prefix) {
        return GuideLogName{prefix, request.header.userName, request.header.scopeDesc, today};
    };
    Debug(shortLog_.CreateNew(request.folder, name(kShortLogPrefix)) ? "OpenedLogFile"
                                                                     : "FailedOpenLogFile");
    if (fullLog_.CreateNew(request.folder, name(kFullLogPrefix))) {
        fullLog_.Append(kLogVersionLine);
    }
    if (pecPrepLog_.CreateNew(request.folder, name(kPecPrepLogPrefix))) {
        pecPrepLog_.Append(std::string(kLogVersionLine) + kPecPrepVersionLine);
    }
    startTickMs_ = clock_.MillisecondCounter();
    logging_ = true;

    LogHeaderStart start;
    start.guiding = request.guiding;
    start.comment = comment;
    start.modeFlags = request.modeFlags;
    start.startSeconds = startTickMs_ / 1000.0;
    start.time = ReadLogStartTime(clock_);
    pecPrepLog_.Append(FormatLogHeader(request.header, start, LogHeaderVariant::kPecPrep));
    fullLog_.Append(FormatLogHeader(request.header, start, LogHeaderVariant::kFull));
    fullLog_.Append(kFullLogColumnLine);
    pecPrepLog_.Append(kPecPrepColumnLine);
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
    shortLog_.Append(FormatShortLogRow(ShortLogRow{row.time, row.ewdec, row.ns}));
    WriteFullRow(row);
    if (!row.guiding) {
        pecPrepLog_.Append(
            FormatPecPrepRow(PecPrepRow{row.time, 0.0, 0.0, row.ewdec, row.ns, row.x, row.y}));
    }
}

void GuideLogger::WriteGuideRows(const FullLogRow& row, double declinationDegrees) {
    if (!WritesRows()) {
        return;
    }
    const double raTotal = row.eTot * LimitedSecant(declinationDegrees);
    WriteFullRow(row);
    pecPrepLog_.Append(
        FormatPecPrepRow(PecPrepRow{row.time, raTotal, row.nTot, row.dwdec, row.dn, row.x, row.y}));
    shortLog_.Append(FormatShortLogRow(ShortLogRow{row.time, raTotal, row.nTot}));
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
    start.startSeconds = clock_.MillisecondCounter() / 1000.0;
    start.time = ReadLogStartTime(clock_);
    fullLog_.Append(FormatLogHeader(header, start, LogHeaderVariant::kFull));
}

void GuideLogger::AppendText(std::string_view text) {
    if (logging_) {
        fullLog_.Append(text);
    }
}

void GuideLogger::WriteFullRow(FullLogRow row) {
    row.markLogA = markA_;
    row.markLogB = markB_;
    row.ewPulse = ewPulseMs_;
    row.nsPulse = nsPulseMs_;
    row.nsBacklashPulse = nsBacklashPulseMs_;
    fullLog_.Append(FormatFullLogRow(row));
    ewPulseMs_ = nsPulseMs_ = nsBacklashPulseMs_ = 0;
}

void GuideLogger::Debug(std::string_view text) {
    if (log_ != nullptr) {
        log_->Write(text);
    }
}

}  // namespace corvale
