// Text files over POSIX I/O.
//
// Reading is plain buffered read(). Writing never truncates in place: the text
// goes to a fresh file beside the bound name and is renamed over it when the
// file is closed. So a symbolic link or a second hard link left at the name is
// replaced rather than written through, and a program that ends while writing
// (run-time error, Ctrl-Break) leaves the old file untouched; the fresh file is
// then removed from a small table that is safe to walk from a signal handler.
//
// Only regular files are read or written: a pipe, a device or a socket at a
// name is refused before anything could wait on it, and every failure keeps
// the host's own account of it for the line that explains the run-time error.
#include "services/files.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/host.h"

int PendingIoError = 0;

namespace {

constexpr std::uint8_t CarriageReturn = 0x0D;
constexpr std::uint8_t LineFeed = 0x0A;
constexpr std::uint8_t EndOfText = 0x1A;  // Ctrl-Z

constexpr int ErrorInvalidHandle = 6;
constexpr int ErrorOutOfMemory = 8;
constexpr int ErrorReadFault = 161;
constexpr int ErrorGeneralFailure = 162;

constexpr int PendingSlots = 16;

struct PendingSlot {
    volatile sig_atomic_t used;
    char path[PATH_MAX];
};

struct FilesState {
    PendingSlot pending[PendingSlots];
    unsigned suffixCounter;
};

FilesState Files;

// The file last written and closed, still open for reading: the next open of
// its name reads this, not whatever another program has put at the name
// since (another copy of the magazine in the same folder renames its own
// picture over "DaANSI" at any moment). The next create ends it.
struct WrittenFile {
    int handle = -1;
    std::string name;
};

WrittenFile Written;

void ForgetWritten() {
    if (Written.handle >= 0) close(Written.handle);
    Written.handle = -1;
    Written.name.clear();
}

// A descriptor for reading the file that `writer` writes, opened by the name
// it has now and checked to be that very file; -1 where that cannot be had.
int ReaderOf(int writer, const std::string& path) {
    struct stat written {};
    if (fstat(writer, &written) != 0) return -1;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_ino != written.st_ino || st.st_dev != written.st_dev) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

enum class Action : std::uint8_t { Opening, Creating, Reading, Writing };

// What was at a name that is not a regular file.
enum class Kind : std::uint8_t { Unknown, Directory, Fifo, CharacterDevice, BlockDevice, Socket };

// The failure behind PendingIoError, as the host told it.
struct FailureNote {
    bool set = false;
    int code = 0;
    int hostError = 0;  // errno; 0 when the program itself refused
    Action action = Action::Opening;
    Kind kind = Kind::Unknown;
    std::string name;
};

FailureNote Note;

void NoteFailure(int code, int hostError, Action action, Kind kind, const std::string& name) {
    Note.set = true;
    Note.code = code;
    Note.hostError = hostError;
    Note.action = action;
    Note.kind = kind;
    Note.name = name;
}

Kind KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return Kind::Directory;
    if (S_ISFIFO(mode)) return Kind::Fifo;
    if (S_ISCHR(mode)) return Kind::CharacterDevice;
    if (S_ISBLK(mode)) return Kind::BlockDevice;
    if (S_ISSOCK(mode)) return Kind::Socket;
    return Kind::Unknown;
}

// A name that is not a regular file is refused as access denied: nothing is
// opened that could block, spin on endless data or swallow the picture.
void Refuse(mode_t mode, Action action, const std::string& name) {
    if (PendingIoError != 0) return;
    PendingIoError = ErrorAccessDenied;
    NoteFailure(ErrorAccessDenied, 0, action, KindOf(mode), name);
}

