/*
 * Turns the star positions recorded while not guiding into an AssistantMeasurement.
 * AnalyseStarMotion projects each found star onto the calibration's West and North vectors in
 * arc-seconds, or onto camera x and y without a calibration. For each axis it then takes the
 * seeing from frame-to-frame differences and the drift from a least-squares line. On RA the line
 * is fitted together with a worm-period sinusoid when the watch spans a whole period. With a
 * calibration it also derives a polar alignment error from the Dec drift and an RA periodic
 * peak-to-peak from running means of what the drift line leaves.
 */
#include "corvale/guiding/guiding_assistant_analysis.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/c_format.h"

namespace corvale {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSiderealDaySeconds = 86164.0905;
constexpr double kArcsecPerRadian = 206264.80624709636;
// Fewer found frames, or a shorter span, makes the measurement invalid, with the problem stated.
constexpr int kMinimumFrames = 20;
constexpr double kMinimumSeconds = 3;
// Declinations beyond this tell nothing about the polar error from Dec drift.
constexpr double kPolarDecLimitDeg = 85;

// Parallel arrays, one entry per found star. t counts seconds from the first found star, v[0] is
// West or x, v[1] is North or y, and frame holds the frame numbers used to spot gaps.
struct Series {
    std::vector<double> t;
    std::vector<double> v[2];
    std::vector<std::int64_t> frame;
};

Series Project(const std::vector<FrameStar>& samples, const AssistantAxes& axes, int* lost) {
    Series s;
    // Without an image scale, values stay in pixels.
    const double scale = axes.arcsecPerPixel > 0 ? axes.arcsecPerPixel : 1.0;
    double t0 = 0;
    bool first = true;
    for (const FrameStar& star : samples) {
        if (!star.found) {
            // Frames without a star are counted as lost and leave no entry, which leaves a gap in
            // the frame numbers.
            ++*lost;
            continue;
        }
        if (first) {
            t0 = star.time;
            first = false;
        }
        s.t.push_back(star.time - t0);
        s.frame.push_back(star.frame);
        if (axes.calibrated) {
            s.v[0].push_back(scale * (star.x * axes.westX + star.y * axes.westY));
            s.v[1].push_back(scale * (star.x * axes.northX + star.y * axes.northY));
        } else {
            s.v[0].push_back(scale * star.x);
            s.v[1].push_back(scale * star.y);
        }
    }
    return s;
}

// Frame-to-frame differences see the seeing and not the mount's slow motion: for independent
// frames their variance is twice the seeing's.
double FrameToFrameRms(const Series& s, int axis) {
    double sum = 0;
    int count = 0;
    for (std::size_t i = 1; i < s.t.size(); ++i) {
        // Pairs across a gap are skipped because a longer interval also holds some of the mount's
        // motion. For example, frames 7 and 9 make no pair.
        if (s.frame[i] != s.frame[i - 1] + 1) {
            continue;
        }
        const double d = s.v[axis][i] - s.v[axis][i - 1];
        sum += d * d;
        ++count;
    }
    // For example, a mean squared difference of 0.5 gives sqrt(0.5 / 2) = 0.5". With no
    // consecutive pair the result is 0.
    return count > 0 ? std::sqrt(sum / (2.0 * count)) : 0.0;
}

// Least squares of v on the given basis functions of t (normal equations, Gaussian
// elimination with pivoting); false when singular.
template <std::size_t N, typename Basis>
bool FitBasis(const std::vector<double>& t, const std::vector<double>& v, Basis basis,
              std::array<double, N>* coefficients) {
    // An N by N+1 augmented matrix: the sums of f times f-transpose, and beside them the sums of f
    // times v.
    std::array<std::array<double, N + 1>, N> m{};
    for (std::size_t i = 0; i < t.size(); ++i) {
        const std::array<double, N> f = basis(t[i]);
        for (std::size_t r = 0; r < N; ++r) {
            for (std::size_t c = 0; c < N; ++c) {
                m[r][c] += f[r] * f[c];
            }
            m[r][N] += f[r] * v[i];
        }
    }
    // Gauss-Jordan elimination: every other row is cleared in each column, so the matrix ends up
    // diagonal.
    for (std::size_t col = 0; col < N; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < N; ++r) {
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) {
                pivot = r;
            }
        }
        // A near-zero pivot means the basis is degenerate on these times. For example, a line
        // cannot be fitted when all samples share one time.
        if (std::fabs(m[pivot][col]) < 1e-12) {
            return false;
        }
        std::swap(m[col], m[pivot]);
        for (std::size_t r = 0; r < N; ++r) {
            if (r == col) {
                continue;
            }
            const double k = m[r][col] / m[col][col];
            for (std::size_t c = col; c <= N; ++c) {
                m[r][c] -= k * m[col][c];
            }
        }
    }
    for (std::size_t r = 0; r < N; ++r) {
        (*coefficients)[r] = m[r][N] / m[r][r];
    }
    return true;
}

