#include "corvale/guiding/guide_recommendation.h"

#include <algorithm>
#include <cmath>

#include "corvale/setup/setup_model.h"
#include "platform/c_format.h"

namespace corvale {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSiderealArcsecPerSecond = 15.0;
// Mounts wander a little beyond what a few minutes show (wind, gears, cable drag).
constexpr double kMountRateFloor = 0.05;  // arc-seconds per second
constexpr double kMinStackTime = 0.5;
constexpr double kMaxStackTime = 4.0;
constexpr int kMaxStackFrames = 60;  // the engine stacks at most this many frames
constexpr double kMinGuidePeriod = 1.0;
constexpr double kMaxAgg = 1.0;
constexpr double kMinAgg = 0.4;
constexpr double kMinMoveLow = 10;
constexpr double kMinMoveHigh = 300;

// The expected squared error of one axis under a proportional loop: the mount moving at `rate`
// is corrected late by half a stack plus period / aggression (the loop's lag on a steady
// motion), and the seeing left in the stack, `noise`, comes back through the loop as
// aggression / (2 - aggression) of its variance.
double AxisError(double rate, double noise, double stack, double period, double aggression) {
    const double lag = rate * (stack / 2.0 + period / aggression);
    return lag * lag + noise * noise * aggression / (2.0 - aggression);
}

double RoundTo(double value, double step) {
    return std::round(value / step) * step;
}

double CeilTo(double value, double step) {
    return std::ceil(value / step - 1e-9) * step;
}

// Arc-seconds per second of the star under a guide pulse, per axis (RA, Dec).
void GuideSpeeds(const SetupData& setup, double speed[2]) {
    const double cosDec = std::max(0.05, std::cos(setup.Declination * kPi / 180.0));
    speed[0] = std::max(0.01, setup.RARate * kSiderealArcsecPerSecond * cosDec);
    speed[1] = std::max(0.01, setup.DecRate * kSiderealArcsecPerSecond);
}

}  // namespace

GuideRecommendation RecommendGuideSettings(const AssistantMeasurement& m, const SetupData& setup) {
    GuideRecommendation r;
    if (!m.valid || m.frameRate <= 0) {
        return r;
    }
    r.valid = true;
    const double fps = m.frameRate;
    // How fast the mount moves the star by itself, per axis.
    double rate[2];
    rate[0] = std::fabs(m.drift[0]) / 60.0;
    if (m.periodicKnown && m.wormPeriodSeconds > 0) {
        rate[0] += kPi * m.periodicPeakToPeak / m.wormPeriodSeconds;  // a sinusoid's top rate
    }
    rate[1] = std::fabs(m.drift[1]) / 60.0;
    rate[0] = std::max(rate[0], kMountRateFloor);
    rate[1] = std::max(rate[1], kMountRateFloor);
    const double seeing = std::max(m.seeingRms[0], m.seeingRms[1]);
    const double mountRate = std::max(rate[0], rate[1]);

    // Search stack, period and aggressions for the least expected error of both axes.
    const double longest = std::max(kMinStackTime, std::min(kMaxStackTime, kMaxStackFrames / fps));
    double bestError = -1;
    double stack = kMinStackTime;
    double period = kMinGuidePeriod;
    double agg[2] = {kMaxAgg, kMaxAgg};
    double noise[2] = {0, 0};
    for (double t = kMinStackTime; t <= longest + 1e-9; t += 0.1) {
        const double p = std::max(kMinGuidePeriod, CeilTo(t, 0.5));
        const double frames = std::max(1.0, std::floor(fps * t));
        double total = 0;
        double g[2];
        double n[2];
        for (int axis = 0; axis < 2; ++axis) {
            n[axis] = m.seeingRms[axis] / std::sqrt(frames);
            double least = -1;
            for (double a = kMinAgg; a <= kMaxAgg + 1e-9; a += 0.05) {
                const double e = AxisError(rate[axis], n[axis], t, p, a);
                if (least < 0 || e < least) {
                    least = e;
                    g[axis] = a;
                }
            }
            total += least;
        }
        if (bestError < 0 || total < bestError) {
            bestError = total;
            stack = RoundTo(t, 0.1);
            period = p;
            for (int axis = 0; axis < 2; ++axis) {
                agg[axis] = RoundTo(g[axis], 0.05);
                noise[axis] = n[axis];
            }
        }
    }
    const double frames = std::max(1.0, std::floor(fps * stack));

    double speed[2];
    GuideSpeeds(setup, speed);
    // An error within the stacked seeing is as likely noise as motion; wider dead bands leave
    // the mount's real motion uncorrected for longer.
    const double deadBand =
        std::min(1000.0 * agg[0] * noise[0] / speed[0], 1000.0 * agg[1] * noise[1] / speed[1]);
    const double minMove = std::clamp(RoundTo(deadBand, 5), kMinMoveLow, kMinMoveHigh);

    r.StackTime = static_cast<float>(stack);
    r.GuidePeriod = static_cast<float>(period);
    r.RAAgg = static_cast<float>(agg[0]);
    r.DecAgg = static_cast<float>(agg[1]);
    r.MinMove = static_cast<float>(minMove);
    r.settings = {
        {"StackTime", setup.StackTime, r.StackTime,
         FormatC("%.0f frames leave %.2f\" of the %.2f\" seeing; the mount moves %.3f\"/s", frames,
                 seeing / std::sqrt(frames), seeing, mountRate)},
        {"GuidePeriod", setup.GuidePeriod, r.GuidePeriod,
         "each guide step sees a fresh stack; longer stacks lag the mount more"},
        {"RAAgg", setup.RAAgg, r.RAAgg,
         FormatC("stacked seeing %.2f\" against %.2f\" of RA motion per period", noise[0],
                 rate[0] * period)},
        {"DecAgg", setup.DecAgg, r.DecAgg,
         FormatC("stacked seeing %.2f\" against %.2f\" of Dec motion per period", noise[1],
                 rate[1] * period)},
        {"MinMove", setup.MinMove, r.MinMove,
         "shorter pulses answer errors within the stacked seeing"},
    };
    return r;
}

