#pragma once
// A console reporter that also keeps, per benchmark function, the time per iteration of
// every repetition and its counters, so that a program can print ratios of medians.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace bench {

class RunReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            auto& r = results_[run.run_name.function_name];
            r.seconds.push_back(run.real_accumulated_time / double(run.iterations));
            for (auto& [name, counter] : run.counters) r.counters[name].push_back(counter.value);
        }
    }
    static double median(std::vector<double> v) {
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    // Seconds per iteration: the median and the best of the repetitions.
    double seconds(const std::string& name) { return median(results_[name].seconds); }
    double best(const std::string& name) {
        auto& v = results_[name].seconds;
        return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
    }
    double counter(const std::string& name, const std::string& key) { return median(results_[name].counters[key]); }

private:
    struct Result {
        std::vector<double> seconds;
        std::map<std::string, std::vector<double>> counters;
    };
    std::map<std::string, Result> results_;
};

// Runs the registered benchmarks with their repetitions interleaved in random order, so
// that a change of machine load affects both sides of a comparison alike (a later flag on
// the command line still wins), and reports into `reporter`.
inline void runInterleaved(int argc, char** argv, RunReporter& reporter) {
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}

}  // namespace bench