// A failure the program finds itself (a file not open, a bad name).
void FailPlain(int code, Action action, const std::string& name) {
    if (PendingIoError != 0) return;
    PendingIoError = code;
    NoteFailure(code, 0, action, Kind::Unknown, name);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string DirectoryPart(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// The host's error numbers in the program's terms. The ones without an obvious
// counterpart: a bad handle and lack of memory keep their classic numbers, an
// I/O error is a write or read fault of the device, and anything else unknown
// is the device's general failure.
int CodeFor(int error, Action action, const std::string& name) {
    switch (error) {
        case ENOENT:
            // Creating only fails this way when the directory is missing;
            // opening tells a missing file from a missing directory.
            if (action == Action::Creating) return ErrorPathNotFound;
            if (action == Action::Opening && !DirectoryExists(DirectoryPart(name)))
                return ErrorPathNotFound;
            return ErrorFileNotFound;
        case ENOTDIR:
        case ELOOP:
        case ENAMETOOLONG:
            return ErrorPathNotFound;
        case EMFILE:
        case ENFILE:
            return ErrorTooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ETXTBSY:
        case EEXIST:
            return ErrorAccessDenied;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return ErrorDiskFull;
        case EROFS:
            return ErrorWriteProtected;
        case ENXIO:
        case ENODEV:
        case ENOMEDIUM:
            return ErrorDriveNotReady;
        case EIO:
            return action == Action::Writing ? ErrorDeviceFault : ErrorReadFault;
        case EBADF:
            return ErrorInvalidHandle;
        case ENOMEM:
            return ErrorOutOfMemory;
        default:
            return ErrorGeneralFailure;
    }
}

void Fail(int error, Action action, const std::string& name) {
    if (PendingIoError != 0) return;
    PendingIoError = CodeFor(error, action, name);
    NoteFailure(PendingIoError, error, action, Kind::Unknown, name);
}

void Check(IoCheck check, const Where& where) {
    if (check == IoCheck::On && PendingIoError != 0) RunError(PendingIoError, where);
}

bool RegisterPending(const std::string& path) {
    if (path.size() >= PATH_MAX) return false;
    for (PendingSlot& slot : Files.pending) {
        if (slot.used) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        // A signal handler that sees the slot in use must see the whole name.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        slot.used = 1;
        return true;
    }
    return false;
}

void ForgetPending(const std::string& path) {
    for (PendingSlot& slot : Files.pending) {
        if (slot.used && path == slot.path) slot.used = 0;
    }
}

int WriteAll(int fd, const unsigned char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return ENOSPC;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return 0;
}

void Flush(TextFile& f) {
    if (f.bufferEnd == 0) return;
    const int error = WriteAll(f.handle, f.buffer, f.bufferEnd);
    f.bufferStart = 0;
    f.bufferEnd = 0;
    if (error != 0) Fail(error, Action::Writing, f.name);
}

void MarkClosed(TextFile& f) {
    f.state = FileState::Closed;
    f.handle = -1;
    f.pendingName.clear();
    f.bufferStart = 0;
    f.bufferEnd = 0;
    f.atPhysicalEnd = false;
}

// Puts the fresh file at name as rename() does, atomically; 0 or errno.
// Renamed over a file, ext4 writes the fresh file's data out there and then
// (so that a crash cannot leave the name empty), which takes longer than
// writing the whole picture: a temporary file has no need of that, so the
// two names are exchanged, which ext4 does not treat so, and the old file
// is then removed under the fresh name. With nothing at the name yet, or a
// file system that cannot exchange, it is a plain rename. A folder that
// came to the name meanwhile is no file to replace: it is put back and the
// fresh file stays where it was, as a rename would have refused.
int PutInPlace(const std::string& fresh, const std::string& name) {
#if defined(__linux__) && defined(RENAME_EXCHANGE) && !defined(__EMSCRIPTEN__)
    if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, name.c_str(), RENAME_EXCHANGE) == 0) {
        if (unlink(fresh.c_str()) == 0 || errno == ENOENT) return 0;
        const int error = errno;
        renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, name.c_str(), RENAME_EXCHANGE);
        return error;
    }
#endif
    return rename(fresh.c_str(), name.c_str()) == 0 ? 0 : errno;
}

// Closes f; a file being written is put in place only when every byte of it
// reached the disk, otherwise the old file stays as it was.
void CloseOpenFile(TextFile& f) {
    if (f.state == FileState::Reading) {
        close(f.handle);
    } else if (f.state == FileState::Writing) {
        Flush(f);
        // Taken while the fresh file is still ours alone: once renamed, the
        // name may be another program's at any moment.
        const int reader = PendingIoError == 0
                               ? ReaderOf(f.handle, f.pendingName.empty() ? f.name : f.pendingName)
                               : -1;
        if (close(f.handle) != 0 && errno != EINTR) Fail(errno, Action::Writing, f.name);
        if (!f.pendingName.empty()) {
            const bool written = PendingIoError == 0;
            const int error = written ? PutInPlace(f.pendingName, f.name) : 0;
            if (!written || error != 0) {
                if (written) Fail(error, Action::Creating, f.name);
                unlink(f.pendingName.c_str());
            }
            ForgetPending(f.pendingName);
        }
        if (reader >= 0 && PendingIoError == 0) {
            Written.handle = reader;
            Written.name = f.name;
        } else if (reader >= 0) {
            close(reader);
        }
    }
    MarkClosed(f);
}

