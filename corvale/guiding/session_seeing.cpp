// The guide step's side of the seeing-aware law.

#include <limits>

#include "corvale/guiding/frame_star_history.h"
#include "corvale/guiding/guiding_session.h"

namespace corvale {

void GuidingSession::ObserveForSeeingLaw(const StarSample& star, double now) {
    if (options_.Law != GuideLaw::kSeeingAware) {
        seeingLawRunning_ = false;
        return;
    }
    // Frames older than one guide period belong to no correction of this run.
    double oldest = -std::numeric_limits<double>::infinity();
    if (!seeingLawRunning_) {
        seeingLaw_ = SeeingAwareLaw(options_.SeeingAware);
        seeingLawRunning_ = true;
        lastFrameStar_ = -1;
        oldest = now - services_.setup.Data().GuidePeriod;
    }
    const std::vector<SeeingFrame>* frames = nullptr;
    if (services_.frameStars != nullptr) {
        frameStars_.clear();
        seeingFrames_.clear();
        lastFrameStar_ = services_.frameStars->ReadSince(lastFrameStar_, &frameStars_);
        // Frames are stamped on the process clock; the guide loop counts on the millisecond
        // counter. Both run alike, so one offset taken now serves every frame.
        const double toSession = now - static_cast<double>(clock_.ProcessClockMs()) / 1000.0;
        for (const FrameStar& f : frameStars_) {
            const double time = f.time + toSession;
            if (time >= oldest) {
                seeingFrames_.push_back(SeeingFrame{time, f.found, f.x, f.y});
            }
        }
        frames = &seeingFrames_;
    }
    const double s = Scale();
    Calibration& calibration = Guide().calibration;
    calibration.SetScale(s);
    seeingLaw_.Observe(now, star.HasStar(), star.x, star.y, frames, calibration, s);
}

PixelPoint GuidingSession::SeeingLawErrorPx(double now) const {
    const double s = Scale();
    if (!(s > 0.0)) {
        return PixelPoint{};
    }
    return PixelPoint{seeingLaw_.Estimate(SeeingAwareLaw::kWest, now) / s,
                      seeingLaw_.Estimate(SeeingAwareLaw::kNorth, now) / s};
}

CorrectionResult GuidingSession::SeeingLawCorrection(const CorrectionContext& context) {
    ScopeGuideState& guide = Guide();
    return seeingLaw_.Correct(context.now, services_.setup.Data().GuidePeriod, context,
                              guide.calibration, guide.correction, guide.sums, services_.mount);
}

}  // namespace corvale
