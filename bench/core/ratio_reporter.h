#pragma once
// A console reporter that also remembers each run's counters and times, so a
// benchmark's main can print project-versus-baseline ratios after the table.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            auto& entry = results_[run.benchmark_name()];
            entry.realTime = run.GetAdjustedRealTime();
            for (const auto& [name, counter] : run.counters) {
                entry.counters[name] = counter.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Value of `counter` (or, for "real_time", the adjusted real time) of a run;
    // negative when the run is absent.
    double value(const std::string& run, const std::string& counter) const {
        auto it = results_.find(run);
        if (it == results_.end()) {
            return -1;
        }
        if (counter == "real_time") {
            return it->second.realTime;
        }
        auto c = it->second.counters.find(counter);
        return c == it->second.counters.end() ? -1 : c->second;
    }

    // Prints `label: project / baseline = ratio` for a counter of two runs.
    void printRatio(const std::string& project, const std::string& baseline,
                    const std::string& counter, const std::string& label) const {
        const double p = value(project, counter);
        const double b = value(baseline, counter);
        if (p < 0 || b <= 0) {
            std::printf("  %-28s (not measured)\n", label.c_str());
            return;
        }
        std::printf("  %-28s %12.4g / %12.4g = %.3f\n", label.c_str(), p, b, p / b);
    }

  private:
    struct Entry {
        double realTime = 0;
        std::map<std::string, double> counters;
    };
    std::map<std::string, Entry> results_;
};

}  // namespace bench
