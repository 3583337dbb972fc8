/*
 * Writes the flexure log. Start fixes the start tick and creates a new file, then writes the
 * header and column line. Each WriteRow then appends one formatted row.
 */
#include "corvale/telemetry/flexure_log.h"

namespace corvale {

bool FlexureLog::Start(const std::string& folder, const LogHeaderSession& header) {
    startTickMs_ = clock_.MillisecondCounter();
    const GuideLogName name{kFlexureLogPrefix, header.userName, header.location, clock_.LocalNow()};
    if (!file_.CreateNew(folder, name)) {
        return false;
    }
    LogHeaderStart start;
    start.startSeconds = startTickMs_ / 1000.0;
    start.time = ReadLogStartTime(clock_);
    file_.Append(FormatLogHeader(header, start, LogHeaderVariant::kFull) + kFlexureLogColumnLine);
    return true;
}

double FlexureLog::SecondsSinceStart() const {
    // The difference is taken modulo 2^32, so a counter that wrapped still gives the elapsed time:
    // a start of 4294967000 and a current 200 give 496 ms, 0.496 s.
    return static_cast<std::uint32_t>(clock_.MillisecondCounter() - startTickMs_) / 1000.0;
}

void FlexureLog::WriteRow(const FlexureLogRow& row) {
    file_.Append(FormatFlexureLogRow(row));
}

}  // namespace corvale
