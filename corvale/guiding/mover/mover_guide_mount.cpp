/*
 * Keeps the ScopeMover's own copies of the guiding fields and the session's ScopeGuideState in
 * step through a three-way merge against the last agreed values. Each entry point that hands out
 * or spends the guiding state reconciles first, so the mover's changes and the session's changes
 * both survive. The position reads, the driver checks and the moves are passed straight to the
 * mover. ReporterBroadcast lets the mover's guide datagrams reach the session's pulse reporter.
 */
#include "corvale/guiding/mover/mover_guide_mount.h"

namespace corvale {

namespace {

// One field of a three-way merge: the side that moved away from `last` wins, the mover when
// both did.
template <typename T>
void Merge(T& mover, T& mine, T& last) {
    // For example, with last 1, mover 2 and mine 3, both sides end at 2 because the mover wins;
    // with last 1, mover 1 and mine 3, the mover takes 3. Only operator== is needed from T.
    if (!(mover == last)) {
        mine = mover;
    } else if (!(mine == last)) {
        mover = mine;
    }
    // In every branch all three values end up equal, so the next call compares against the agreed
    // value.
    last = mover;
}

// Dither spreads come from Calculate only.
template <typename T>
void Follow(const T& mover, T& mine, T& last) {
    // Only the mover's changes flow across. A session-side change to a dither spread stays local
    // and is never copied back to the mover.
    if (!(mover == last)) {
        mine = mover;
        last = mover;
    }
}

LogicalMove ToLogical(MoveKind kind) {
    switch (kind) {
        case MoveKind::kEast:
            return LogicalMove::kEast;
        case MoveKind::kWest:
            return LogicalMove::kWest;
        case MoveKind::kNorth:
            return LogicalMove::kNorth;
        case MoveKind::kSouth:
            // Falls through to kSouth, which is also what any value outside the four cases
            // returns.
            break;
    }
    return LogicalMove::kSouth;
}

}  // namespace

void MoverGuideMount::ReporterBroadcast::SendGuide(int ewMs, int nsMs, std::uint32_t referenceMs,
                                                   int statusFlags) {
    if (reporter != nullptr) {
        reporter->ReportGuidePulse(ewMs, nsMs, referenceMs, statusFlags);
    }
}

// The chained assignments make mover, state and mirror equal, so the first Reconcile finds nothing
// changed.
MoverGuideMount::MoverGuideMount(ScopeMover& mover) : mover_(mover) {
    // Start from the mover's values on both sides.
    last_.MinMove = state_.correction.MinMove = mover_.MinMove;
    last_.MaxMove = state_.correction.MaxMove = mover_.MaxMove;
    last_.BlockN = state_.correction.BlockN = mover_.BlockN;
    last_.BlockS = state_.correction.BlockS = mover_.BlockS;
    last_.BlockEW = state_.correction.BlockEW = mover_.BlockEW;
    last_.NSReversed = state_.calibration.NSReversed = mover_.NSReversed;
    last_.EWReversed = state_.calibration.EWReversed = mover_.EWReversed;
    last_.EWPulse = state_.sums.EWPulse = mover_.EWPulse;
    last_.NSPulse = state_.sums.NSPulse = mover_.NSPulse;
    last_.NSBacklashPulse = state_.sums.NSBacklashPulse = mover_.NSBacklashPulse;
    last_.ETot = state_.sums.ETot = mover_.ETot;
    last_.NTot = state_.sums.NTot = mover_.NTot;
    last_.CorW = state_.sums.CorW = mover_.CorW;
    last_.CorN = state_.sums.CorN = mover_.CorN;
    last_.QVCorW = state_.sums.QVCorW = mover_.QVCorW;
    last_.QVCorN = state_.sums.QVCorN = mover_.QVCorN;
    last_.GuideX = state_.calibration.GuideTargetX = mover_.GuideX;
    last_.GuideY = state_.calibration.GuideTargetY = mover_.GuideY;
    last_.DitherSigma = state_.dither.DitherSigma = mover_.Settings.DitherSigma;
    last_.DitherMaxRadius = state_.dither.DitherMaxRadius = mover_.Settings.DitherMaxRadius;
}

// Each field is merged on its own, so the order of the lines does not matter.
void MoverGuideMount::Reconcile() {
    CorrectionSettings& c = state_.correction;
    CorrectionState& s = state_.sums;
    Calibration& cal = state_.calibration;
    Merge(mover_.MinMove, c.MinMove, last_.MinMove);
    Merge(mover_.MaxMove, c.MaxMove, last_.MaxMove);
    Merge(mover_.BlockN, c.BlockN, last_.BlockN);
    Merge(mover_.BlockS, c.BlockS, last_.BlockS);
    Merge(mover_.BlockEW, c.BlockEW, last_.BlockEW);
    Merge(mover_.NSReversed, cal.NSReversed, last_.NSReversed);
    Merge(mover_.EWReversed, cal.EWReversed, last_.EWReversed);
    Merge(mover_.EWPulse, s.EWPulse, last_.EWPulse);
    Merge(mover_.NSPulse, s.NSPulse, last_.NSPulse);
    Merge(mover_.NSBacklashPulse, s.NSBacklashPulse, last_.NSBacklashPulse);
    Merge(mover_.ETot, s.ETot, last_.ETot);
    Merge(mover_.NTot, s.NTot, last_.NTot);
    Merge(mover_.CorW, s.CorW, last_.CorW);
    Merge(mover_.CorN, s.CorN, last_.CorN);
    Merge(mover_.QVCorW, s.QVCorW, last_.QVCorW);
    Merge(mover_.QVCorN, s.QVCorN, last_.QVCorN);
    Merge(mover_.GuideX, cal.GuideTargetX, last_.GuideX);
    Merge(mover_.GuideY, cal.GuideTargetY, last_.GuideY);
    Follow(mover_.Settings.DitherSigma, state_.dither.DitherSigma, last_.DitherSigma);
    Follow(mover_.Settings.DitherMaxRadius, state_.dither.DitherMaxRadius, last_.DitherMaxRadius);
}

ScopeGuideState& MoverGuideMount::GuideState() {
    // The caller gets the merged values. Whatever it writes through the returned reference is
    // picked up as a session-side change at the next call.
    Reconcile();
    return state_;
}

void MoverGuideMount::DispatchCorrection(int ewMs, int nsMs, GuidePulseReporter* sender,
                                         std::uint32_t referenceMs, int statusFlags) {
    Reconcile();  // the sums the law has just booked
    // The reporter is set again on each dispatch. A null sender hands the mover no broadcast at
    // all, instead of one that would forward to nobody.
    reporterBroadcast_.reporter = sender;
    mover_.DispatchCorrection(ewMs, nsMs, sender != nullptr ? &reporterBroadcast_ : nullptr,
                              referenceMs, statusFlags);
}

double MoverGuideMount::ReadRightAscension(double fallbackHours) {
    return mover_.ReadRightAscension(fallbackHours);
}

double MoverGuideMount::ReadDeclination(double fallbackDegrees) {
    return mover_.ReadDeclination(fallbackDegrees);
}

bool MoverGuideMount::ReadPierSideWest(bool fallbackWest) {
    return mover_.ReadPierSideWest(fallbackWest);
}

bool MoverGuideMount::HasDriver() {
    return mover_.HasTelescope();
}

bool MoverGuideMount::IsConnected() {
    return mover_.IsConnected();
}

bool MoverGuideMount::PulseGuideOnly() {
    return mover_.PulseGuideOnly;
}

void MoverGuideMount::StartMove(MoveKind kind) {
    Reconcile();  // reversal flags the calibration run has just changed
    mover_.StartMove(ToLogical(kind));
}

void MoverGuideMount::MoveStep() {
    mover_.MoveStep();
}

double MoverGuideMount::StopMove() {
    return mover_.StopMove();
}

void MoverGuideMount::SetMoveDatagramContext(std::uint32_t logStartMs, int statusFlags) {
    // These are written straight onto the mover without a reconcile, because neither field is
    // mirrored.
    mover_.LogStartMs = logStartMs;
    mover_.CalibrationStateWord = statusFlags;
}

}  // namespace corvale
