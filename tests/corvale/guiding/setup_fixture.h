/*
 * Test doubles for the guiding tests. RecordingLog keeps each written line so a test can look for
 * an exact line or a line that starts with a given text. ScriptedPosition answers mount reads from
 * public fields. SetupHolder builds a SetupModel from a virtual clock, a debug log with an empty
 * path, a recording prompt and a virtual working directory. Members are constructed in declaration
 * order, so the clock, log, prompt and directory exist before the model is built from them.
 */
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "corvale/guiding/mount_position.h"
#include "corvale/setup/debug_log.h"
#include "corvale/setup/setup_model.h"
#include "platform/log_sink.h"
#include "platform/recording_prompt.h"
#include "platform/virtual_clock.h"
#include "platform/working_directory.h"

namespace corvale::test {

// Keeps every debug-log line.
class RecordingLog final : public LogSink {
public:
    void Write(std::string_view text) override { lines.emplace_back(text); }
    bool Has(std::string_view text) const {
        for (const std::string& line : lines) {
            if (line == text) {
                return true;
            }
        }
        return false;
    }
    bool HasPrefix(std::string_view prefix) const {
        for (const std::string& line : lines) {
            // Passing 0 as the start to rfind means a match counts only at position 0, so the line
            // must begin with the prefix.
            if (line.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    }
    std::vector<std::string> lines;
};

// A mount that answers positions from fields; unset answers fall back.
class ScriptedPosition final : public MountPosition {
public:
    double ReadRightAscension(double fallbackHours) override {
        // With canReport false, each read returns the caller's fallback instead, which lets a test
        // act as a mount that cannot report.
        return canReport ? ra : fallbackHours;
    }
    double ReadDeclination(double fallbackDegrees) override {
        return canReport ? dec : fallbackDegrees;
    }
    bool ReadPierSideWest(bool fallbackWest) override {
        return canReport ? pierWest : fallbackWest;
    }
    bool canReport = true;
    double ra = 0;
    double dec = 0;
    bool pierWest = false;
};

// A setup model that writes no files (an empty debug-log path).
struct SetupHolder {
    VirtualClock clock;
    DebugLog debugLog{"", clock};
    RecordingPrompt prompt;
    VirtualWorkingDirectory workingDirectory{"/"};
    SetupModel model{debugLog, prompt, workingDirectory, "/nonexistent-user-folder"};
};

}  // namespace corvale::test
