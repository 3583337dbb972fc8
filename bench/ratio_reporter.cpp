/*
 * Gathers seconds per iteration for each benchmark as runs are reported, then passes the runs on
 * unchanged to the console output. PrintRatios reads those figures afterwards, so it must be
 * called once the runs are done. It pairs each "ProcessFrame/<label>/..." entry with
 * "Copy/<label>" and prints frames per second and the ratio between the two.
 */
#include "ratio_reporter.h"

#include <cstdio>
#include <set>

namespace starsift::bench {
namespace {

constexpr std::string_view kFramePrefix = "ProcessFrame/";
constexpr std::string_view kCopyPrefix = "Copy/";

}  // namespace

void RatioReporter::ReportRuns(const std::vector<Run>& reports) {
    for (const Run& run : reports) {
        // Failed runs and runs with no iterations carry no usable time.
        if (run.error_occurred || run.iterations == 0) {
            continue;
        }
        // Converts from the run's time unit to seconds: 250 in microseconds divided by 1e6 gives
        // 0.00025.
        const double seconds =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        if (run.run_type == Run::RT_Iteration) {
            // Repetitions of the same benchmark add their time to one sum and raise its count, so
            // the average is taken later.
            auto& [sum, count] = timings_[run.benchmark_name()];
            sum += seconds;
            ++count;
        } else if (run.aggregate_name == "mean") {
            // Only aggregates are reported with --benchmark_report_aggregates_only.
            means_[run.run_name.str()] = seconds;
        }
    }
    ConsoleReporter::ReportRuns(reports);
}

double RatioReporter::SecondsPerIteration(const std::string& name) const {
    // A reported mean is used first; otherwise the plain iteration runs are averaged. A name with
    // neither gives 0.
    if (const auto mean = means_.find(name); mean != means_.end()) {
        return mean->second;
    }
    const auto found = timings_.find(name);
    if (found == timings_.end() || found->second.second == 0) {
        return 0.0;
    }
    return found->second.first / found->second.second;
}

void RatioReporter::PrintRatios(std::ostream& out) const {
    std::set<std::string> names;
    for (const auto& entry : timings_) {
        names.insert(entry.first);
    }
    for (const auto& entry : means_) {
        names.insert(entry.first);
    }
    bool headed = false;
    for (const std::string& name : names) {
        const double seconds = SecondsPerIteration(name);
        // rfind at position 0 tests for a prefix, so only ProcessFrame entries produce rows.
        if (name.rfind(kFramePrefix, 0) != 0) {
            continue;
        }
        const std::string rest = name.substr(kFramePrefix.size());
        // For "ProcessFrame/small/threads:2" the rest is "small/threads:2", the label is "small",
        // and the copy looked up is "Copy/small".
        const std::string label = rest.substr(0, rest.find('/'));
        const double copy = SecondsPerIteration(std::string(kCopyPrefix) + label);
        char line[256];
        // A non-positive time would divide by zero in the rate, so such rows are skipped.
        if (seconds <= 0.0) {
            continue;
        }
        if (copy <= 0.0) {
            std::snprintf(line, sizeof line, "%-40s %10.0f fps\n", name.c_str(), 1.0 / seconds);
        } else {
            std::snprintf(line, sizeof line, "%-40s %10.0f fps %8.1f x copy (%.1f us vs %.1f us)\n",
                          name.c_str(), 1.0 / seconds, seconds / copy, seconds * 1e6, copy * 1e6);
        }
        // The heading is printed only once a row exists, so a run without matching entries prints
        // nothing.
        if (!headed) {
            out << "\nFrame time against copying the frame's input and output bytes:\n";
            headed = true;
        }
        out << line;
    }
}

}  // namespace starsift::bench
