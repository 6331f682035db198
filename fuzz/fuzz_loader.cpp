// Loads arbitrary bytes as a picture file and checks what the loader
// promises: success, at least a screenful, every row up to RowCount made,
// none beyond the store. The file lives in a private directory of its own;
// the current directory is left alone, since the corpus paths are relative.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "ansi/loader.h"
#include "ansi/rowstore.h"
#include "ansi/state.h"
#include "fuzz_checks.h"
#include "services/files.h"
#include "tests/support/scripted_machine.h"

namespace {

std::string WorkDirectory;
std::string PicturePath;
bool Loaded;

void RemoveWorkDirectory() {
    if (WorkDirectory.empty()) return;
    unlink(PicturePath.c_str());
    rmdir(WorkDirectory.c_str());
}

void LoadPicture() {
    Loaded = LoadAnsiFile(PicturePath);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* base = getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tv-fuzz-loader-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("fuzz_loader: work directory");
        std::abort();
    }
    WorkDirectory = pattern;
    PicturePath = WorkDirectory + "/DaANSI";
    std::atexit(RemoveWorkDirectory);
    ScriptReset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(PicturePath.c_str(), "wb");
    FuzzRequire(file != nullptr, "picture file written");
    FuzzRequire(std::fwrite(data, 1, size, file) == size, "picture file written");
    FuzzRequire(std::fclose(file) == 0, "picture file written");

    ResetAnsiEngine();
    Loaded = false;
    FuzzRequire(ScriptRun(LoadPicture) == 0, "load ends normally");
    FuzzRequire(Loaded, "an existing file loads");
    CheckEngineState();
    FuzzRequire(RowCount >= 25, "at least one screenful");
    for (int n = 1; n <= RowCount; ++n) {
        FuzzRequire(RowTable[n] != nullptr, "every row up to RowCount exists");
    }
    FreeRows();
    for (int n = 0; n <= MaxRows; ++n) FuzzRequire(RowTable[n] == nullptr, "FreeRows empties all");
    ResetAnsiEngine();
    return 0;
}