// Drops an open file without putting anything in place.
void AbandonOpenFile(TextFile& f) {
    if (f.state != FileState::Closed) {
        close(f.handle);
        if (!f.pendingName.empty()) {
            unlink(f.pendingName.c_str());
            ForgetPending(f.pendingName);
        }
    }
    MarkClosed(f);
}

bool HasNul(const std::string& name) {
    return name.find('\0') != std::string::npos;
}

// Six characters that make the fresh file's name unlikely to be taken.
void FreshSuffix(char out[6]) {
    static constexpr char Alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char noise[6] = {};
    if (getentropy(noise, sizeof noise) != 0) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::uint64_t mix = static_cast<std::uint64_t>(now.tv_nsec) ^
                            (static_cast<std::uint64_t>(getpid()) << 16) ^ ++Files.suffixCounter;
        for (unsigned char& b : noise) {
            mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
            b = static_cast<unsigned char>(mix >> 33);
        }
    }
    for (int i = 0; i < 6; ++i) out[i] = Alphabet[noise[i] % (sizeof Alphabet - 1)];
}

// Creates ".<name>.XXXXXX" beside name; returns the descriptor or -1 with errno.
int CreateFresh(const std::string& name, std::string& fresh) {
    const std::string directory = DirectoryPart(name);
    std::string base = name.substr(directory.size());
    if (base.size() > NAME_MAX - 8) base.resize(NAME_MAX - 8);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[6];
        FreshSuffix(suffix);
        fresh = directory + "." + base + "." + std::string(suffix, sizeof suffix);
        const int fd =
            open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Where the directory may not be written but the file itself may, the file is
// truncated in place, as long as it is plainly the one regular file at the name.
int TruncateInPlace(const std::string& name, const struct stat& seen) {
    // Non-blocking: a pipe swapped in meanwhile must not hold the open.
    const int fd = open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        st.st_ino != seen.st_ino || st.st_dev != seen.st_dev || ftruncate(fd, 0) != 0) {
        const int error = errno != 0 ? errno : EACCES;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

void StartWriting(TextFile& f, int fd, std::string fresh) {
    f.handle = fd;
    f.pendingName = std::move(fresh);
    f.state = FileState::Writing;
    f.bufferStart = 0;
    f.bufferEnd = 0;
    f.atPhysicalEnd = false;
}

// Loads the next part of the file into an empty read buffer; false at the
// physical end or when the read fails.
bool FillBuffer(TextFile& f) {
    if (f.atPhysicalEnd) return false;
    // Skipping, copying or loading a huge section is the program's only long
    // work without a key wait; Ctrl-Break is looked for here, once a buffer.
    if (HostBreakPending()) EndOnBreak();
    ssize_t n;
    do {
        n = read(f.handle, f.buffer, FileBufferSize);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        Fail(errno, Action::Reading, f.name);
        return false;
    }
    f.bufferStart = 0;
    f.bufferEnd = static_cast<std::size_t>(n);
    if (n == 0) {
        f.atPhysicalEnd = true;
        return false;
    }
    return true;
}

bool NextByte(TextFile& f, std::uint8_t& byte) {
    if (f.bufferStart == f.bufferEnd && !FillBuffer(f)) return false;
    byte = f.buffer[f.bufferStart];
    return true;
}

// The bytes at the front of the buffer that hold neither a CR nor a Ctrl-Z:
// the characters of a line, as far as the buffer reaches.
std::size_t LineRun(const TextFile& f) {
    const unsigned char* begin = f.buffer + f.bufferStart;
    const std::size_t left = f.bufferEnd - f.bufferStart;
    const void* cr = std::memchr(begin, CarriageReturn, left);
    const std::size_t run =
        cr != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(cr) - begin)
                      : left;
    const void* end = std::memchr(begin, EndOfText, run);
    return end != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(end) - begin)
                          : run;
}

