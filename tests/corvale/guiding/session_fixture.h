/*
 * Builds a guiding session in virtual time on a fake sky that acts as both the camera engine and
 * the mount, with recording doubles for the view, telemetry and pulse reporter. Members are
 * initialised in declaration order, so the clock, scheduler, model and sky all exist before the
 * session that is built from them. The constructor fills the setup, attaches the sky as mount,
 * runs Calculate and only then ApplySetup. Tests advance the scheduler and then read what the
 * doubles, the log and the prompt captured.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "corvale/guiding/calibration_setup.h"
#include "corvale/guiding/engine_access.h"
#include "corvale/guiding/guiding_session.h"
#include "corvale/guiding/progress_box.h"
#include "corvale/setup/debug_log.h"
#include "corvale/setup/setup_model.h"
#include "platform/recording_prompt.h"
#include "platform/virtual_clock.h"
#include "platform/virtual_scheduler.h"
#include "platform/working_directory.h"
#include "tests/corvale/guiding/fake_sky.h"
#include "tests/corvale/guiding/setup_fixture.h"

namespace corvale::test {

// Keeps every frame rate and tick readout it is shown, in order, but keeps only the latest guide
// position and the latest state of each on/off indicator.
class RecordingView final : public SessionView {
public:
    void ShowFrameRate(double fps) override { frameRates.push_back(fps); }
    void ShowTick(const TickReadout& readout) override { ticks.push_back(readout); }
    // The y is stored exactly as the session shows it; in the tests it is counted upward from the
    // bottom row, so row 50 is shown as 479 - 50 = 429.
    void ShowGuideXY(int x, int yShown) override {
        guideX = x;
        guideY = yShown;
    }
    void ShowGuiding(bool on) override { guiding = on; }
    void ShowLocked(bool on) override { locked = on; }
    void ShowCalibrated(bool on) override { calibrated = on; }
    void EnableGuideCommands(bool on) override { commandsEnabled = on; }

    std::vector<double> frameRates;
    std::vector<TickReadout> ticks;
    // Stays -1 until the session shows a guide position.
    int guideX = -1;
    int guideY = -1;
    bool guiding = false;
    bool locked = false;
    bool calibrated = false;
    bool commandsEnabled = false;
};

class RecordingTelemetry final : public SessionTelemetry {
public:
    void SendStatus(const SessionSnapshot& s) override { statuses.push_back(s); }
    // Storing the status count at each send means the difference of two entries is the number of
    // status ticks between two parameter sends.
    void SendGuideParms() override { guideParms.push_back(statuses.size()); }
    void WriteTickRows(const SessionSnapshot& s) override { tickRows.push_back(s); }
    void WriteGuideStepRows(const SessionSnapshot& s) override { stepRows.push_back(s); }
    // Parity goes in a parallel list, so entry i of calInfos and entry i of calInfoParity come
    // from the same call.
    void SendCalInfo(const Calibration& c, bool parity) override {
        calInfos.push_back(c);
        calInfoParity.push_back(parity);
    }
    void WriteGuideLogText(std::string_view text) override { logTexts.emplace_back(text); }
    void RewriteGuideLogHeader(std::string_view comment) override {
        headerComments.emplace_back(comment);
    }
    void UpdateSharedPosition(const SessionSnapshot& s) override { shared.push_back(s); }

    std::vector<SessionSnapshot> statuses;
    std::vector<std::size_t> guideParms;  // number of STATUS sent before each
    std::vector<SessionSnapshot> tickRows;
    std::vector<SessionSnapshot> stepRows;
    std::vector<Calibration> calInfos;
    std::vector<bool> calInfoParity;
    std::vector<std::string> logTexts;
    std::vector<std::string> headerComments;
    std::vector<SessionSnapshot> shared;
};

// Stamps each reported pulse with the virtual clock's elapsed milliseconds at the moment of the
// report, so tests can check when pulses go out relative to a start time.
class RecordingReporter final : public GuidePulseReporter {
public:
    explicit RecordingReporter(const VirtualClock& clock) : clock_(clock) {}
    struct Report {
        std::uint64_t atMs = 0;
        int ewMs = 0;
        int nsMs = 0;
        std::uint32_t referenceMs = 0;
        int statusFlags = 0;
    };
    void ReportGuidePulse(int ewMs, int nsMs, std::uint32_t referenceMs, int statusFlags) override {
        reports.push_back(Report{clock_.ElapsedMs(), ewMs, nsMs, referenceMs, statusFlags});
    }
    std::vector<Report> reports;

private:
    const VirtualClock& clock_;
};

// A session on a fake sky at 1"/px (pixel 5 um, 1031.3 mm), 640 x 480, guide rates 0.5 at
// declination 0 (7.5 px/s), guide period 1 s, aggressions 1, in virtual time.
class SessionFixture : public ::testing::Test {
protected:
    SessionFixture() {
        SetupData& s = model.Data();
        s.PixSize = 5;
        s.FNum = 10;
        s.Barlow = 1;
        s.CalFactor = 1;
        s.Aperture = 103.13240312f;
        s.RARate = 0.5f;
        s.DecRate = 0.5f;
        s.Declination = 0;
        s.GuidePeriod = 1;
        s.RAAgg = 1;
        s.DecAgg = 1;
        // Calculate runs after every field is set and the mount is attached, and ApplySetup comes
        // last, so the session starts from the calculated setup.
        model.AttachMount(&sky);
        model.Calculate();
        sky.SetSky(0, false, 1.0);
        // The sky's move timer is forwarded to the session's kMoveStep handler, so move steps
        // reach the session.
        sky.onMoveTimer = [this] { session.OnTimer(TimerId::kMoveStep); };
        session.SetTickEnabled(true);
        session.ApplySetup();
    }

    SetupData& Data() { return model.Data(); }
    ScopeGuideState& Guide() { return sky.GuideState(); }
    SessionState& State() { return session.State(); }

    // The stored calibration says what the fake sky is, and the session uses it.
    void CalibrateAs(double westDeg, bool parity) {
        // Writes the angle into both rotation fields and sets the parity, then has the session
        // take that stored calibration instead of running one.
        Data().Rotation = static_cast<float>(westDeg);
        Data().CalibrationStateRotation = static_cast<float>(westDeg);
        Data().ViewParity = parity;
        session.UsePrevCal();
    }

    // Runs a calibration run to its end (or an hour of virtual time).
    bool RunCalibration() {
        session.FullCalibrate();
        // The hour is counted in virtual milliseconds. RunPending afterwards lets work queued as
        // the box closed finish before the caller checks results. The method returns false if the
        // box is still open at the limit.
        const bool closed =
            scheduler.RunUntil([this] { return !calibrationBox.IsOpen(); }, 3'600'000);
        scheduler.RunPending();
        return closed;
    }

    bool Prompted(const std::string& prefix) const {
        for (const std::string& text : prompt.Texts()) {
            // rfind starting at position 0 can only match at the start of the text, so this is a
            // prefix test; an empty prefix matches any prompt, and with no prompts nothing
            // matches.
            if (text.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    }

    VirtualClock clock{VirtualClock::Start{1'000'000, 0, 0}};
    VirtualScheduler scheduler{clock};
    DebugLog debugLog{"", clock};
    RecordingPrompt prompt;
    VirtualWorkingDirectory workingDirectory{"/"};
    SetupModel model{debugLog, prompt, workingDirectory, "/nonexistent-user-folder"};
    FakeSky sky{clock, scheduler};
    FixedEngineAccess engine{&sky};
    RecordingLog log;
    HeadlessProgressBox calibrationBox;
    HeadlessProgressBox centeringBox;
    RecordingView view;
    RecordingTelemetry telemetry;
    RecordingReporter reporter{clock};
    // Declared last because it is built from most of the members above, and members are
    // initialised in declaration order.
    GuidingSession session{SessionServices{engine, sky, model, scheduler, clock, prompt, log,
                                           calibrationBox, centeringBox, &view, &telemetry,
                                           &reporter, 7}};
};

}  // namespace corvale::test
