#include "ratio_reporter.h"

#include <cstdio>

namespace starsift::bench {
namespace {

constexpr std::string_view kFramePrefix = "ProcessFrame/";
constexpr std::string_view kCopyPrefix = "Copy/";

}  // namespace

void RatioReporter::ReportRuns(const std::vector<Run>& reports) {
    for (const Run& run : reports) {
        if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) {
            continue;
        }
        secondsPerIteration_[run.benchmark_name()] =
            run.real_accumulated_time / static_cast<double>(run.iterations);
    }
    ConsoleReporter::ReportRuns(reports);
}

void RatioReporter::PrintRatios(std::ostream& out) const {
    bool headed = false;
    for (const auto& [name, seconds] : secondsPerIteration_) {
        if (name.rfind(kFramePrefix, 0) != 0) {
            continue;
        }
        const std::string rest = name.substr(kFramePrefix.size());
        const std::string label = rest.substr(0, rest.find('/'));
        const auto copy = secondsPerIteration_.find(std::string(kCopyPrefix) + label);
        char line[256];
        if (copy == secondsPerIteration_.end() || copy->second <= 0.0) {
            std::snprintf(line, sizeof line, "%-40s %10.0f fps\n", name.c_str(), 1.0 / seconds);
        } else {
            std::snprintf(line, sizeof line, "%-40s %10.0f fps %8.1f x copy (%.1f us vs %.1f us)\n",
                          name.c_str(), 1.0 / seconds, seconds / copy->second, seconds * 1e6,
                          copy->second * 1e6);
        }
        if (!headed) {
            out << "\nFrame time against copying the frame's input and output bytes:\n";
            headed = true;
        }
        out << line;
    }
}

}  // namespace starsift::bench
