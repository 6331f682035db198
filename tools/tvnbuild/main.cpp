// tvnbuild MANIFEST OUTPUT: builds tvn.dat from the sources the manifest
// lists, prints a line per section, and writes nothing when any source would
// be read differently by the program.

#include <cstdio>
#include <cstring>
#include <string>

#include "tools/tvnbuild/tvnbuild.h"

int main(int argc, char** argv) {
    bool quiet = false;
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--quiet") == 0) {
        quiet = true;
        first = 2;
    }
    if (argc - first != 2) {
        std::fprintf(stderr, "usage: tvnbuild [--quiet] sections.txt tvn.dat\n");
        return 2;
    }
    const std::string manifest = argv[first];
    const std::string output = argv[first + 1];

    BuildResult result;
    Problem problem;
    if (!BuildIssue(manifest, result, problem)) {
        std::fprintf(stderr, "%s\n", FormatProblem(problem).c_str());
        std::fprintf(stderr, "tvnbuild: %s not written\n", output.c_str());
        return 1;
    }
    if (!WriteFileAtomically(output, result.container)) {
        std::fprintf(stderr, "%s:0: cannot be written\n", output.c_str());
        return 1;
    }
    if (!quiet) {
        std::printf("tvnbuild: %s, %zu bytes\n", output.c_str(), result.container.size());
        for (const std::string& line : result.report) std::printf("%s\n", line.c_str());
    }
    return 0;
}
