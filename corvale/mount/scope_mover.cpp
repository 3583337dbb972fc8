/*
 * Implements the pulse path and the MountLink accessors of ScopeMover. Every driver call goes
 * through UsableDriver, which gives null unless the telescope object exists and is valid, so
 * without a connection each call ends in a failure, false or nullopt instead of a driver call.
 * Warnings go through boxes_, keyed by box name. Pulse totals grow only for pulses the driver
 * accepted.
 */
#include "corvale/mount/scope_mover.h"

#include "platform/c_format.h"

namespace corvale {

namespace {

constexpr const char* kPulseGuideBox = "PulseGuide";
constexpr const char* kIsPulseGuidingBox = "IsPulseGuiding";

}  // namespace

ScopeMover::ScopeMover(const ScopeMoverContext& context)
    : clock_(context.clock),
      scheduler_(context.scheduler),
      prompt_(context.prompt),
      log_(context.log),
      drivers_(context.drivers),
      chooser_(context.chooser),
      broadcast_(context.broadcast) {}

ScopeMover::~ScopeMover() {
    // Stops the move timer so no MoveStep event reaches a destroyed mover.
    scheduler_.StopTimer(TimerId::kMoveStep);
}

TelescopeDriver* ScopeMover::UsableDriver() {
    return IsUsable() ? telescope_->Driver() : nullptr;
}

void ScopeMover::SendPulse(int direction, int ms) {
    if (VerbosePulseLog) {
        log_.Write(FormatC("ASCOMPulseGuide %c %d", DirectionLetter(direction), ms));
    }
    TelescopeDriver* driver = UsableDriver();
    // A missing driver becomes a failure status so it takes the same log-and-warn path as a driver
    // error.
    const DriverStatus status = driver != nullptr
                                    ? driver->PulseGuide(direction, ms)
                                    : DriverStatus::Failure("No telescope driver is connected");
    if (!status.Ok()) {
        log_.Write("PulseGuide error: " + status.Description());
        // Shown once until rearmed; the Rearm after a successful pulse lets the next run of
        // failures warn again.
        boxes_.Show(prompt_, kPulseGuideBox, PromptKind::kWarning, "Error during PulseGuide");
        return;
    }
    if (VerbosePulseLog) {
        log_.Write("Return PulseGuide");
    }
    // East and West book onto the E/W totals; every other direction books onto N/S.
    if (direction == kGuideEast || direction == kGuideWest) {
        ++sentPulses_.eastWestCount;
        sentPulses_.eastWestMs += ms;
    } else {
        ++sentPulses_.northSouthCount;
        sentPulses_.northSouthMs += ms;
    }
    boxes_.Rearm(kPulseGuideBox);
}

bool ScopeMover::IsPulseGuiding() {
    TelescopeDriver* driver = UsableDriver();
    if (driver == nullptr) {
        return false;
    }
    const auto guiding = driver->IsPulseGuiding();
    if (!guiding.Ok()) {
        // Nothing here rearms this box, so repeated query errors do not show it again.
        boxes_.Show(prompt_, kIsPulseGuidingBox, PromptKind::kWarning,
                    "Error querying is pulseguiding");
        return false;
    }
    return guiding.value;
}

bool ScopeMover::WaitWhilePulseGuiding() {
    int count = 0;
    // Polls every 50 ms at most 40 times, about 2 s. A false reading or a failed query ends the
    // wait early; true is returned only when all 40 sleeps ran, meaning the wait timed out.
    while (IsPulseGuiding() && count < kBusyPollCount) {
        scheduler_.Sleep(kBusyPollMs);
        ++count;
    }
    return count >= kBusyPollCount;
}

void ScopeMover::ApplySetup(const MountSettings& settings) {
    // The whole settings are kept, and the fields the mover reads often are copied into its own
    // members.
    Settings = settings;
    NSReversed = settings.NSReversed;
    EWReversed = settings.EWReversed;
    BlockN = settings.BlockN;
    BlockS = settings.BlockS;
    BlockEW = settings.BlockEW;
    MinMove = settings.MinMove;
    MaxMove = settings.MaxMove;
}

void ScopeMover::SetGuidePosition(float x, float y) {
    GuideX = x;
    GuideY = y;
    // A new guide position also resets the start position to the same point.
    StartGuideX = x;
    StartGuideY = y;
}

bool ScopeMover::IsConnected() {
    return telescope_ != nullptr && telescope_->IsConnected();
}

std::optional<bool> ScopeMover::CanSetGuideRates() {
    TelescopeDriver* driver = UsableDriver();
    if (driver == nullptr) {
        return std::nullopt;
    }
    const auto reply = driver->CanSetGuideRates();
    // A failed read gives nullopt just as a missing driver does, so callers cannot tell the two
    // apart.
    return reply.Ok() ? std::optional<bool>(reply.value) : std::nullopt;
}

bool ScopeMover::SetGuideRateRightAscension(double degreesPerSecond) {
    TelescopeDriver* driver = UsableDriver();
    // False both when no driver is usable and when the driver rejects the value.
    return driver != nullptr && driver->SetGuideRateRightAscension(degreesPerSecond).Ok();
}

bool ScopeMover::SetGuideRateDeclination(double degreesPerSecond) {
    TelescopeDriver* driver = UsableDriver();
    return driver != nullptr && driver->SetGuideRateDeclination(degreesPerSecond).Ok();
}

std::optional<double> ScopeMover::GuideRateRightAscension() {
    TelescopeDriver* driver = UsableDriver();
    if (driver == nullptr) {
        return std::nullopt;
    }
    const auto reply = driver->GuideRateRightAscension();
    return reply.Ok() ? std::optional<double>(reply.value) : std::nullopt;
}

std::optional<double> ScopeMover::GuideRateDeclination() {
    TelescopeDriver* driver = UsableDriver();
    if (driver == nullptr) {
        return std::nullopt;
    }
    const auto reply = driver->GuideRateDeclination();
    return reply.Ok() ? std::optional<double>(reply.value) : std::nullopt;
}

std::optional<double> ScopeMover::Declination() {
    TelescopeDriver* driver = UsableDriver();
    if (driver == nullptr) {
        return std::nullopt;
    }
    const auto reply = driver->Declination();
    return reply.Ok() ? std::optional<double>(reply.value) : std::nullopt;
}

}  // namespace corvale
