/*
 * Drives the simulated session in virtual time and presents it to the window as a WindowSession.
 * Advance runs the simulation, lets the video feed catch up, then hands the newest analysed frame
 * to the sink, skipping it when no new frame has been analysed since the last delivery. The
 * advancing_ flag keeps a nested Advance or LetFramesRun from re-entering the run. Once Close has
 * run, Advance does nothing, engine access yields null and RebuildCapture fails.
 */
#include "corvale/ui/simulated_window_session.h"

#include <cmath>

namespace corvale {

std::unique_ptr<SimulatedWindowSession> SimulatedWindowSession::Create(
    const SimulatedSessionConfig& config, std::string* error) {
    std::unique_ptr<SimulatedSession> simulation = SimulatedSession::Create(config, error);
    if (!simulation) {
        return nullptr;
    }
    return std::unique_ptr<SimulatedWindowSession>(
        new SimulatedWindowSession(std::move(simulation)));
}

SimulatedWindowSession::SimulatedWindowSession(std::unique_ptr<SimulatedSession> simulation)
    : simulation_(std::move(simulation)) {}

starsift::IStarsift* SimulatedWindowSession::Access::Acquire() {
    return owner_.closed_ ? nullptr : owner_.simulation_->Engine().Acquire();
}

void SimulatedWindowSession::Advance(double seconds) {
    if (advancing_ || closed_) {
        return;
    }
    advancing_ = true;
    simulation_->Run(seconds);
    simulation_->Feed().CatchUp();
    // Cleared before delivery, so a call made from the sink is not taken as nested.
    advancing_ = false;
    DeliverFrame();
}

void SimulatedWindowSession::DeliverFrame() {
    SimVideoFeed& feed = simulation_->Feed();
    // The frame count doubles as the freshness check: a count equal to the last one delivered
    // means no new frame.
    if (!sink_ || feed.FramesAnalysed() == 0 || feed.FramesAnalysed() == lastDelivered_) {
        return;
    }
    lastDelivered_ = feed.FramesAnalysed();
    VideoFrame frame;
    frame.bgrx = feed.LastOutput().data();
    frame.width = FrameWidth();
    frame.height = FrameHeight();
    frame.strideBytes = frame.width * 4;
    // The index counts from zero: after the first analysed frame the count is 1 and the index 0.
    frame.index = static_cast<std::uint64_t>(lastDelivered_ - 1);
    // Milliseconds times 1,000,000 give nanoseconds on the simulation's clock, not the wall clock.
    frame.captureTimeNs = simulation_->Clock().ProcessClockMs() * 1'000'000;
    sink_(frame);
}

std::string SimulatedWindowSession::CameraName() const {
    return simulation_->Setup().Data().CameraName;
}

int SimulatedWindowSession::FrameWidth() const {
    return simulation_->Camera().Width();
}

int SimulatedWindowSession::FrameHeight() const {
    return simulation_->Camera().Height();
}

void SimulatedWindowSession::SetFrameSink(VideoCapture::FrameSink sink) {
    sink_ = std::move(sink);
    // Reset to -1 so the next DeliverFrame sends the current frame to the new sink even if no new
    // frame was analysed.
    lastDelivered_ = -1;
}

// The simulated camera is the only one and has one size; a rebuild gives the filter back its
// defaults and the frame size, as a new pipeline would.
bool SimulatedWindowSession::RebuildCapture(bool, std::string* error) {
    if (closed_) {
        if (error != nullptr) {
            *error = "the session is closed";
        }
        return false;
    }
    ++rebuilds_;
    SetupData& data = simulation_->Setup().Data();
    data.CameraWidth = FrameWidth();
    data.CameraHeight = FrameHeight();
    GuidingSession& session = simulation_->Session();
    // The tick is off while the engine gets the new frame size and lock radius, and is turned back
    // on afterwards.
    session.SetTickEnabled(false);
    EngineLease engine(simulation_->Engine());
    if (engine) {
        engine->SetFrameSize(FrameWidth(), FrameHeight());
        engine->SetLockRadius(data.LockRadius);
    }
    session.SetTickEnabled(true);
    return true;
}

std::optional<CameraExposure> SimulatedWindowSession::SetExposure(int) {
    return std::nullopt;
}

bool SimulatedWindowSession::SetGain(int) {
    return false;
}

// The sky runs while the window waits; from inside a run, only the clock moves.
void SimulatedWindowSession::LetFramesRun(std::uint32_t ms) {
    if (advancing_ || closed_) {
        // A nested call only waits on the session's scheduler; it does not run the sky.
        SessionScheduler().Sleep(ms);
        return;
    }
    Advance(ms / 1000.0);
}

void SimulatedWindowSession::Close() {
    if (closed_) {
        return;
    }
    simulation_->Close();
    closed_ = true;
}

}  // namespace corvale
