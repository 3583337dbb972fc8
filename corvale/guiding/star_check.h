#pragma once

#include <deque>

#include "corvale/guiding/calibration.h"
#include "corvale/guiding/guiding_safety_limits.h"
#include "corvale/guiding/star_sample.h"

namespace corvale {

// Why a star reading was not used.
enum class StarVerdict { kAccepted, kNoStar, kFaint, kFluxOutOfBand, kJumped };

const char* StarVerdictText(StarVerdict verdict);

// Peak signal of the stacked star over the noise of its background; a very large value when
// the engine gives no noise figure.
double StarSnr(const StarSample& star);

// Decides, reading by reading, whether the engine's star is believable: bright enough, about
// as bright as it recently was, and where seeing, the commanded motion and drift can have
// taken it since the last believable reading. A reading that fails counts as a lost star.
class StarCheck {
public:
    explicit StarCheck(const GuidingSafetyLimits& limits) : limits_(limits) {}

    // Forgets every reading (a new guiding run or calibration).
    void Reset();

    // Judges one reading at `now` (seconds); after a loss the star may come back anywhere
    // within `lockRadiusPx` of where it was last seen.
    StarVerdict Judge(const StarSample& star, double now, double lockRadiusPx);

    // Image motion (pixels) that pulses commanded since the last reading.
    void AddCommandedMotion(double pixels);

    bool HasReference() const { return hasReference_; }
    PixelPoint Reference() const { return reference_; }
    // True from the first failed reading after an accepted one until the next accepted one.
    bool Lost() const { return lost_; }
    // Seconds since the last accepted reading (0 while the star is held).
    double LostSeconds(double now) const;
    // Typical star width, pixels (0 before any reading).
    double MedianFwhm() const;
    double MedianSnr() const;
    double LastSnr() const { return lastSnr_; }
    int AcceptedCount() const { return accepted_; }
    // Readings that found a star but not a believable one.
    int RejectedCount() const { return rejected_; }
    // The largest jump seen beyond the allowed one, pixels.
    double WorstJump() const { return worstJump_; }

private:
    double AllowedJump(double now, double lockRadiusPx) const;
    StarVerdict Reject(StarVerdict verdict, double now);
    void Accept(const StarSample& star, double now, double snr);

    GuidingSafetyLimits limits_;
    bool hasReference_ = false;
    PixelPoint reference_;
    StarSample referenceStar_;
    double referenceTime_ = 0;
    double commandedPx_ = 0;
    bool lost_ = false;
    double lostSince_ = 0;
    std::deque<double> fluxes_;
    std::deque<double> steps_;
    std::deque<double> fwhms_;
    std::deque<double> snrs_;
    double lastSnr_ = 0;
    int accepted_ = 0;
    int rejected_ = 0;
    double worstJump_ = 0;
};

}  // namespace corvale