bool ReadyForInput(TextFile& f) {
    if (PendingIoError != 0) return false;
    if (f.state == FileState::Reading) return true;
    FailPlain(f.state == FileState::Closed ? ErrorFileNotOpen : ErrorNotOpenForInput,
              Action::Reading, f.name);
    return false;
}

bool ReadyForOutput(TextFile& f) {
    if (PendingIoError != 0) return false;
    if (f.state == FileState::Writing) return true;
    FailPlain(f.state == FileState::Closed ? ErrorFileNotOpen : ErrorNotOpenForOutput,
              Action::Writing, f.name);
    return false;
}

}  // namespace

void StartFiles() {
    PendingIoError = 0;
    Note = FailureNote{};
    // A write past the file-size limit (ulimit -f) is a full disk to the
    // program, run-time error 101 with the old file kept; the signal's
    // default would end the process in the middle of the write instead.
    signal(SIGXFSZ, SIG_IGN);
}

void ResetFiles() {
    PendingIoError = 0;
    Note = FailureNote{};
    ForgetWritten();
    for (PendingSlot& slot : Files.pending) slot.used = 0;
}

void RemovePendingFiles() {
    for (PendingSlot& slot : Files.pending) {
        if (!slot.used) continue;
        unlink(slot.path);
        slot.used = 0;
    }
}

void BindFile(TextFile& f, std::string_view name) {
    AbandonOpenFile(f);
    f.name.assign(name);
}

