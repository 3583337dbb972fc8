#pragma once

#include <cstdint>

#include "corvale/guiding/correction_law.h"
#include "corvale/guiding/mount_position.h"
#include "corvale/guiding/scope_guide_state.h"

namespace corvale {

// Logical directions of a continuous move; the mover maps them through the reversal flags of
// its calibration (`ScopeGuideState::calibration.NSReversed`, `EWReversed`).
enum class MoveKind { kEast, kWest, kNorth, kSouth };

// What the session needs of the mover: its guiding state, pulse dispatch, positions, and the
// continuous move that calibration uses. The mover shows its own messages and does its own
// waits (1.5 s for an unusable driver, 0.5 s in StopMove) on the scheduler.
class GuideMount : public CorrectionDispatcher, public MountPosition {
public:
    virtual ScopeGuideState& GuideState() = 0;

    // A telescope driver object exists (whether or not it is connected).
    virtual bool HasDriver() = 0;
    virtual bool IsConnected() = 0;
    // The driver can pulse but cannot report position or pier side.
    virtual bool PulseGuideOnly() = 0;

    // Starts a continuous move with a fresh pulse count; the mover runs its own move timer
    // (TimerId::kMoveStep), whose events call MoveStep.
    virtual void StartMove(MoveKind kind) = 0;
    virtual void MoveStep() = 0;
    // Ends the move (also when none runs) and gives the seconds of pulses sent in it.
    virtual double StopMove() = 0;

    // What the "GUIDE" datagrams of continuous moves carry: the logging start tick and the
    // status flags. The session tells whenever either changes.
    virtual void SetMoveDatagramContext(std::uint32_t /*logStartMs*/, int /*statusFlags*/) {}
};

}  // namespace corvale