// Slope per second of a straight line through the samples.
double LineSlope(const std::vector<double>& t, const std::vector<double>& v) {
    std::array<double, 2> line{};
    if (!FitBasis<2>(
            t, v,
            [](double x) {
                return std::array<double, 2>{1.0, x};
            },
            &line)) {
        // A singular fit reports no drift.
        return 0;
    }
    return line[1];
}

// The slope of the line fitted together with a sinusoid of the worm period: over a whole
// period a line alone would take part of the sinusoid for drift.
double SlopeBesidePeriodic(const std::vector<double>& t, const std::vector<double>& v,
                           double period) {
    const double w = 2.0 * kPi / period;
    std::array<double, 4> fit{};
    if (!FitBasis<4>(
            t, v,
            [w](double x) {
                return std::array<double, 4>{1.0, x, std::sin(w * x), std::cos(w * x)};
            },
            &fit)) {
        // If the four-term fit is singular, a plain line is used instead.
        return LineSlope(t, v);
    }
    return fit[1];
}

// Peak to peak of the samples less the drift line, each averaged over `window` seconds
// centred on it (edges left out), so that the seeing is mostly smoothed away.
double SmoothedPeakToPeak(const std::vector<double>& t, const std::vector<double>& v, double slope,
                          double window) {
    std::vector<double> r(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        // Residuals about a line through the origin; the constant offset does not change a
        // peak-to-peak.
        r[i] = v[i] - slope * t[i];
    }
    const double half = window / 2;
    // t must be sorted ascending and non-empty, which the caller's frame-count check ensures.
    const double end = t.back();
    double low = 0;
    double high = 0;
    bool any = false;
    std::size_t from = 0;
    std::size_t to = 0;
    double sum = 0;
    for (std::size_t i = 0; i < r.size(); ++i) {
        // Samples within half a window of either end are skipped, so every mean covers a full
        // window. For example, a 6 s window over 120 s uses centres from 3 to 117 s.
        if (t[i] < half || t[i] > end - half) {
            continue;
        }
        // Because t increases, both window edges only move forward, and the sum is updated rather
        // than recomputed.
        while (to < r.size() && t[to] <= t[i] + half) {
            sum += r[to++];
        }
        while (from < to && t[from] < t[i] - half) {
            sum -= r[from++];
        }
        // The window always holds sample i itself, so the count is at least 1.
        const double mean = sum / static_cast<double>(to - from);
        low = any ? std::min(low, mean) : mean;
        high = any ? std::max(high, mean) : mean;
        any = true;
    }
    return any ? high - low : 0.0;
}

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    // For an even count this takes the upper middle value, so {1, 2, 3, 4} gives 3.
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

}  // namespace

bool PolarErrorArcmin(double decDriftArcsecPerMinute, double declinationDeg, double* arcmin) {
    const double cosDec = std::cos(declinationDeg * kPi / 180.0);
    // Near the pole cos(dec) goes to zero and the division below would blow up.
    if (std::fabs(declinationDeg) > kPolarDecLimitDeg || cosDec <= 0) {
        return false;
    }
    // The pole's offset e turns the star's declination at the earth's rate: drift = e w cos(dec).
    const double earthRadiansPerMinute = 2.0 * kPi / kSiderealDaySeconds * 60.0;
    *arcmin = std::fabs(decDriftArcsecPerMinute) / (earthRadiansPerMinute * cosDec) / 60.0;
    return true;
}

