#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "corvale/guider/guider_host.h"
#include "platform/clock.h"

namespace corvale {

// "Corvale_GuideLog_YYYY-MM-DD_HHMMSS.txt": a guide log in the line format that guide-log
// viewers read (calibration sections, guiding sections with one row per guide step, INFO lines
// for settling and dithers), written beside the program's own guide logs whenever guide
// logging is on. Every line is flushed as it is written.
class StructuredGuideLog final : public GuidingEventListener, public GuiderNotes {
public:
    struct Context {
        const Clock& clock;
        std::function<bool()> loggingOn;            // the session's guide logging
        std::function<std::string()> folder;        // where the guide logs go
        std::function<GuiderSetupSummary()> setup;  // for the section headers
        std::string version;                        // the program's version
    };

    explicit StructuredGuideLog(Context context);
    ~StructuredGuideLog() override;
    StructuredGuideLog(const StructuredGuideLog&) = delete;
    StructuredGuideLog& operator=(const StructuredGuideLog&) = delete;

    // Opens or closes the file as guide logging is on or off; every event calls it first.
    void Sync();
    // Ends an open section and closes the file.
    void Close();
    bool IsOpen() const { return file_ != nullptr; }
    const std::string& Path() const { return path_; }

    // GuidingEventListener
    void OnGuidingStarted(double targetX, double targetY) override;
    void OnGuidingStopped() override;
    void OnGuideStep(const GuideStepReport& report) override;
    void OnCalibrationStarted() override;
    void OnCalibrationStep(const CalibrationStepReport& report) override;
    void OnCalibrationEnded(bool completed, std::string_view reason) override;

    // GuiderNotes
    void OnSettleStateChange(std::string_view text) override;
    void OnDither(double dx, double dy, const GuiderPoint& newLock) override;
    void OnNote(std::string_view text) override;

    // The file name for a log opened at local time `when`.
    static std::string FileName(const CalendarTime& when);

private:
    void Line(std::string_view text);
    std::string Stamp() const;
    void CommonHeader(const GuiderSetupSummary& setup);
    void BeginGuidingSection();
    void EndGuidingSection();
    void Info(std::string_view text);
    double Seconds() const;

    Context context_;
    std::FILE* file_ = nullptr;
    std::string path_;
    bool guiding_ = false;         // the session guides
    bool guidingSection_ = false;  // a guiding section is open in the file
    bool calibrationSection_ = false;
    double targetX_ = 0;
    double targetY_ = 0;
    int frame_ = 0;
    double sectionStart_ = 0;
};

}  // namespace corvale
