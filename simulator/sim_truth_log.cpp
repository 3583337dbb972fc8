/*
 * Records the true pointing error at every kIntervalMs from the run origin, and when an output
 * stream is set, writes each row as CSV. Each row lists the guide pulses that started up to that
 * row's time. Pulses arrive through AddPulse and wait in pending_ until CatchUp writes a row at or
 * after their start. Summary gives mean and RMS figures over all kept samples or a trailing
 * window, and FormatSimTruthSummary lays them out as a table.
 */
#include "simulator/sim_truth_log.h"

#include <algorithm>
#include <cmath>

#include "platform/c_format.h"

namespace corvale::sim {

namespace {

char DirectionLetter(int direction) {
    switch (direction) {
        case kSimGuideNorth:
            return 'N';
        case kSimGuideSouth:
            return 'S';
        case kSimGuideEast:
            return 'E';
        case kSimGuideWest:
            return 'W';
        default:
            return '?';
    }
}

}  // namespace

SimTruthLog::SimTruthLog(const SimCamera& camera, std::int64_t originMs)
    : camera_(camera), originMs_(originMs), nextRowMs_(originMs) {}

// Clearing the flag gives a new stream its own header on the next CatchUp.
void SimTruthLog::SetOutput(std::ostream* out) {
    out_ = out;
    headerWritten_ = false;
}

void SimTruthLog::AddPulse(const SimPulseEvent& pulse) {
    pending_.push_back(pulse);
}

std::string SimTruthLog::PulsesUpTo(std::int64_t timeMs) {
    std::string text;
    // stable_partition keeps due pulses in arrival order, so a row reads, for example, "N200
    // E150"; pulses that are not yet due stay queued.
    auto due = std::stable_partition(pending_.begin(), pending_.end(),
                                     [&](const SimPulseEvent& p) { return p.startMs <= timeMs; });
    for (auto it = pending_.begin(); it != due; ++it) {
        if (!text.empty()) {
            text += ' ';
        }
        // A direction outside the four known ones is written as '?'.
        text += DirectionLetter(it->direction);
        text += std::to_string(it->durationMs);
    }
    pending_.erase(pending_.begin(), due);
    return text;
}

void SimTruthLog::CatchUp(std::int64_t nowMs) {
    if (out_ != nullptr && !headerWritten_) {
        *out_ << "time_s,ra_arcsec,dec_arcsec,pulses\n";
        headerWritten_ = true;
    }
    bool wrote = false;
    // A row exactly at nowMs waits for a later call. Samples are kept even without an output
    // stream, so Summary works either way.
    while (nextRowMs_ < nowMs) {
        const SimFrameTruth truth = camera_.TruthAt(nextRowMs_);
        Sample sample;
        sample.seconds = static_cast<double>(nextRowMs_ - originMs_) / 1000.0;
        sample.ra = truth.eastArcsec;
        sample.dec = truth.northArcsec;
        samples_.push_back(sample);
        const std::string pulses = PulsesUpTo(nextRowMs_);
        if (out_ != nullptr) {
            *out_ << FormatC("%.1f,%.4f,%.4f,", sample.seconds, sample.ra, sample.dec) << pulses
                  << '\n';
            wrote = true;
        }
        nextRowMs_ += kIntervalMs;
    }
    // Flushes once per call, and only when rows went out.
    if (wrote) {
        out_->flush();
    }
}

SimTruthSummary SimTruthLog::Summary(double windowSeconds) const {
    SimTruthSummary summary;
    if (samples_.empty()) {
        return summary;
    }
    const double last = samples_.back().seconds;
    // A window of zero or less covers every sample; otherwise the 1e-9 tolerance below keeps a
    // sample lying exactly on the boundary despite rounding.
    const double from = windowSeconds > 0 ? last - windowSeconds : samples_.front().seconds;
    double sumRa = 0;
    double sumDec = 0;
    double sumRa2 = 0;
    double sumDec2 = 0;
    std::int64_t n = 0;
    // Sums are taken about the first sample of the window, which keeps them exact for a large
    // constant offset.
    double refRa = 0;
    double refDec = 0;
    for (const Sample& s : samples_) {
        if (s.seconds < from - 1e-9) {
            continue;
        }
        if (n == 0) {
            summary.fromSeconds = s.seconds;
            refRa = s.ra;
            refDec = s.dec;
        }
        ++n;
        sumRa += s.ra - refRa;
        sumDec += s.dec - refDec;
        sumRa2 += (s.ra - refRa) * (s.ra - refRa);
        sumDec2 += (s.dec - refDec) * (s.dec - refDec);
    }
    // The last sample always lies inside the window, so n is at least 1 here and the divisions are
    // sound.
    const double count = static_cast<double>(n);
    summary.toSeconds = last;
    summary.samples = n;
    const double meanRaDev = sumRa / count;
    const double meanDecDev = sumDec / count;
    summary.raMean = refRa + meanRaDev;
    summary.decMean = refDec + meanDecDev;
    // Variance is mean square minus squared mean of the deviations, which is unchanged by the
    // shift to the reference.
    const double varRa = std::max(0.0, sumRa2 / count - meanRaDev * meanRaDev);
    const double varDec = std::max(0.0, sumDec2 / count - meanDecDev * meanDecDev);
    summary.raRmsAboutMean = std::sqrt(varRa);
    summary.decRmsAboutMean = std::sqrt(varDec);
    summary.totalRmsAboutMean = std::sqrt(varRa + varDec);
    // RMS against a perfect mount includes the mean offset: a mean of 3 with a variance of 16
    // gives 5.
    summary.raRms = std::sqrt(varRa + summary.raMean * summary.raMean);
    summary.decRms = std::sqrt(varDec + summary.decMean * summary.decMean);
    summary.totalRms = std::sqrt(summary.raRms * summary.raRms + summary.decRms * summary.decRms);
    return summary;
}

std::string FormatSimTruthSummary(const SimTruthSummary& s) {
    if (s.samples == 0) {
        // The sample count is zero only when CatchUp has recorded no row.
        return "True pointing error: no samples (the run was shorter than 0.1 s)\n";
    }
    std::string text = FormatC(
        "True pointing error over %.1f s to %.1f s of simulated time (%lld samples at 10 Hz)\n",
        s.fromSeconds, s.toSeconds, static_cast<long long>(s.samples));
    text += "  RMS, arc-seconds               RA      Dec    total\n";
    text +=
        FormatC("  against a perfect mount  %8.3f %8.3f %8.3f\n", s.raRms, s.decRms, s.totalRms);
    text += FormatC("  about the mean           %8.3f %8.3f %8.3f\n", s.raRmsAboutMean,
                    s.decRmsAboutMean, s.totalRmsAboutMean);
    text += FormatC("  mean                     %8.3f %8.3f\n", s.raMean, s.decMean);
    return text;
}

}  // namespace corvale::sim
