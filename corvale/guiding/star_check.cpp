/*
 * Judges each star reading in a fixed order: presence, a signal-to-noise floor, a flux band around
 * the median of recent fluxes, and a jump limit from the last accepted position. An accepted
 * reading moves the reference and feeds the median histories. A rejected one marks the star lost.
 * Bounded deques hold recent fluxes, step sizes, widths and SNRs, and their medians set the flux
 * band and the allowed jump. Commanded motion added between readings widens the allowed jump and
 * is cleared on each acceptance.
 */
#include "corvale/guiding/star_check.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace corvale {

namespace {

constexpr std::size_t kHistory = 15;     // readings behind each median
constexpr std::size_t kFluxMinimum = 3;  // readings before the flux band applies

// For an even count this returns the upper middle value rather than the mean of the two middle
// ones (of four values, the third smallest). An empty history gives 0, so width and step terms
// vanish before any reading.
double Median(const std::deque<double>& values) {
    if (values.empty()) {
        return 0.0;
    }
    std::vector<double> sorted(values.begin(), values.end());
    const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    return *middle;
}

// Drops from the front so only the newest `capacity` values remain.
void Push(std::deque<double>& values, double value, std::size_t capacity) {
    values.push_back(value);
    while (values.size() > capacity) {
        values.pop_front();
    }
}

}  // namespace

const char* StarVerdictText(StarVerdict verdict) {
    switch (verdict) {
        case StarVerdict::kAccepted:
            return "star accepted";
        case StarVerdict::kNoStar:
            return "no star found";
        case StarVerdict::kFaint:
            return "star too faint";
        case StarVerdict::kFluxOutOfBand:
            return "star brightness changed";
        case StarVerdict::kJumped:
            return "star jumped";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

double StarSnr(const StarSample& star) {
    // The negated test also catches a NaN deviation. Zero, negative or NaN noise gives infinity,
    // which passes any floor and is kept out of the SNR history by the isfinite test in Accept.
    if (!(star.backgroundDeviation > 0.0f)) {
        return std::numeric_limits<double>::infinity();
    }
    return (static_cast<double>(star.intensity) - star.background) / star.backgroundDeviation;
}

// Rebuilding from the limits zeroes every flag, count and history while keeping the limits.
void StarCheck::Reset() {
    *this = StarCheck(limits_);
}

void StarCheck::AddCommandedMotion(double pixels) {
    // Non-finite values are ignored, and the absolute value makes moves in opposite directions add
    // up rather than cancel.
    if (std::isfinite(pixels)) {
        commandedPx_ += std::fabs(pixels);
    }
}

// Reject sets lostSince_ to the last accepted reading's time when there is one, so this counts
// from that reading, not from the first failure.
double StarCheck::LostSeconds(double now) const {
    return lost_ ? std::max(0.0, now - lostSince_) : 0.0;
}

double StarCheck::MedianFwhm() const {
    return Median(fwhms_);
}

double StarCheck::MedianSnr() const {
    return Median(snrs_);
}

// Example: floor 2 px, 3 FWHMs of a 2.5 px median width gives 7.5, 4 times a 1 px median step
// gives 4, so the base is 7.5. With a 0.1 px/s drift over 30 s (3, capped at max(lock radius 10,
// floor 2)) and 1.5 px commanded, the allowed jump is 12 px.
double StarCheck::AllowedJump(double now, double lockRadiusPx) const {
    double base = std::max({limits_.jumpFloorPx, limits_.jumpFwhms * MedianFwhm(),
                            limits_.jumpScatterFactor * Median(steps_)});
    if (lost_) {
        base = std::max(base, lockRadiusPx);
    }
    // Drift over a long loss is bounded by where the lock can still find the star.
    const double elapsed = std::max(0.0, now - referenceTime_);
    const double drift =
        std::min(limits_.driftPxPerSecond * elapsed, std::max(lockRadiusPx, limits_.jumpFloorPx));
    return base + commandedPx_ + drift;
}

StarVerdict StarCheck::Reject(StarVerdict verdict, double now) {
    // A missing star is not counted as rejected; RejectedCount covers readings that found a star.
    if (verdict != StarVerdict::kNoStar) {
        ++rejected_;
    }
    // Only the first failure after an acceptance sets the loss time; later failures keep it.
    if (!lost_) {
        lost_ = true;
        lostSince_ = hasReference_ ? referenceTime_ : now;
    }
    return verdict;
}

void StarCheck::Accept(const StarSample& star, double now, double snr) {
    const PixelPoint position{star.x, star.y};
    // Steps are recorded only between consecutive held readings and with commanded motion taken
    // off, so the scatter reflects seeing rather than pulses or a long gap.
    if (hasReference_ && !lost_) {
        const double step = std::hypot(position.x - reference_.x, position.y - reference_.y);
        Push(steps_, std::max(0.0, step - commandedPx_), kHistory);
    }
    hasReference_ = true;
    reference_ = position;
    referenceStar_ = star;
    referenceTime_ = now;
    // The new reference already includes the commanded motion, so the sum restarts.
    commandedPx_ = 0;
    lost_ = false;
    // Zero widths and fluxes are kept out so they cannot pull the medians down.
    if (star.totalIntensity > 0.0f) {
        Push(fluxes_, star.totalIntensity,
             static_cast<std::size_t>(std::max(1, limits_.fluxWindow)));
    }
    if (star.fwhm > 0.0f) {
        Push(fwhms_, star.fwhm, kHistory);
    }
    if (std::isfinite(snr)) {
        Push(snrs_, snr, kHistory);
    }
    ++accepted_;
}

StarVerdict StarCheck::Judge(const StarSample& star, double now, double lockRadiusPx) {
    if (!star.HasStar()) {
        return Reject(StarVerdict::kNoStar, now);
    }
    // The same reading twice (the tick and the guide step may read one frame) says nothing new.
    if (hasReference_ && !lost_ && star.x == reference_.x && star.y == reference_.y &&
        star.intensity == referenceStar_.intensity &&
        star.totalIntensity == referenceStar_.totalIntensity) {
        // A repeated reading returns without touching counts or histories, so it adds no
        // zero-length step.
        return StarVerdict::kAccepted;
    }
    const double snr = StarSnr(star);
    // Stored even when a later test rejects the reading.
    lastSnr_ = snr;
    if (snr < limits_.snrFloor) {
        return Reject(StarVerdict::kFaint, now);
    }
    // Example: three or more fluxes with median 1000, low fraction 0.5 and high factor 2 give an
    // accepted band of 500 to 2000.
    if (fluxes_.size() >= kFluxMinimum && star.totalIntensity > 0.0f) {
        const double median = Median(fluxes_);
        if (star.totalIntensity < limits_.fluxLowFraction * median ||
            star.totalIntensity > limits_.fluxHighFactor * median) {
            return Reject(StarVerdict::kFluxOutOfBand, now);
        }
    }
    if (hasReference_) {
        const double jump = std::hypot(star.x - reference_.x, star.y - reference_.y);
        const double allowed = AllowedJump(now, lockRadiusPx);
        if (jump > allowed) {
            // Holds the largest rejected distance itself.
            worstJump_ = std::max(worstJump_, jump);
            return Reject(StarVerdict::kJumped, now);
        }
    }
    Accept(star, now, snr);
    return StarVerdict::kAccepted;
}

}  // namespace corvale
