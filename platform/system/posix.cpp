// The calls of platform/system.h over POSIX, for every edition.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/system.h"

namespace {

// errno as the procedures hand it back.
int Failed() {
    // Must run straight after the failed call, before anything else can change errno; on Linux a
    // missing file (ENOENT, 2) comes back as -2.
    return -errno;
}

SysKind KindOf(mode_t mode) {
    if (S_ISREG(mode)) return SysKind::Regular;
    if (S_ISDIR(mode)) return SysKind::Folder;
    if (S_ISLNK(mode)) return SysKind::SymbolicLink;
    if (S_ISFIFO(mode)) return SysKind::Fifo;
    if (S_ISCHR(mode)) return SysKind::CharacterDevice;
    if (S_ISBLK(mode)) return SysKind::BlockDevice;
    if (S_ISSOCK(mode)) return SysKind::Socket;
    return SysKind::Other;
}

int Told(int result, const struct stat& st, SysFileInfo* info) {
    // On failure st holds nothing useful, so info is left as the caller had it.
    if (result != 0) return Failed();
    info->kind = KindOf(st.st_mode);
    // Drops the file type bits and keeps set-user-ID, set-group-ID, sticky and the nine access
    // bits: 0100644 becomes 0644.
    info->permissions = static_cast<unsigned>(st.st_mode) & 07777U;
    info->links = static_cast<std::uint64_t>(st.st_nlink);
    info->device = static_cast<std::uint64_t>(st.st_dev);
    info->inode = static_cast<std::uint64_t>(st.st_ino);
    return 0;
}

// The GNU strerror_r returns its text, which need not be in buffer; the
// POSIX one (emscripten's C library) returns 0 and fills buffer.
[[maybe_unused]] const char* ReasonText(const char* result, const char*) {
    return result;
}
[[maybe_unused]] const char* ReasonText(int result, const char* buffer) {
    return result == 0 ? buffer : nullptr;
}

}  // namespace

std::string SysErrorText(int error) {
    char buffer[256] = {};
    // The return type of strerror_r picks the ReasonText overload at compile time, so the other
    // one stays unused in that build.
    const char* text = ReasonText(strerror_r(error, buffer, sizeof buffer), buffer);
    return text != nullptr ? text : "";
}

int SysLookAt(const char* path, SysFileInfo* info) {
    struct stat st {};
    // Told takes st by reference, so it sees what stat filled in whichever argument is evaluated
    // first.
    return Told(stat(path, &st), st, info);
}

int SysLookAtLink(const char* path, SysFileInfo* info) {
    struct stat st {};
    return Told(lstat(path, &st), st, info);
}

int SysLookAtOpen(int fd, SysFileInfo* info) {
    struct stat st {};
    return Told(fstat(fd, &st), st, info);
}

int SysMayWrite(const char* path) {
    return access(path, W_OK) == 0 ? 0 : Failed();
}

int SysOpenRead(const char* path, bool followLink) {
    // O_NOFOLLOW concerns only the last part of the path; links among the folders leading to it
    // are still followed.
    const int fd =
        open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW));
    return fd >= 0 ? fd : Failed();
}

int SysOpenWrite(const char* path) {
    // Without O_CREAT a missing file is an error, and without O_TRUNC the old contents stay until
    // SysTruncate.
    const int fd = open(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    return fd >= 0 ? fd : Failed();
}

int SysCreateNew(const char* path) {
    // O_EXCL makes the check and the creation one step, so no other process can slip a file in
    // between.
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    return fd >= 0 ? fd : Failed();
}

void SysStopNonBlocking(int fd) {
    // The flags are read first so that the others, such as O_APPEND, survive.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
}

long SysRead(int fd, void* buffer, std::size_t length) {
    const ssize_t n = read(fd, buffer, length);
    return n >= 0 ? static_cast<long>(n) : Failed();
}

long SysWrite(int fd, const void* data, std::size_t length) {
    const ssize_t n = write(fd, data, length);
    // The count may be less than length; writing the rest, or trying again after -EINTR, is left
    // to the caller.
    return n >= 0 ? static_cast<long>(n) : Failed();
}

int SysTruncate(int fd) {
    // The file offset does not move, so a later write starts where the descriptor stood.
    return ftruncate(fd, 0) == 0 ? 0 : Failed();
}

int SysSetPermissions(int fd, unsigned permissions) {
    // Unlike the mode given to open, this one is not cut down by the umask.
    return fchmod(fd, static_cast<mode_t>(permissions)) == 0 ? 0 : Failed();
}

int SysClose(int fd) {
    return close(fd) == 0 ? 0 : Failed();
}

int SysUnlink(const char* path) {
    return unlink(path) == 0 ? 0 : Failed();
}

int SysRename(const char* from, const char* to) {
    return rename(from, to) == 0 ? 0 : Failed();
}

int SysRenameExchange(const char* a, const char* b) {
#if defined(__linux__) && defined(RENAME_EXCHANGE) && !defined(__EMSCRIPTEN__)
    return renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) == 0 ? 0 : Failed();
#else
    (void)a;
    (void)b;
    return -ENOSYS;
#endif
}

int SysMakePrivateFolder(const char* path) {
    return mkdir(path, 0700) == 0 ? 0 : Failed();
}

std::string SysReadLink(const char* path) {
    std::vector<char> target(PATH_MAX + 1);
    // readlink adds no terminating zero, so the string is built from the count.
    const ssize_t n = readlink(path, target.data(), PATH_MAX);
    if (n <= 0) return "";
    return std::string(target.data(), static_cast<std::size_t>(n));
}

std::string SysCurrentFolder() {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return "";
    return cwd;
}

std::string SysUserHomeFolder() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives 0 with found null, so both are tested. The strings live in
    // buffer; the returned std::string copies the folder out before it goes.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr)
        return "";
    return found->pw_dir;
}

bool SysRandom(void* buffer, std::size_t length) {
    return getentropy(buffer, length) == 0;
}

std::uint64_t SysMonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before multiplying, so the product is 64-bit: 2 s and 5 ns give 2000000005.
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ULL +
           static_cast<std::uint64_t>(now.tv_nsec);
}

int SysProcessId() {
    return static_cast<int>(getpid());
}

void SysIgnoreFileSizeSignal() {
    // With the signal ignored, SysWrite returns -EFBIG at the limit. The setting is inherited by
    // programs started through exec.
    signal(SIGXFSZ, SIG_IGN);
}
