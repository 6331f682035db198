// The operating system's calls that the file service makes, each one call
// in the program's own types. Every edition runs where these calls exist (the
// web edition's C library has them too), so one implementation serves all:
// platform/system/posix.cpp. Nothing here decides anything; a procedure does
// what its one call does and hands back what the call said.
//
// A procedure that can fail returns the host's error number negated (a
// descriptor or a count is never negative); sys_error names the numbers the
// program tells apart. None may be called from a signal handler except where
// said.
#pragma once

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

// ---- The host's error numbers ---------------------------------------------

namespace sys_error {
inline constexpr int Interrupted = EINTR;
inline constexpr int NoEntry = ENOENT;
inline constexpr int NotFolder = ENOTDIR;
inline constexpr int LinkLoop = ELOOP;
inline constexpr int NameTooLong = ENAMETOOLONG;
inline constexpr int ProcessFilesFull = EMFILE;
inline constexpr int SystemFilesFull = ENFILE;
inline constexpr int AccessDenied = EACCES;
inline constexpr int NotPermitted = EPERM;
inline constexpr int IsFolder = EISDIR;
inline constexpr int TextBusy = ETXTBSY;
inline constexpr int Exists = EEXIST;
inline constexpr int NoSpace = ENOSPC;
inline constexpr int QuotaReached = EDQUOT;
inline constexpr int FileTooBig = EFBIG;
inline constexpr int ReadOnlyFileSystem = EROFS;
inline constexpr int NoDeviceAddress = ENXIO;
inline constexpr int NoDevice = ENODEV;
inline constexpr int NoMedium = ENOMEDIUM;
inline constexpr int InputOutput = EIO;
inline constexpr int BadDescriptor = EBADF;
inline constexpr int OutOfMemory = ENOMEM;
}  // namespace sys_error

// The host's own sentence for an error number (positive), as its C library
// words it; "" when it has none.
std::string SysErrorText(int error);

// The longest path and the longest name in a folder the host takes, in bytes.
inline constexpr std::size_t SysPathMax = PATH_MAX;
inline constexpr std::size_t SysNameMax = NAME_MAX;

// ---- What is at a name ----------------------------------------------------

enum class SysKind : std::uint8_t {
    Regular,
    Folder,
    SymbolicLink,
    Fifo,
    CharacterDevice,
    BlockDevice,
    Socket,
    Other
};

struct SysFileInfo {
    SysKind kind = SysKind::Other;
    unsigned permissions = 0;  // the mode's low twelve bits
    std::uint64_t links = 0;   // hard links to the file
    // Together, which file it is on the machine.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// stat(): what path names, its links followed. 0 or -error.
int SysLookAt(const char* path, SysFileInfo* info);
// lstat(): the same, a symbolic link itself rather than what it names.
int SysLookAtLink(const char* path, SysFileInfo* info);
// fstat(): the open file behind a descriptor.
int SysLookAtOpen(int fd, SysFileInfo* info);

// access(W_OK): 0 when the process may write path, or -error.
int SysMayWrite(const char* path);

// ---- Descriptors ----------------------------------------------------------

// Opens path for reading, not as a controlling terminal, closed on exec, and
// without waiting (a pipe opened so cannot hold the open; SysStopNonBlocking
// makes the reads wait again). With followLink false a symbolic link at path
// is refused. The descriptor, or -error.
int SysOpenRead(const char* path, bool followLink);
// Opens the existing path for writing as SysOpenRead does, a symbolic link
// refused.
int SysOpenWrite(const char* path);
// Creates path for writing, only where nothing is at the name yet (a symbolic
// link included), readable by all and writable by its owner (0644 before the
// umask), closed on exec.
int SysCreateNew(const char* path);
// Clears the descriptor's non-blocking flag.
void SysStopNonBlocking(int fd);

// read(): the bytes read (0 at the end), or -error.
long SysRead(int fd, void* buffer, std::size_t length);
// write(): the bytes written, or -error.
long SysWrite(int fd, const void* data, std::size_t length);
// ftruncate() to nothing: 0 or -error.
int SysTruncate(int fd);
// fchmod(): 0 or -error.
int SysSetPermissions(int fd, unsigned permissions);
// close(): 0 or -error.
int SysClose(int fd);

// ---- Names ----------------------------------------------------------------

// unlink(): 0 or -error. Async-signal-safe.
int SysUnlink(const char* path);
// rename(): 0 or -error.
int SysRename(const char* from, const char* to);
// Exchanges what the two names hold, atomically, both of which must exist
// (Linux's renameat2 with RENAME_EXCHANGE): 0 or -error; where the host has
// no such call, always an error.
int SysRenameExchange(const char* a, const char* b);
// mkdir() private to the user (0700): 0 or -error.
int SysMakePrivateFolder(const char* path);
// readlink(): what the symbolic link path holds, or "" when that cannot be
// read.
std::string SysReadLink(const char* path);

// ---- The process ----------------------------------------------------------

// The process's current folder, or "" when it cannot be told.
std::string SysCurrentFolder();
// The home folder of the user the process runs as, from the user database,
// or "" when it has none.
std::string SysUserHomeFolder();
// getentropy(): fills buffer (at most 256 bytes) with the host's randomness;
// false when it has none to give.
bool SysRandom(void* buffer, std::size_t length);
// The monotonic clock, in nanoseconds.
std::uint64_t SysMonotonicNanoseconds();
int SysProcessId();
// A write past the file-size limit fails as a write (SIGXFSZ ignored)
// rather than ending the process.
void SysIgnoreFileSizeSignal();
