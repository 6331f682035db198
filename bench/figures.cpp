/*
 * Gathers named measurements in one process-wide vector and prints them as an aligned table once
 * the benchmarks have run. AddFigure and Report both end in AddTarget, which does the writing, and
 * PrintFigures reads the result. Nothing here locks, so add figures from one thread at a time.
 */
#include "bench/figures.h"

#include <time.h>

#include <algorithm>
#include <cstdio>

std::vector<Figure>& Figures() {
    static std::vector<Figure> figures;
    return figures;
}

void AddTarget(const std::string& name, double value, const std::string& unit,
               const std::string& target, bool reached) {
    Figure figure{name, value, unit, target, reached};
    // A replaced figure keeps its place, so the table stays in order of first report.
    for (Figure& f : Figures()) {
        if (f.name == name) {
            f = figure;
            return;
        }
    }
    Figures().push_back(figure);
}

void AddFigure(const std::string& name, double value, const std::string& unit) {
    AddTarget(name, value, unit, "", true);
}

void Report(benchmark::State& state, const std::string& name, double value,
            const std::string& unit) {
    state.counters[name] = value;
    AddFigure(name, value, unit);
}

double NowSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Takes a copy, so sorting leaves the caller's order alone. {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5;
// an empty vector gives 0.
double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void PrintFigures() {
    if (Figures().empty()) return;
    bool targets = false;
    // Starts at the length of the heading "name".
    std::size_t width = 4;
    for (const Figure& f : Figures()) {
        width = std::max(width, f.name.size());
        targets = targets || !f.target.empty();
    }
    std::printf("\n%-*s %14s  %-8s%s\n", static_cast<int>(width), "name", "value", "unit",
                targets ? " target" : "");
    for (const Figure& f : Figures()) {
        std::printf("%-*s %14.3f  %-8s", static_cast<int>(width), f.name.c_str(), f.value,
                    f.unit.c_str());
        if (!f.target.empty())
            std::printf(" %-8s %s", f.target.c_str(), f.reached ? "reached" : "NOT reached");
        std::printf("\n");
    }
}

int RunBenchmarksAndPrintFigures(int argc, char** argv) {
    // Initialize removes the flags it knows from argv, so whatever remains is unrecognized.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintFigures();
    return 0;
}
