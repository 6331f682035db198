// Text files over POSIX I/O.
//
// Reading is plain buffered read(). Writing never truncates in place: the text
// goes to a fresh file beside the bound name and is renamed over it when the
// file is closed. So a symbolic link or a second hard link left at the name is
// replaced rather than written through, and a program that ends while writing
// (run-time error, Ctrl-Break) leaves the old file untouched; the fresh file is
// then removed from a small table that is safe to walk from a signal handler.
#include "platform/files.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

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

enum class Action : std::uint8_t { Opening, Creating, Reading, Writing };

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
    if (PendingIoError == 0) PendingIoError = CodeFor(error, action, name);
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

// Closes f; a file being written is put in place only when every byte of it
// reached the disk, otherwise the old file stays as it was.
void CloseOpenFile(TextFile& f) {
    if (f.state == FileState::Reading) {
        close(f.handle);
    } else if (f.state == FileState::Writing) {
        Flush(f);
        if (close(f.handle) != 0 && errno != EINTR) Fail(errno, Action::Writing, f.name);
        if (!f.pendingName.empty()) {
            const bool written = PendingIoError == 0;
            if (!written || rename(f.pendingName.c_str(), f.name.c_str()) != 0) {
                if (written) Fail(errno, Action::Creating, f.name);
                unlink(f.pendingName.c_str());
            }
            ForgetPending(f.pendingName);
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
    if (getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^
                            (static_cast<unsigned long>(getpid()) << 16) ^ ++Files.suffixCounter;
        for (unsigned char& b : noise) {
            mix = mix * 6364136223846793005UL + 1442695040888963407UL;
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
    const int fd = open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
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
    PendingIoError = f.state == FileState::Closed ? ErrorFileNotOpen : ErrorNotOpenForInput;
    return false;
}

bool ReadyForOutput(TextFile& f) {
    if (PendingIoError != 0) return false;
    if (f.state == FileState::Writing) return true;
    PendingIoError = f.state == FileState::Closed ? ErrorFileNotOpen : ErrorNotOpenForOutput;
    return false;
}

}  // namespace

void StartFiles() {
    PendingIoError = 0;
}

void ResetFiles() {
    PendingIoError = 0;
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
        if (HasNul(f.name)) {
            PendingIoError = ErrorPathNotFound;
        } else {
            const int fd = open(f.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
            struct stat st {};
            if (fd < 0) {
                Fail(errno, Action::Opening, f.name);
            } else if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
                close(fd);
                PendingIoError = ErrorAccessDenied;
            } else {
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

    const std::string& name = f.name;
    const std::string base = name.substr(DirectoryPart(name).size());
    if (HasNul(name) || base.empty() || base == "." || base == "..") {
        PendingIoError = DirectoryExists(name) ? ErrorAccessDenied : ErrorPathNotFound;
        return Check(IoCheck::On, where);
    }

    struct stat seen {};
    bool existingRegular = false;
    if (lstat(name.c_str(), &seen) == 0) {
        if (S_ISDIR(seen.st_mode)) {
            PendingIoError = ErrorAccessDenied;
            return Check(IoCheck::On, where);
        }
        if (S_ISREG(seen.st_mode)) {
            // Truncating a file one may not write is refused, so replacing it is too.
            if (access(name.c_str(), W_OK) != 0) {
                Fail(errno, Action::Creating, name);
                return Check(IoCheck::On, where);
            }
            existingRegular = true;
        } else if (!S_ISLNK(seen.st_mode)) {
            // A device, pipe or socket is written as it is; there is nothing to truncate.
            const int fd = open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
            if (fd < 0) {
                Fail(errno, Action::Creating, name);
            } else {
                StartWriting(f, fd, std::string());
            }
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
        PendingIoError = ErrorTooManyOpenFiles;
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

bool AtEndOfFile(TextFile& f, Where where) {
    bool atEnd = true;
    if (ReadyForInput(f)) {
        std::uint8_t byte = 0;
        atEnd = !NextByte(f, byte) || byte == EndOfText;
    }
    Check(IoCheck::On, where);
    return atEnd;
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
            PendingIoError = ErrorFileNotOpen;
        } else {
            CloseOpenFile(f);
        }
    }
    Check(IoCheck::On, where);
}

int TakeIoError() {
    const int code = PendingIoError;
    PendingIoError = 0;
    return code;
}