void OpenForReading(TextFile& f, IoCheck check, Where where) {
    if (PendingIoError == 0) {
        if (f.state != FileState::Closed) CloseOpenFile(f);
    }
    if (PendingIoError == 0) {
        struct stat seen {};
        if (HasNul(f.name)) {
            FailPlain(ErrorPathNotFound, Action::Opening, f.name);
        } else if (Written.handle >= 0 && Written.name == f.name) {
            // Read back as this program wrote it (see WrittenFile).
            f.handle = Written.handle;
            Written.handle = -1;
            Written.name.clear();
            f.state = FileState::Reading;
            f.bufferStart = 0;
            f.bufferEnd = 0;
            f.atPhysicalEnd = false;
        } else if (stat(f.name.c_str(), &seen) == 0 && !S_ISREG(seen.st_mode)) {
            Refuse(seen.st_mode, Action::Opening, f.name);
        } else {
            // Non-blocking, so that a pipe put there after the look above
            // cannot hold the open; the look below then refuses it.
            const int fd = open(f.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            struct stat st {};
            if (fd < 0) {
                Fail(errno, Action::Opening, f.name);
            } else if (fstat(fd, &st) != 0) {
                Fail(errno, Action::Opening, f.name);
                close(fd);
            } else if (!S_ISREG(st.st_mode)) {
                close(fd);
                Refuse(st.st_mode, Action::Opening, f.name);
            } else {
                fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
                f.handle = fd;
                f.state = FileState::Reading;
                f.bufferStart = 0;
                f.bufferEnd = 0;
                f.atPhysicalEnd = false;
            }
        }
    }
    Check(check, where);
}

void CreateForWriting(TextFile& f, Where where) {
    if (PendingIoError == 0 && f.state != FileState::Closed) CloseOpenFile(f);
    if (PendingIoError != 0) return Check(IoCheck::On, where);
    ForgetWritten();

    const std::string& name = f.name;
    const std::string base = name.substr(DirectoryPart(name).size());
    if (HasNul(name) || base.empty() || base == "." || base == "..") {
        FailPlain(DirectoryExists(name) ? ErrorAccessDenied : ErrorPathNotFound, Action::Creating,
                  name);
        return Check(IoCheck::On, where);
    }

    struct stat seen {};
    bool existingRegular = false;
    if (lstat(name.c_str(), &seen) == 0) {
        if (S_ISREG(seen.st_mode)) {
            // Truncating a file one may not write is refused, so replacing it is too.
            if (access(name.c_str(), W_OK) != 0) {
                Fail(errno, Action::Creating, name);
                return Check(IoCheck::On, where);
            }
            existingRegular = true;
        } else if (!S_ISLNK(seen.st_mode)) {
            // A pipe would block the copy, a device swallow it or spin the
            // loader on endless data, and a folder is no file at all: the
            // picture goes only into a file.
            Refuse(seen.st_mode, Action::Creating, name);
            return Check(IoCheck::On, where);
        }
    } else if (errno != ENOENT) {
        Fail(errno, Action::Creating, name);
        return Check(IoCheck::On, where);
    }

    std::string fresh;
    const int fd = CreateFresh(name, fresh);
    if (fd < 0) {
        const int error = errno;
        if (existingRegular && (error == EACCES || error == EPERM)) {
            errno = 0;
            const int inPlace = TruncateInPlace(name, seen);
            if (inPlace >= 0) {
                StartWriting(f, inPlace, std::string());
                return Check(IoCheck::On, where);
            }
        }
        Fail(error, Action::Creating, name);
        return Check(IoCheck::On, where);
    }
    // A truncated file would have kept its permissions.
    if (existingRegular) fchmod(fd, seen.st_mode & 0777);
    if (!RegisterPending(fresh)) {
        close(fd);
        unlink(fresh.c_str());
        FailPlain(ErrorTooManyOpenFiles, Action::Creating, name);
        return Check(IoCheck::On, where);
    }
    StartWriting(f, fd, std::move(fresh));
    Check(IoCheck::On, where);
}

void ReadLine(TextFile& f, std::string& s, std::size_t capacity, Where where) {
    s.clear();
    if (ReadyForInput(f)) {
        // Whole runs of characters at a time; the line may go on across
        // several buffer loads, and what lies beyond the capacity is passed.
        bool atLineEnd = false;
        while (f.bufferStart < f.bufferEnd || FillBuffer(f)) {
            const std::size_t run = LineRun(f);
            if (s.size() < capacity) {
                const std::size_t room = capacity - s.size();
                s.append(reinterpret_cast<const char*>(f.buffer + f.bufferStart),
                         run < room ? run : room);
            }
            f.bufferStart += run;
            if (f.bufferStart == f.bufferEnd) continue;
            // At a CR or a Ctrl-Z; a Ctrl-Z is never consumed.
            if (f.buffer[f.bufferStart] == CarriageReturn) {
                atLineEnd = true;
                ++f.bufferStart;
            }
            break;
        }
        std::uint8_t byte = 0;
        if (atLineEnd && NextByte(f, byte) && byte == LineFeed) ++f.bufferStart;
    }
    Check(IoCheck::On, where);
}

void ReadBytes(TextFile& f, std::string& s, std::size_t capacity, IoCheck check, Where where) {
    if (ReadyForInput(f)) {
        std::size_t left = capacity;
        while (left > 0 && (f.bufferStart < f.bufferEnd || FillBuffer(f))) {
            const std::size_t run = f.bufferEnd - f.bufferStart;
            const std::size_t n = run < left ? run : left;
            s.append(reinterpret_cast<const char*>(f.buffer + f.bufferStart), n);
            f.bufferStart += n;
            left -= n;
        }
    }
    Check(check, where);
}

bool AtEndOfFile(TextFile& f, Where where) {
    bool atEnd = true;
    if (ReadyForInput(f)) {
        std::uint8_t byte = 0;
        atEnd = !NextByte(f, byte) || byte == EndOfText;
    }
    Check(IoCheck::On, where);
    return atEnd;
}

namespace {

// A byte before the buffer's first: the start of the skip, or none known.
constexpr int SkipStart = 256;
constexpr int NoByte = 257;

}  // namespace

bool SkipPastLineOf(TextFile& f, char ch, Where where) {
    const auto wanted = static_cast<unsigned char>(ch);
    bool found = false;
    // Only a byte equal to ch or a Ctrl-Z can end the skip, so whole buffers
    // are searched for those two: each load once for its first Ctrl-Z, and
    // for ch only before it, with the C library's own search, which keeps
    // up with reading the buffer. A ch starts a line at the skip's start,
    // after a CR, or after a CR LF (an LF that follows a CR is part of that
    // line's end; any other LF is a character of its line); it is the whole
    // line when a CR, a Ctrl-Z or the physical end comes next. The two bytes
    // before the buffer's first are kept across loads.
    int before1 = SkipStart, before2 = NoByte;
    while (ReadyForInput(f)) {
        if (f.bufferStart == f.bufferEnd && !FillBuffer(f)) break;
        const unsigned char* bytes = f.buffer;
        const std::size_t first = f.bufferStart, end = f.bufferEnd;
        // Where a search from `from` for c up to `to` stops: at c, or at `to`.
        auto find = [bytes](std::size_t from, std::size_t to, unsigned char c) {
            const void* hit = std::memchr(bytes + from, c, to - from);
            return hit != nullptr
                       ? static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - bytes)
                       : to;
        };
        // A Ctrl-Z at the limit, or the end of the load.
        const std::size_t limit = find(first, end, EndOfText);
        auto nextWanted = [&](std::size_t from) { return find(from, limit, wanted); };
        std::size_t k = nextWanted(first);
        while (k < limit) {
            const int b1 = k > first ? bytes[k - 1] : before1;
            const int b2 = k > first + 1 ? bytes[k - 2] : k == first + 1 ? before1 : before2;
            const bool lineStart =
                b1 == SkipStart || b1 == CarriageReturn || (b1 == LineFeed && b2 == CarriageReturn);
            if (lineStart && (k + 1 == end || bytes[k + 1] == CarriageReturn || bytes[k + 1] == EndOfText))
                break;
            k = nextWanted(k + 1);
        }
        if (k == end) {
            // Nothing here; the next load goes on from the last two bytes.
            before2 = end - first >= 2 ? bytes[end - 2] : before1;
            before1 = bytes[end - 1];
            f.bufferStart = end;
            continue;
        }
        if (bytes[k] == EndOfText) {
            f.bufferStart = k;  // a Ctrl-Z is never consumed
            break;
        }
        f.bufferStart = k + 1;
        if (k + 1 == end) {
            // The line's end lies in the next load, if there is one.
            const int byteBefore = k > first ? bytes[k - 1] : before1;
            std::uint8_t next = 0;
            if (!NextByte(f, next)) {
                found = PendingIoError == 0;
                break;
            }
            if (next != CarriageReturn && next != EndOfText) {
                before2 = byteBefore;
                before1 = wanted;
                continue;
            }
        }
        found = true;
        if (f.buffer[f.bufferStart] == CarriageReturn) {
            ++f.bufferStart;
            std::uint8_t next = 0;
            if (NextByte(f, next) && next == LineFeed) ++f.bufferStart;
        }
        break;
    }
    Check(IoCheck::On, where);
    return found;
}

