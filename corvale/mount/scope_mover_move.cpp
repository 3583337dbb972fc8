// The continuous move of calibration: one pulse per timer 9 event until StopMove.

#include "corvale/mount/scope_mover.h"
#include "platform/c_format.h"

namespace corvale {

namespace {
constexpr const char* kMoveNotConnectedBox = "MoveNotConnected";
}  // namespace

// The direction is fixed here, so a change to the reversal flags during a move has no effect until
// the next StartMove. The step timer fires every 1.5 pulse lengths. For example, 1000 ms pulses
// give a 1500 ms period, leaving half a pulse between pulses.
void ScopeMover::StartMove(LogicalMove kind) {
    MoveStartTime = static_cast<float>(clock_.MillisecondCounter()) / 1000.0f;
    MoveStartClock = clock_.ProcessClockMs();
    MoveDirection = SentDirection(kind, NSReversed, EWReversed);
    MovePulseCount = 0;
    Moving = true;
    scheduler_.StartTimer(TimerId::kMoveStep, static_cast<std::uint32_t>(1.5 * MovePulseMs),
                          [this] { MoveStep(); });
}

// Also the only place the move timer stops. StopMove just clears Moving, and the next timer event
// ends it here.
void ScopeMover::MoveStep() {
    log_.Write(FormatC("Attempt Calibration GuideMove Direction Duration Count %c %d %d",
                       DirectionLetter(MoveDirection), MovePulseMs, MovePulseCount));
    if (!Moving) {
        scheduler_.StopTimer(TimerId::kMoveStep);
        return;
    }
    if (!IsUsable() || !IsConnected()) {
        // Once per outage: the step repeats every 1.5 pulse lengths while the mount is gone.
        boxes_.Show(prompt_, kMoveNotConnectedBox, PromptKind::kWarning,
                    "ASCOM Scope not connected properly.  Cannot calibrate.");
        return;
    }
    // Rearming once the mount is back lets the next outage show its box again.
    boxes_.Rearm(kMoveNotConnectedBox);
    if (WaitWhilePulseGuiding()) {
        log_.Write("maxcount exceeded in check for ispulsguiding in calibration");
        return;
    }
    // The broadcast uses SendCorrectionPair's signs, with north and west positive. For example, a
    // 750 ms south step sends guide(0, -750).
    if (broadcast_ != nullptr) {
        int ewMs = 0;
        int nsMs = 0;
        switch (MoveDirection) {
            case kGuideNorth:
                nsMs = MovePulseMs;
                break;
            case kGuideSouth:
                nsMs = -MovePulseMs;
                break;
            case kGuideWest:
                ewMs = MovePulseMs;
                break;
            case kGuideEast:
                ewMs = -MovePulseMs;
                break;
            default:
                break;
        }
        broadcast_->SendGuide(ewMs, nsMs, LogStartMs, CalibrationStateWord);
    }
    SendPulse(MoveDirection, MovePulseMs);
    // Only steps that actually pulsed are counted. Skipped steps during an outage or a given-up
    // wait add nothing to the total.
    ++MovePulseCount;
    const double ra = ReadRightAscension(0.0);
    const double dec = ReadDeclination(Settings.Declination);
    log_.Write(FormatC("GuideMove pulse sent - ra dec: %f %f", ra, dec));
}

// Clears Moving first, so any pending step stops its timer. The return value is count × pulse
// length in seconds; for example, 12 pulses of 750 ms return 9.0. It is returned even when not
// moving, from the count left by the last StartMove.
double ScopeMover::StopMove() {
    const bool wasMoving = Moving;
    Moving = false;
    if (!HasTelescope()) {
        prompt_.Show(PromptKind::kInformation,
                     "Please use the chooser to connect to an ASCOM telescope if you wish to use "
                     "ASCOM");
    }
    scheduler_.Sleep(kStopMoveWaitMs);
    const double totalPulseSeconds = MovePulseCount * MovePulseMs / 1000.0;
    if (wasMoving) {
        const double seconds =
            static_cast<double>(clock_.ProcessClockMs() - MoveStartClock) / 1000.0;
        log_.Write(FormatC("Stop Move - continuous ASCOM pulsing for %f seconds, totalpulsetime %f",
                           seconds, totalPulseSeconds));
    } else {
        log_.Write("Stop Move - was not moving");
    }
    return totalPulseSeconds;
}

}  // namespace corvale
