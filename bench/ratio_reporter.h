#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace starsift::bench {

// The console report, plus a closing table that sets every "ProcessFrame/<label>/..." run
// against the "Copy/<label>" run of the same frames: frames per second and the ratio of the
// frame time to the time of copying its input and output bytes.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(bool colour) : ConsoleReporter(colour ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& reports) override;
    void PrintRatios(std::ostream& out) const;

private:
    // Per benchmark: the sum of seconds per iteration over its repetitions, and their count.
    std::map<std::string, std::pair<double, int>> timings_;
    // Per benchmark: the mean seconds per iteration of its repetitions, when only that is given.
    std::map<std::string, double> means_;

    double SecondsPerIteration(const std::string& name) const;
};

}  // namespace starsift::bench