AssistantMeasurement AnalyseStarMotion(const std::vector<FrameStar>& samples,
                                       const AssistantAxes& axes) {
    AssistantMeasurement m;
    m.skyAxes = axes.calibrated;
    m.wormPeriodSeconds = axes.wormPeriodSeconds;
    const Series s = Project(samples, axes, &m.framesLost);
    // Only frames with a found star count, and seconds spans the first to the last of them.
    m.frames = static_cast<int>(s.t.size());
    m.seconds = s.t.empty() ? 0.0 : s.t.back();
    if (m.frames < kMinimumFrames || m.seconds < kMinimumSeconds) {
        m.problem = FormatC("only %d frames with a star over %.1f s: too few to measure", m.frames,
                            m.seconds);
        return m;
    }
    m.valid = true;
    // For example, 251 frames over 100 s give 2.5 fps.
    m.frameRate = (m.frames - 1) / m.seconds;
    if (!axes.calibrated) {
        m.notes.push_back(
            "not calibrated: camera x and y instead of RA and Dec, no polar "
            "alignment or periodic error");
    }

    const bool wholeWorm =
        axes.calibrated && axes.wormPeriodSeconds > 0 && m.seconds >= axes.wormPeriodSeconds;
    for (int axis = 0; axis < 2; ++axis) {
        m.seeingRms[axis] = FrameToFrameRms(s, axis);
        // Only the RA axis gets the sinusoid term.
        const double slope = axis == 0 && wholeWorm
                                 ? SlopeBesidePeriodic(s.t, s.v[axis], axes.wormPeriodSeconds)
                                 : LineSlope(s.t, s.v[axis]);
        m.drift[axis] = slope * 60.0;
    }
    if (axes.calibrated) {
        m.polarKnown = PolarErrorArcmin(m.drift[1], axes.declinationDeg, &m.polarErrorArcmin);
        if (!m.polarKnown) {
            m.notes.push_back("too near the pole for a polar alignment error from Dec drift");
        }
        // Long enough to smooth the seeing, short against any worm period.
        const double window = std::clamp(m.seconds / 20.0, 2.0, 10.0);
        m.periodicPeakToPeak = SmoothedPeakToPeak(s.t, s.v[0], m.drift[0] / 60.0, window);
        // For example, an RA seeing of 1.5" with a 6 s window at 10 fps gives 6 × 1.5 / √60 ≈
        // 1.16".
        m.periodicNoiseFloor =
            6.0 * m.seeingRms[0] / std::sqrt(std::max(1.0, window * m.frameRate));
        // This is set whenever a calibration exists. windowShorterThanWorm marks a span shorter
        // than one period.
        m.periodicKnown = true;
        if (!wholeWorm) {
            m.windowShorterThanWorm = true;
            m.notes.push_back(
                FormatC("%.0f s watched, shorter than a worm period (%.0f s): the "
                        "periodic error can be larger than shown, and part of it "
                        "shows as RA drift",
                        m.seconds, axes.wormPeriodSeconds));
        }
    }

    std::vector<double> fwhm;
    for (const FrameStar& star : samples) {
        if (star.found && star.fwhm > 0) {
            fwhm.push_back(star.fwhm);
        }
    }
    // This multiplies by axes.arcsecPerPixel directly, without the fallback to 1 used by Project,
    // so the FWHM is 0 when no image scale is set.
    m.starFwhmArcsec = Median(fwhm) * axes.arcsecPerPixel;
    // Integer division: with 200 found frames, the note appears from 21 lost frames.
    if (m.framesLost > m.frames / 10) {
        m.notes.push_back(FormatC("the star was lost on %d frames", m.framesLost));
    }
    return m;
}

}  // namespace corvale
