// The table of figures that every benchmark program prints when it is done:
// the README quotes these lines, so each program reports its figures here as
// well as through Google Benchmark's counters.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

struct Figure {
    std::string name;
    double value;
    std::string unit;
    std::string target;  // empty: a figure without a target
    bool reached = true;
};

std::vector<Figure>& Figures();

// A figure (or one measured against its target). A second figure of the
// same name replaces the first: the library may run a benchmark again, and
// the last run counts.
void AddFigure(const std::string& name, double value, const std::string& unit);
void AddTarget(const std::string& name, double value, const std::string& unit,
               const std::string& target, bool reached);

// AddFigure, and the same value as one of the benchmark's counters.
void Report(benchmark::State& state, const std::string& name, double value,
            const std::string& unit);

double NowSeconds();  // the monotonic clock
double Median(std::vector<double> values);

void PrintFigures();

// Runs the benchmarks the command line selects, then prints the figures.
int RunBenchmarksAndPrintFigures(int argc, char** argv);