// ---- Whole lines straight from the read buffer --------------------------------
//
// ReadLine's rules for the lines that lie wholly in the buffer, without a
// copy of each into a string: a line is the bytes before its CR or Ctrl-Z,
// and it is whole here when that byte is in the buffer, and, after a CR,
// the byte that may be its LF as well. Anything else (a line that goes on
// into the next load, a CR last in the buffer) is left to ReadLine.

namespace {

#if defined(__SSE2__)
// Bit i set where bytes[i] is a CR or a Ctrl-Z, for 16 bytes.
unsigned LineEndMask(const unsigned char* bytes) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(CarriageReturn)),
                                      _mm_cmpeq_epi8(v, _mm_set1_epi8(EndOfText)));
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
}
#endif

// Where the first CR or Ctrl-Z lies in bytes[0..n), or n; for the short
// distances of a line, 16 bytes at a time from the first.
std::size_t FindLineEnd(const unsigned char* bytes, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const unsigned mask = LineEndMask(bytes + i);
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
#endif
    for (; i < n; ++i)
        if (bytes[i] == CarriageReturn || bytes[i] == EndOfText) return i;
    return n;
}

}  // namespace

bool ReadLineInBuffer(TextFile& f, std::string_view& s, std::size_t capacity) {
    if (PendingIoError != 0 || f.state != FileState::Reading) return false;
    const unsigned char* bytes = f.buffer;
    const std::size_t start = f.bufferStart, end = f.bufferEnd;
    const std::size_t stop = start + FindLineEnd(bytes + start, end - start);
    if (stop == end) return false;
    std::size_t next = stop;  // a Ctrl-Z is never consumed
    if (bytes[stop] == CarriageReturn) {
        if (stop + 1 == end) return false;
        next = stop + (bytes[stop + 1] == LineFeed ? 2 : 1);
    }
    const std::size_t length = stop - start;
    s = std::string_view(reinterpret_cast<const char*>(bytes + start),
                         length < capacity ? length : capacity);
    f.bufferStart = next;
    return true;
}

