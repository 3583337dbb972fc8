#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "corvale/headless/simulated_session.h"
#include "corvale/ui/window_session.h"

namespace corvale {

// The window on the sky simulator in virtual time: the simulated camera and mount, with time
// advanced by whoever drives it (a wall-clock pacer in the program, the test itself in tests).
class SimulatedWindowSession final : public WindowSession {
public:
    static std::unique_ptr<SimulatedWindowSession> Create(const SimulatedSessionConfig& config,
                                                          std::string* error);

    // Runs the session for `seconds` of its time and hands the newest frame to the sink. A
    // call from inside the session (a box opened by one of its events) does nothing.
    void Advance(double seconds);
    SimulatedSession& Simulation() { return *simulation_; }

    GuidingSession& Guiding() override { return simulation_->Session(); }
    GuideMount& Mount() override { return simulation_->SessionMount(); }
    ScopeMover* Mover() override { return &simulation_->Mover(); }
    SetupModel& Setup() override { return simulation_->Setup(); }
    GuidingAssistant* Assistant() override { return &simulation_->Live().Assistant(); }
    EngineAccess& Engine() override { return engine_; }
    TelemetryHub& Telemetry() override { return simulation_->Telemetry(); }
    SharedPositionBlock* SharedBlock() override { return simulation_->Live().SharedBlock(); }
    DebugLog& Log() override { return simulation_->Log(); }
    const Clock& SessionClock() override { return simulation_->Clock(); }
    Scheduler& SessionScheduler() override { return simulation_->Scheduler(); }
    std::string CameraName() const override;
    int FrameWidth() const override;
    int FrameHeight() const override;
    void SetFrameSink(VideoCapture::FrameSink sink) override;
    bool RebuildCapture(bool chooseCamera, std::string* error) override;
    std::optional<CameraExposure> SetExposure(int value) override;
    bool SetGain(int value) override;
    void LetFramesRun(std::uint32_t ms) override;
    void Close() override;

    int Rebuilds() const { return rebuilds_; }

private:
    // The filter is gone while the capture is torn down.
    class Access final : public EngineAccess {
    public:
        explicit Access(SimulatedWindowSession& owner) : owner_(owner) {}
        starsift::IStarsift* Acquire() override;
        void Release(starsift::IStarsift*) override {}

    private:
        SimulatedWindowSession& owner_;
    };

    explicit SimulatedWindowSession(std::unique_ptr<SimulatedSession> simulation);
    void DeliverFrame();

    std::unique_ptr<SimulatedSession> simulation_;
    Access engine_{*this};
    VideoCapture::FrameSink sink_;
    bool advancing_ = false;
    bool closed_ = false;
    std::int64_t lastDelivered_ = -1;
    int rebuilds_ = 0;
};

}  // namespace corvale
