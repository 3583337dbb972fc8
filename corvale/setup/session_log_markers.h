#pragma once

#include <string>

#include "corvale/setup/debug_log.h"
#include "platform/calendar_time.h"
#include "platform/clock.h"

namespace corvale {

// The 24-character calendar text of a local time, as "Tue Dec  8 11:42:47 2026".
std::string CalendarLine(const CalendarTime& time);

// Process start: truncates the log, then writes "Start Debug", the local calendar line and
// the version line.
void StartDebugLog(DebugLog& log, const Clock& clock);

// The two lines that close the main window's set-up.
void WriteBeginSession(DebugLog& log);

// Process end, after the main window has returned.
void WriteEndDebug(DebugLog& log);

}  // namespace corvale