void CopyPlainLines(TextFile& from, TextFile& to, std::size_t capacity, char ch, Where where) {
    if (PendingIoError != 0 || from.state != FileState::Reading) return;
    const unsigned char* bytes = from.buffer;
    const std::size_t start = from.bufferStart, end = from.bufferEnd;
    const auto only = static_cast<unsigned char>(ch);
    // The line that starts at `line` ends at the CR or Ctrl-Z at k: true
    // when it goes across as it is.
    std::size_t line = start;
    auto plain = [&](std::size_t k) {
        if (bytes[k] != CarriageReturn || k + 1 == end || bytes[k + 1] != LineFeed) return false;
        if (k - line > capacity || (k - line == 1 && bytes[line] == only)) return false;
        line = k + 2;
        return true;
    };
    std::size_t i = start;
    bool going = true;
#if defined(__SSE2__)
    // Every line end of 16 bytes at once; an LF is never among them, so the
    // next block may start on the LF of a CR LF.
    for (; going && i + 16 <= end; i += 16) {
        for (unsigned mask = LineEndMask(bytes + i); mask != 0; mask &= mask - 1) {
            if (!plain(i + static_cast<std::size_t>(__builtin_ctz(mask)))) {
                going = false;
                break;
            }
        }
    }
#endif
    for (; going && i < end; ++i)
        if ((bytes[i] == CarriageReturn || bytes[i] == EndOfText) && !plain(i)) going = false;
    if (line == start) return;
    from.bufferStart = line;
    WriteText(to, std::string_view(reinterpret_cast<const char*>(bytes + start), line - start),
              where);
}

void WriteText(TextFile& f, std::string_view s, Where where) {
    if (ReadyForOutput(f)) {
        while (!s.empty() && PendingIoError == 0) {
            const std::size_t room = FileBufferSize - f.bufferEnd;
            const std::size_t n = s.size() < room ? s.size() : room;
            std::memcpy(f.buffer + f.bufferEnd, s.data(), n);
            f.bufferEnd += n;
            s.remove_prefix(n);
            if (f.bufferEnd == FileBufferSize) Flush(f);
        }
    }
    Check(IoCheck::On, where);
}

void WriteLineEnd(TextFile& f, Where where) {
    WriteText(f, "\r\n", where);
}

void CloseFile(TextFile& f, Where where) {
    if (PendingIoError == 0) {
        if (f.state == FileState::Closed) {
            FailPlain(ErrorFileNotOpen, Action::Writing, f.name);
        } else {
            CloseOpenFile(f);
        }
    }
    Check(IoCheck::On, where);
}

int TakeIoError() {
    const int code = PendingIoError;
    PendingIoError = 0;
    Note = FailureNote{};
    return code;
}

// ---- The explanation of a run-time error ------------------------------------

namespace {

// Text from outside (a folder's name, the host's words) as it may be shown
// on a terminal: control characters, C1 controls and bytes that are not
// UTF-8 become '?', so no name can send the terminal a command.
std::string Printable(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = c < 0x80                 ? 1
                             : c >= 0xC2 && c <= 0xDF ? 2
                             : c >= 0xE0 && c <= 0xEF ? 3
                             : c >= 0xF0 && c <= 0xF4 ? 4
                                                      : 0;
        bool ok = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; ok && k < length; ++k)
            ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (ok && length == 1) ok = c >= 0x20 && c != 0x7F;
        if (ok && c == 0xC2) ok = static_cast<unsigned char>(text[i + 1]) >= 0xA0;
        if (ok && c == 0xE0) ok = static_cast<unsigned char>(text[i + 1]) >= 0xA0;
        if (ok && c == 0xED) ok = static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (ok && c == 0xF0) ok = static_cast<unsigned char>(text[i + 1]) >= 0x90;
        if (ok && c == 0xF4) ok = static_cast<unsigned char>(text[i + 1]) < 0x90;
        if (ok) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out.push_back('?');
            ++i;
        }
    }
    return out;
}

// The GNU strerror_r returns its text, which need not be in buffer; the
// POSIX one (emscripten's C library) returns 0 and fills buffer.
[[maybe_unused]] const char* ReasonText(const char* result, const char*) {
    return result;
}
[[maybe_unused]] const char* ReasonText(int result, const char* buffer) {
    return result == 0 ? buffer : nullptr;
}

