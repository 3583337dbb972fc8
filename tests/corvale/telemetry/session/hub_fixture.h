#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "corvale/guiding/engine_access.h"
#include "corvale/guiding/guiding_session.h"
#include "corvale/guiding/progress_box.h"
#include "corvale/setup/debug_log.h"
#include "corvale/setup/setup_model.h"
#include "corvale/telemetry/datagram_sink.h"
#include "corvale/telemetry/telemetry_hub.h"
#include "platform/recording_prompt.h"
#include "platform/virtual_clock.h"
#include "platform/virtual_scheduler.h"
#include "platform/working_directory.h"
#include "tests/corvale/guiding/fake_sky.h"
#include "tests/corvale/guiding/setup_fixture.h"
#include "tests/corvale/telemetry/temp_folder.h"

namespace corvale::testing {

// A mount that answers the telemetry's questions from fields and counts them.
class FixedTelemetryMount final : public TelemetryMount {
public:
    double CachedRightAscension() override { return ra; }
    double CachedDeclination() override { return dec; }
    bool CachedPierSideWest(bool) override { return pierWest; }
    MountHeaderFacts HeaderFacts() override { return facts; }
    MountAltAz ReadAltAz() override { return altAz; }

    double ra = 5.5;
    double dec = 60.25;
    bool pierWest = true;
    MountHeaderFacts facts{true, "Fake Mount", 4.5, 45.0, 180.0, false};
    MountAltAz altAz{30.5, 90.25};
};

// Answers the comment prompt with a fixed text and counts the questions.
class ScriptedCommentPrompt final : public LogCommentPrompt {
public:
    std::optional<std::string> AskComment(std::string_view caption) override {
        captions.emplace_back(caption);
        return answer;
    }
    std::optional<std::string> answer = "Clear night";
    std::vector<std::string> captions;
};

// One guiding session on the fake sky with the telemetry hub behind all of its hooks, in
// virtual time: 1"/px, 640 x 480, declination 60 (secant 2), guide period 1 s. Datagrams go to
// a recording sink (broadcasting on, to loopback) unless `udp` is set; logs go to a temporary
// folder.
struct HubSession {
    explicit HubSession(bool udp = false, SharedPositionBlock* block = nullptr)
        : hub(TelemetryHubContext{clock, log, model, sky, mount, &commentPrompt,
                                  udp ? nullptr : &datagrams, block}) {
        SetupData& s = model.Data();
        s.PixSize = 5;
        s.FNum = 10;
        s.Barlow = 1;
        s.CalFactor = 1;
        s.Aperture = 103.13240312f;
        s.RARate = 0.5f;
        s.DecRate = 0.5f;
        s.Declination = 60;
        s.GuidePeriod = 1;
        s.RAAgg = 1;
        s.DecAgg = 1;
        s.CameraWidth = 640;
        s.CameraHeight = 480;
        s.DoBroadcast = true;
        s.BroadcastMask = "127.0.0.1";
        s.BroadcastPort = 1;  // unused with the recording sink
        s.OutputDir = folder.Path();
        s.PromptLogComment = false;
        sky.declination = 60;
        sky.baseX = 300;
        sky.baseY = 200;
        model.AttachMount(&sky);
        model.Calculate();
        sky.SetSky(0, false, 1.0);
        sky.onMoveTimer = [this] { session.OnTimer(TimerId::kMoveStep); };
        hub.AttachSession(&session);
        session.SetFrameSize(640, 480);
        session.SetTickEnabled(true);
        session.ApplySetup();
        // The stored calibration is the true sky: West along +x, North along +y.
        s.Rotation = 0;
        s.CalibrationStateRotation = 0;
        s.ViewParity = false;
        session.UsePrevCal();
        session.StartSessionTick();
    }

    // One session tick at once (besides those of the running timer).
    void Tick() { session.OnTimer(TimerId::kSessionTick); }
    void Run(std::uint64_t ms) { scheduler.RunFor(ms); }

    // Runs a calibration run to its end (or an hour of virtual time).
    bool Calibrate() {
        session.FullCalibrate();
        const bool closed =
            scheduler.RunUntil([this] { return !calibrationBox.IsOpen(); }, 3'600'000);
        scheduler.RunPending();
        return closed;
    }

    // The datagrams recorded so far whose type (third word) is `type`.
    std::vector<std::string> OfType(const std::string& type) const {
        std::vector<std::string> found;
        const std::string prefix = "DEDUDEZ ASTRO " + type + " ";
        for (const std::string& d : datagrams.Datagrams()) {
            if (d.rfind(prefix, 0) == 0) {
                found.push_back(d);
            }
        }
        return found;
    }

    // The type of each datagram, in order.
    std::vector<std::string> Types() const {
        std::vector<std::string> types;
        for (const std::string& d : datagrams.Datagrams()) {
            const std::size_t start = std::string("DEDUDEZ ASTRO ").size();
            types.push_back(d.substr(start, d.find(' ', start) - start));
        }
        return types;
    }

    TempFolder folder;
    VirtualClock clock{VirtualClock::Start{1'000'000, 1796765415250, 60}};
    VirtualScheduler scheduler{clock};
    DebugLog debugLog{"", clock};
    RecordingPrompt prompt;
    VirtualWorkingDirectory workingDirectory{"/"};
    SetupModel model{debugLog, prompt, workingDirectory, "/nonexistent-user-folder"};
    test::FakeSky sky{clock, scheduler};
    FixedEngineAccess engine{&sky};
    test::RecordingLog log;
    HeadlessProgressBox calibrationBox;
    HeadlessProgressBox centeringBox;
    FixedTelemetryMount mount;
    ScriptedCommentPrompt commentPrompt;
    RecordingDatagramSink datagrams;
    TelemetryHub hub;
    GuidingSession session{SessionServices{engine, sky, model, scheduler, clock, prompt, log,
                                           calibrationBox, centeringBox, nullptr, &hub, &hub, 7}};
};

}  // namespace corvale::testing
