// The paths from a wanted move to a pulse: the correction pair, the jog buttons and the pulse
// request of other programs.

#include <exception>

#include "corvale/mount/scope_mover.h"
#include "platform/c_format.h"

namespace corvale {

namespace {

// Shown by Jog when no telescope object exists yet.
constexpr const char* kUseChooser =
    "Please use the chooser to connect to an ASCOM telescope if you wish to use ASCOM";

// Gives the letter used in Jog's log line. kSouth, and any value outside the four named ones,
// falls through to 'S'.
char MoveLetter(LogicalMove move) {
    switch (move) {
        case LogicalMove::kEast:
            return 'E';
        case LogicalMove::kWest:
            return 'W';
        case LogicalMove::kNorth:
            return 'N';
        case LogicalMove::kSouth:
            break;
    }
    return 'S';
}

// A failure that escaped a pulse path: shown once per program run under `key`.
void ShowEscapedFailure(OncePerRun& boxes, Prompt& prompt, const char* withDescription,
                        const char* withoutDescription, const std::exception* error) {
    // The displayed text doubles as the OncePerRun key. An exception with a description and an
    // unknown throw are therefore two keys, each shown once.
    if (error != nullptr) {
        boxes.Show(prompt, withDescription, PromptKind::kWarning,
                   std::string(withDescription) + "\n" + error->what());
    } else {
        boxes.Show(prompt, withoutDescription, PromptKind::kWarning, withoutDescription);
    }
}

}  // namespace

// Runs in this order: broadcast E-W, pulse E-W, broadcast N-S, pulse N-S. A positive ewMs means
// west and a positive nsMs means north; negatives pulse the opposite way for their magnitude. For
// example, ewMs -120 with nsMs 0 sends guide(-120, 0), then an east pulse of 120 ms, and nothing
// for N-S.
void ScopeMover::SendCorrectionPair(int ewMs, int nsMs, MountBroadcast* sender,
                                    std::uint32_t referenceMs, int statusFlags) {
    if (sender != nullptr && ewMs != 0) {
        sender->SendGuide(ewMs, 0, referenceMs, statusFlags);
    }
    if (ewMs > 0) {
        SendPulse(SentDirection(LogicalMove::kWest, NSReversed, EWReversed), ewMs);
    } else if (ewMs < 0) {
        SendPulse(SentDirection(LogicalMove::kEast, NSReversed, EWReversed), -ewMs);
    }
    if (sender != nullptr && nsMs != 0) {
        sender->SendGuide(0, nsMs, referenceMs, statusFlags);
    }
    if (nsMs > 0) {
        SendPulse(SentDirection(LogicalMove::kNorth, NSReversed, EWReversed), nsMs);
    } else if (nsMs < 0) {
        SendPulse(SentDirection(LogicalMove::kSouth, NSReversed, EWReversed), -nsMs);
    }
}

void ScopeMover::DispatchCorrection(int ewMs, int nsMs, MountBroadcast* sender,
                                    std::uint32_t referenceMs, int statusFlags) {
    // A zero pair sends neither a broadcast nor a pulse.
    if (ewMs == 0 && nsMs == 0) {
        return;
    }
    if (!IsUsable()) {
        // The correction is dropped. The sleep still takes the time a pulse would have used, so
        // the caller does not spin.
        scheduler_.Sleep(kUnusableWaitMs);
        return;
    }
    // An exception in the E-W half skips the N-S half of the same pair.
    try {
        SendCorrectionPair(ewMs, nsMs, sender, referenceMs, statusFlags);
    } catch (const std::exception& e) {
        ShowEscapedFailure(boxes_, prompt_, "Error trying to pulse guide1",
                           "Error trying to pulse guide2", &e);
    } catch (...) {
        ShowEscapedFailure(boxes_, prompt_, "Error trying to pulse guide1",
                           "Error trying to pulse guide2", nullptr);
    }
}

// The chooser hint is only informational, so the call goes on to the usability check. The position
// is read before and after the pulse and the change is logged: RA for east-west, declination for
// north-south. Seconds are truncated to milliseconds, so 0.25 s becomes 250 ms.
void ScopeMover::Jog(LogicalMove kind, double seconds) {
    if (!HasTelescope()) {
        prompt_.Show(PromptKind::kInformation, kUseChooser);
    }
    if (!IsUsable()) {
        scheduler_.Sleep(kUnusableWaitMs);
        return;
    }
    try {
        if (!IsConnected()) {
            return;
        }
        const bool eastWest = kind == LogicalMove::kEast || kind == LogicalMove::kWest;
        auto read = [&] {
            return eastWest ? ReadRightAscension(0.0) : ReadDeclination(Settings.Declination);
        };
        const double before = read();
        SendPulse(SentDirection(kind, NSReversed, EWReversed), static_cast<int>(seconds * 1000));
        const double after = read();
        log_.Write(FormatC("Jog %c move %f sec %f to %f is %f", MoveLetter(kind), seconds, before,
                           after, after - before));
    } catch (const std::exception& e) {
        ShowEscapedFailure(boxes_, prompt_, "Error trying to pulse guide3",
                           "Error trying to pulse guide4", &e);
    } catch (...) {
        ShowEscapedFailure(boxes_, prompt_, "Error trying to pulse guide3",
                           "Error trying to pulse guide4", nullptr);
    }
}

// Waits out a pulse already running. A true result from WaitWhilePulseGuiding means the wait gave
// up, and no pulse is sent. The expected move is then added to the running totals as ms × rate /
// 1000. For example, a 500 ms north pulse at NSRate 7.5 adds 3.75 to NTot. A direction outside the
// four sends the pulse but changes no total.
int ScopeMover::PulseRequest(int direction, int ms, const PulseImageRates& rates) {
    const char letter = DirectionLetter(direction);
    log_.Write(FormatC("Attempt OnPulseGuide Direction Duration %c %d", letter, ms));
    log_.Write("Check if pulseguiding");
    if (IsPulseGuiding() && WaitWhilePulseGuiding()) {
        log_.Write("Exceeded maxcount waiting to pulseguide.  Giving up.");
        return 1;
    }
    log_.Write(FormatC("Do OnPulseGuide Direction Duration %c %d", letter, ms));
    SendPulse(direction, ms);
    const double northSouth = static_cast<double>(ms) * rates.NSRate / 1000.0;
    const double eastWest = static_cast<double>(ms) * rates.EWRate / 1000.0;
    switch (direction) {
        case kGuideNorth:
            NTot += northSouth;
            break;
        case kGuideSouth:
            NTot -= northSouth;
            break;
        case kGuideWest:
            ETot += eastWest;
            break;
        case kGuideEast:
            ETot -= eastWest;
            break;
        default:
            break;
    }
    return 1;
}

}  // namespace corvale
