#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "corvale/guiding/engine_access.h"
#include "corvale/guiding/frame_star_history.h"
#include "corvale/guiding/guide_mount.h"
#include "corvale/guiding/guide_recommendation.h"
#include "corvale/guiding/guiding_assistant_analysis.h"
#include "corvale/guiding/session_state.h"
#include "corvale/setup/setup_model.h"
#include "platform/clock.h"
#include "platform/log_sink.h"
#include "platform/scheduler.h"

namespace corvale {

struct AssistantOptions {
    double seconds = 120;          // watching the star, not guiding
    bool measureBacklash = false;  // then the Dec pulse test (needs a calibration)
    bool apply = false;            // the recommendation goes into the setup at the end
};

// Watches the star without guiding for a while, from every analysed frame, then measures the
// sky and the mount and recommends guide settings. Runs on the session's scheduler in small
// steps; never blocks. Stops by itself when guiding or a calibration starts meanwhile.
class GuidingAssistant {
public:
    struct Parts {
        const FrameStarHistory& frames;
        EngineAccess& engine;  // asked for the frame counter so that frames are analysed
        GuideMount& mount;
        SetupModel& setup;
        const SessionState& state;
        Scheduler& scheduler;
        const Clock& clock;
        LogSink& log;
    };
    using Finished = std::function<void(const AssistantMeasurement&, const GuideRecommendation&)>;

    static constexpr TimerId kTimer = static_cast<TimerId>(23);

    explicit GuidingAssistant(const Parts& parts) : p_(parts) {}
    ~GuidingAssistant();
    GuidingAssistant(const GuidingAssistant&) = delete;
    GuidingAssistant& operator=(const GuidingAssistant&) = delete;

    // False with the reason when it cannot start (guiding, calibrating, already running, no
    // time asked for).
    bool Start(const AssistantOptions& options, std::string* why);
    void Cancel();
    bool Running() const { return phase_ != Phase::kIdle; }
    // 0 ... 1 of the watching; the backlash test follows at 1.
    double Progress() const;
    std::string Activity() const;

    // The newest result, valid once a run finished.
    bool HasResult() const { return hasResult_; }
    const AssistantMeasurement& Measurement() const { return measurement_; }
    const GuideRecommendation& Recommendation() const { return recommendation_; }
    // Puts the newest recommendation into the setup, then tells `onApplied`; false without one.
    bool ApplyResult();

    // Called when a run ends (also when cancelled, with the problem said).
    void SetFinishedHandler(Finished handler) { finished_ = std::move(handler); }
    // After a recommendation went into the setup (the session applies its setup then).
    void SetAppliedHandler(std::function<void()> handler) { applied_ = std::move(handler); }

    // The pulse test's steps, for tests: pulse lengths in ms.
    struct BacklashStep {
        int pulseMs = 0;   // positive North, negative South
        double moved = 0;  // arc-seconds along the pulse's direction, drift removed
    };
    const std::vector<BacklashStep>& BacklashSteps() const { return steps_; }

private:
    enum class Phase { kIdle, kWatching, kBacklash };
    enum class LashStage { kNorth, kSouth, kReturn, kDone };

    double Now() const;
    void Poll();
    bool Busy(std::string* why) const;
    void ReadFrames(std::vector<FrameStar>* into);
    void FinishWatching();
    void Finish(const std::string& problem);
    AssistantAxes Axes() const;

    // The backlash test: a pulse, a pause, then the star's mean position over a second.
    void StartBacklash();
    void Pulse(int nsMs);
    void MeasureAfterPulse();
    void TakePosition();
    void NextBacklashStep(double position);
    void ReturnStar();
    double DecPosition(const std::vector<FrameStar>& samples, double* time) const;

    Parts p_;
    AssistantOptions options_;
    Phase phase_ = Phase::kIdle;
    double startTime_ = 0;
    std::int64_t seen_ = 0;
    std::vector<FrameStar> samples_;
    bool hasResult_ = false;
    AssistantMeasurement measurement_;
    GuideRecommendation recommendation_;
    Finished finished_;
    std::function<void()> applied_;

    // Backlash test state (arc-seconds along the calibration's North vector, seconds).
    LashStage stage_ = LashStage::kNorth;
    int pulseMs_ = 0;
    double expectedMove_ = 0;
    double speed_ = 0;  // arc-seconds per second of a N/S pulse
    double start_ = 0;
    double last_ = 0;
    double lastTime_ = 0;
    double startOfSouth_ = 0;
    double southStartTime_ = 0;
    int pulses_ = 0;
    int steady_ = 0;
    int lastPulse_ = 0;
    std::int64_t mark_ = 0;
    std::vector<BacklashStep> steps_;
};

}  // namespace corvale