std::string HostReason(int error) {
    char buffer[256] = {};
    const char* text = ReasonText(strerror_r(error, buffer, sizeof buffer), buffer);
    std::string reason = text != nullptr ? text : "unknown error";
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' &&
        !(reason.size() > 1 && reason[1] >= 'A' && reason[1] <= 'Z'))
        reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    return reason;
}

const char* KindText(Kind kind) {
    switch (kind) {
        case Kind::Directory:
            return "is a folder, not a file";
        case Kind::Fifo:
            return "is a named pipe (FIFO), not a regular file";
        case Kind::CharacterDevice:
            return "is a character device, not a regular file";
        case Kind::BlockDevice:
            return "is a block device, not a regular file";
        case Kind::Socket:
            return "is a socket, not a regular file";
        case Kind::Unknown:
            break;
    }
    return "is not a regular file";
}

// The folder the name is in, as the reader would look for it.
std::string FolderOf(const std::string& name) {
    const std::string directory = DirectoryPart(name);
    std::string folder;
    if (!directory.empty() && directory[0] == '/') {
        folder = directory;
    } else {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) == nullptr) return directory;
        folder = cwd;
        if (!directory.empty()) folder += (folder == "/" ? "" : "/") + directory;
    }
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

const char* AdviceFor(const FailureNote& n) {
    const bool reading = n.action == Action::Opening || n.action == Action::Reading;
    if (n.hostError == 0 && n.kind != Kind::Unknown) {
        return reading ? "only a regular file is read; put the issue's own file there"
                       : "only a regular file is written there; remove what is at that name";
    }
    // Not a full disk: the process may not write a file this large.
    if (n.hostError == EFBIG)
        return "the limit on file size (ulimit -f) is smaller than the picture; raise it and "
               "start the magazine again";
    switch (n.code) {
        case ErrorFileNotFound:
            return "run the magazine in the folder that holds the issue";
        case ErrorPathNotFound:
            return "check that the folder exists and run the magazine in it";
        case ErrorTooManyOpenFiles:
            return "close some programs and start the magazine again";
        case ErrorAccessDenied:
        case ErrorWriteProtected:
            return reading ? "make the file readable, or run the magazine where a readable copy is"
                           : "the magazine writes each picture it shows into this folder; "
                             "run it in a folder you may write to";
        case ErrorDiskFull:
            return "free some space on the disk and start the magazine again";
        case ErrorFileNotOpen:
        case ErrorNotOpenForInput:
        case ErrorNotOpenForOutput:
            return "this is a fault in the magazine itself; please report it";
        default:
            return reading ? "the file or the disk may be damaged; copy the issue again"
                           : "check the disk and start the magazine again";
    }
}

}  // namespace

std::string PrintableText(std::string_view text) {
    return Printable(text);
}

std::string DescribePendingFailure() {
    if (PendingIoError == 0 || !Note.set || Note.code != PendingIoError) return "";
    std::string line = Printable(Note.name) + ": ";
    if (Note.hostError != 0) return line + Printable(HostReason(Note.hostError));
    if (Note.kind != Kind::Unknown) return line + KindText(Note.kind);
    return line + "not a usable file name";
}

std::string ExplainRunError(int code) {
    if (!Note.set || Note.code != code) {
        if (code == ErrorHeapOverflow)
            return "not enough memory for the picture (close some programs and start the "
                   "magazine again)";
        if (code == ErrorStackOverflow) return "out of stack space (please report it)";
        return "";
    }
    std::string line = Printable(Note.name) + ": ";
    if (Note.hostError != 0) {
        line += Printable(HostReason(Note.hostError));
    } else if (Note.kind != Kind::Unknown) {
        line += KindText(Note.kind);
        line += ',';
    } else if (code == ErrorFileNotOpen) {
        line += "the file is not open";
    } else if (code == ErrorNotOpenForInput) {
        line += "the file is open for writing, not for reading";
    } else if (code == ErrorNotOpenForOutput) {
        line += "the file is open for reading, not for writing";
    } else if (code == ErrorTooManyOpenFiles) {
        line += "too many files are being written at once";
    } else {
        line += "not a usable file name";
    }
    const std::string folder = FolderOf(Note.name);
    if (!folder.empty()) line += " in " + Printable(folder);
    line += " (";
    line += AdviceFor(Note);
    line += ")";
    return line;
}
