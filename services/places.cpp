// The installed program's folders. A build's own program keeps to the
// current folder whatever is installed on the machine: what is installed is
// decided when the program is built, never by looking around.
#include "services/places.h"

#include <cstdlib>
#include <filesystem>

#include "platform/system.h"

namespace {

bool IsAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

#if defined(TV_INSTALLED_DATA_FROM_BINARY) && defined(TV_INSTALLED_DATA_FOLDER)

// The folder that holds the running program, so an installation moved as a
// whole (a package unpacked elsewhere, a DESTDIR) still finds its issue.
std::string BinaryFolder() {
    const std::string binary = SysReadLink("/proc/self/exe");
    if (binary.empty()) return "";
    const std::size_t slash = binary.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : binary.substr(0, slash);
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (IsAbsolute(home)) return home;
    const std::string entry = SysUserHomeFolder();
    return IsAbsolute(entry.c_str()) ? entry : "";
}

// Like mkdir -p, private to the user as the XDG rule asks of the folders it
// makes. A failure is left for the file layer to report when it writes.
void MakeFolders(const std::string& folder) {
    for (std::size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
        const std::string part = folder.substr(0, at);
        if (const int made = SysMakePrivateFolder(part.c_str());
            made != 0 && made != -sys_error::Exists)
            return;
        if (at == std::string::npos) return;
    }
}

#endif

}  // namespace

std::string CacheFolderFor(const char* xdgCacheHome, const char* home) {
    if (IsAbsolute(xdgCacheHome)) return WithoutTrailingSlashes(xdgCacheHome) + "/tessavine";
    if (IsAbsolute(home)) {
        const std::string base = WithoutTrailingSlashes(home);
        return (base == "/" ? "" : base) + "/.cache/tessavine";
    }
    return "";
}

std::string DataFolderFor(const std::string& binaryFolder, std::string_view dataFromBinary,
                          std::string_view dataFallback) {
    if (binaryFolder.empty() || binaryFolder[0] != '/') return std::string(dataFallback);
    // The program's folder is the real one (links resolved), so "bin/.."
    // may be taken away by its letters; the error line then names the
    // folder as the reader knows it.
    const std::filesystem::path joined =
        std::filesystem::path(binaryFolder) / std::filesystem::path(dataFromBinary);
    return WithoutTrailingSlashes(joined.lexically_normal().string());
}

#if defined(TV_INSTALLED_DATA_FROM_BINARY) && defined(TV_INSTALLED_DATA_FOLDER)

bool InstalledEdition() {
    return true;
}

std::string IssueFilePath(std::string_view name) {
    const std::string here(name);
    // A folder that holds a file of that name (or anything else there) is
    // read as a build's program reads it, refusals and all.
    SysFileInfo seen;
    if (SysLookAtLink(here.c_str(), &seen) == 0) return here;
    return DataFolderFor(BinaryFolder(), TV_INSTALLED_DATA_FROM_BINARY, TV_INSTALLED_DATA_FOLDER) +
           "/" + here;
}

std::string PictureFilePath(std::string_view name) {
    const std::string home = HomeFolder();
    const std::string folder = CacheFolderFor(std::getenv("XDG_CACHE_HOME"), home.c_str());
    // Without a home of any kind the current folder is the only one left.
    if (folder.empty()) return std::string(name);
    MakeFolders(folder);
    return folder + "/" + std::string(name);
}

#else

bool InstalledEdition() {
    return false;
}

std::string IssueFilePath(std::string_view name) {
    return std::string(name);
}

std::string PictureFilePath(std::string_view name) {
    return std::string(name);
}

#endif