void ApplyGuideRecommendation(const GuideRecommendation& r, SetupModel& setup) {
    if (!r.valid) {
        return;
    }
    SetupData& data = setup.Data();
    data.StackTime = r.StackTime;
    data.GuidePeriod = r.GuidePeriod;
    data.RAAgg = r.RAAgg;
    data.DecAgg = r.DecAgg;
    data.MinMove = r.MinMove;
    setup.Calculate();
}

std::vector<std::string> AssistantReportLines(const AssistantMeasurement& m,
                                              const GuideRecommendation& r) {
    std::vector<std::string> lines;
    if (!m.valid) {
        lines.push_back("Guiding assistant: " + m.problem);
        return lines;
    }
    const char* a = m.skyAxes ? "RA" : "x";
    const char* b = m.skyAxes ? "Dec" : "y";
    lines.push_back(FormatC("Guiding assistant: %.0f s watched, %d frames at %.1f fps", m.seconds,
                            m.frames, m.frameRate));
    lines.push_back(FormatC("  %-28s %10s %10s", "", a, b));
    lines.push_back(FormatC("  %-28s %9.2f\" %9.2f\"", "seeing (RMS of one frame)", m.seeingRms[0],
                            m.seeingRms[1]));
    lines.push_back(FormatC("  %-28s %10.3f %10.3f", "drift (\"/min)", m.drift[0], m.drift[1]));
    if (m.polarKnown) {
        lines.push_back(FormatC("  %-28s %21.1f'", "polar alignment error", m.polarErrorArcmin));
    }
    if (m.periodicKnown) {
        lines.push_back(FormatC("  %-28s %9.2f\"%s (seeing alone: up to %.2f\")",
                                "periodic error (peak-peak)", m.periodicPeakToPeak,
                                m.windowShorterThanWorm ? " partial" : "", m.periodicNoiseFloor));
    }
    if (m.starFwhmArcsec > 0) {
        lines.push_back(FormatC("  %-28s %9.2f\"", "star FWHM", m.starFwhmArcsec));
    }
    if (m.backlash.measured) {
        lines.push_back(FormatC("  %-28s %21.0f ms %.1f\"", "Dec backlash", m.backlash.milliseconds,
                                m.backlash.arcsec));
    } else if (!m.backlash.note.empty()) {
        lines.push_back("  Dec backlash: " + m.backlash.note);
    }
    for (const std::string& note : m.notes) {
        lines.push_back("  note: " + note);
    }
    if (r.valid) {
        lines.push_back(FormatC("  %-12s %8s %12s  %s", "setting", "now", "recommended", "why"));
        for (const RecommendedSetting& s : r.settings) {
            lines.push_back(FormatC("  %-12s %8.2f %12.2f  %s", s.key.c_str(), s.current, s.value,
                                    s.reason.c_str()));
        }
    }
    return lines;
}

}  // namespace corvale
