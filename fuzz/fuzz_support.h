// What the targets share beyond the engine checks: default fuzzer flags and a
// private working directory for code that names its files relative to the
// current directory ("tvn.dat", "DaANSI").
//
// The working directory is entered only while one input runs, because
// libFuzzer reads the seed corpus and writes new inputs by the relative paths
// it was given, between runs. A crash happens during a run, so the targets
// that change directory make libFuzzer write crash files into the directory
// it was started in, by an absolute prefix.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_checks.h"

namespace fuzz_support {

struct Arguments {
    std::vector<std::string> added;
    std::vector<char*> pointers;
};

inline Arguments& AddedArguments() {
    static Arguments arguments;
    return arguments;
}

struct WorkDirectory {
    std::string path;
    int home = -1;  // where the fuzzer was started
    int work = -1;
};

inline WorkDirectory& Work() {
    static WorkDirectory work;
    return work;
}

inline bool HasFlag(int argc, char** argv, std::string_view name) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]).substr(0, name.size()) == name) return true;
    }
    return false;
}

inline void RemoveWorkDirectory() {
    WorkDirectory& w = Work();
    if (w.work < 0) return;
    // The duplicate shares the read position of the work directory's
    // descriptor, which earlier listings left at the end.
    if (DIR* d = fdopendir(dup(w.work))) {
        rewinddir(d);
        while (const dirent* entry = readdir(d)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            unlinkat(w.work, entry->d_name, 0);
        }
        closedir(d);
    }
    if (w.home >= 0) fchdir(w.home);
    close(w.work);
    w.work = -1;
    rmdir(w.path.c_str());
}

}  // namespace fuzz_support

// Adds "-name=value" to the fuzzer's arguments unless the command line sets
// that flag itself. Only from LLVMFuzzerInitialize, which libFuzzer calls
// before it reads its flags.
inline void FuzzDefaultFlag(int* argc, char*** argv, const std::string& name,
                            const std::string& value) {
    if (fuzz_support::HasFlag(*argc, *argv, name + "=")) return;
    fuzz_support::Arguments& a = fuzz_support::AddedArguments();
    if (a.pointers.empty()) a.pointers.assign(*argv, *argv + *argc);
    if (!a.pointers.empty() && a.pointers.back() == nullptr) a.pointers.pop_back();
    // The strings must stay where they are once pointed at.
    a.added.reserve(8);
    FuzzRequire(a.added.size() < 8, "at most eight default flags");
    a.added.push_back(name + "=" + value);
    a.pointers.push_back(a.added.back().data());
    *argc = static_cast<int>(a.pointers.size());
    a.pointers.push_back(nullptr);
    *argv = a.pointers.data();
}

// A run that does not end is a fault of its own, found long before
// libFuzzer's twenty-minute default.
inline void FuzzDefaultTimeout(int* argc, char*** argv) {
    FuzzDefaultFlag(argc, argv, "-timeout", "10");
}

// Creates the private directory (removed again at exit) and sends crash files
// to the starting directory.
inline void CreateFuzzWorkDirectory(int* argc, char*** argv, const char* tag) {
    fuzz_support::WorkDirectory& w = fuzz_support::Work();
    // Every run writes files: memory-backed ones are much cheaper.
    const char* base = getenv("TMPDIR");
    if (base == nullptr || *base == '\0')
        base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/tv-fuzz-" + tag + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("fuzz: work directory");
        std::abort();
    }
    w.path = pattern;
    w.home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    w.work = open(w.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    FuzzRequire(w.home >= 0 && w.work >= 0, "work directory opened");
    std::atexit(fuzz_support::RemoveWorkDirectory);

    if (!fuzz_support::HasFlag(*argc, *argv, "-artifact_prefix=") &&
        !fuzz_support::HasFlag(*argc, *argv, "-exact_artifact_path=")) {
        char here[4096];
        FuzzRequire(getcwd(here, sizeof here) != nullptr, "starting directory known");
        FuzzDefaultFlag(argc, argv, "-artifact_prefix", std::string(here) + "/");
    }
}

inline void EnterFuzzWorkDirectory() {
    FuzzRequire(fchdir(fuzz_support::Work().work) == 0, "work directory entered");
}

inline void LeaveFuzzWorkDirectory() {
    FuzzRequire(fchdir(fuzz_support::Work().home) == 0, "starting directory entered again");
}

// Files in the work directory, by name.
inline void WriteWorkFile(const char* name, std::string_view bytes) {
    const int fd =
        openat(fuzz_support::Work().work, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    FuzzRequire(fd >= 0, "work file created");
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        FuzzRequire(n > 0, "work file written");
        done += static_cast<std::size_t>(n);
    }
    FuzzRequire(close(fd) == 0, "work file closed");
}

// The file's bytes; false when it does not exist.
inline bool ReadWorkFile(const char* name, std::string& bytes) {
    bytes.clear();
    const int fd = openat(fuzz_support::Work().work, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[16384];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        FuzzRequire(n >= 0, "work file read");
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return true;
}

inline void RemoveWorkFile(const char* name) {
    unlinkat(fuzz_support::Work().work, name, 0);
}

// Nothing but the named files may be left in the work directory (a fresh
// file that was never put in place would pile up run after run).
inline void RequireOnlyWorkFiles(std::initializer_list<const char*> allowed) {
    DIR* d = fdopendir(dup(fuzz_support::Work().work));
    FuzzRequire(d != nullptr, "work directory listed");
    rewinddir(d);
    while (const dirent* entry = readdir(d)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        bool known = false;
        for (const char* a : allowed) known = known || std::strcmp(a, name) == 0;
        if (!known) std::fprintf(stderr, "left in the work directory: %s\n", name);
        FuzzRequire(known, "no stray files");
    }
    closedir(d);
}
