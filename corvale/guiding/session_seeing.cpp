// The guide step's side of the seeing-aware law.

#include "corvale/guiding/guiding_session.h"

namespace corvale {

void GuidingSession::ObserveForSeeingLaw(const StarSample& star, double now) {
    if (options_.Law != GuideLaw::kSeeingAware) {
        seeingLawRunning_ = false;
        return;
    }
    if (!seeingLawRunning_) {
        // A new run, or the law was just chosen: nothing measured before belongs to it.
        seeingLaw_ = SeeingAwareLaw(options_.SeeingAware);
        seeingLawRunning_ = true;
    }
    const double s = Scale();
    Calibration& calibration = Guide().calibration;
    calibration.SetScale(s);
    seeingLaw_.Observe(now, star.HasStar(), star.x, star.y, nullptr, calibration, s);
}

CorrectionResult GuidingSession::SeeingLawCorrection(const CorrectionContext& context) {
    ScopeGuideState& guide = Guide();
    return seeingLaw_.Correct(context.now, services_.setup.Data().GuidePeriod, context,
                              guide.calibration, guide.correction, guide.sums, services_.mount);
}

}  // namespace corvale
