#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <string>

namespace starsift::bench {

// The console report, plus a closing table that sets every "ProcessFrame/<label>/..." run
// against the "Copy/<label>" run of the same frames: frames per second and the ratio of the
// frame time to the time of copying its input and output bytes.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override;
    void PrintRatios(std::ostream& out) const;

private:
    std::map<std::string, double> secondsPerIteration_;
};

}  // namespace starsift::bench
