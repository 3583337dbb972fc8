#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace corvale::bench {

// Runs the registered benchmarks with one row per case and its figures as columns, unless the
// command line asks otherwise (a later --benchmark_counters_tabular wins).
inline int RunTabular(int argc, char** argv) {
    std::vector<char*> arguments(argv, argv + argc);
    std::string tabular = "--benchmark_counters_tabular=true";
    arguments.insert(arguments.begin() + 1, tabular.data());
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace corvale::bench
