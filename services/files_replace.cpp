// Writing never truncates in place: the text goes to a fresh file beside the
// bound name and is renamed over it when the file is closed. So a symbolic
// link or a second hard link left at the name is replaced rather than written
// through, and a program that ends while writing leaves the old file
// untouched (the fresh file is in the table of files_pending.cpp until then).
#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "services/files_internal.h"

namespace {

unsigned SuffixCounter = 0;

// The file last written and closed, still open for reading: the next open of
// its name reads this, not whatever another program has put at the name
// since (another copy of the magazine in the same folder renames its own
// picture over "DaANSI" at any moment). The next create ends it.
struct WrittenFile {
    int handle = -1;
    std::string name;
};

WrittenFile Written;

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

// Six characters that make the fresh file's name unlikely to be taken.
void FreshSuffix(char out[6]) {
    static constexpr char Alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char noise[6] = {};
    if (getentropy(noise, sizeof noise) != 0) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::uint64_t mix = static_cast<std::uint64_t>(now.tv_nsec) ^
                            (static_cast<std::uint64_t>(getpid()) << 16) ^ ++SuffixCounter;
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

void StartWriting(TextFile& f, int fd, std::string fresh) {
    f.handle = fd;
    f.pendingName = std::move(fresh);
    f.state = FileState::Writing;
    f.bufferStart = 0;
    f.bufferEnd = 0;
    f.atPhysicalEnd = false;
}

}  // namespace

void StartReplacing(TextFile& f) {
    const std::string& name = f.name;
    const std::string base = name.substr(DirectoryPart(name).size());
    if (HasNul(name) || base.empty() || base == "." || base == "..") {
        FailPlain(DirectoryExists(name) ? ErrorAccessDenied : ErrorPathNotFound,
                  FileAction::Creating, name);
        return;
    }

    struct stat seen {};
    bool existingRegular = false;
    if (lstat(name.c_str(), &seen) == 0) {
        if (S_ISREG(seen.st_mode)) {
            // Truncating a file one may not write is refused, so replacing it is too.
            if (access(name.c_str(), W_OK) != 0) {
                Fail(errno, FileAction::Creating, name);
                return;
            }
            existingRegular = true;
        } else if (!S_ISLNK(seen.st_mode)) {
            // A pipe would block the copy, a device swallow it or spin the
            // loader on endless data, and a folder is no file at all: the
            // picture goes only into a file.
            Refuse(seen.st_mode, FileAction::Creating, name);
            return;
        }
    } else if (errno != ENOENT) {
        Fail(errno, FileAction::Creating, name);
        return;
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
                return;
            }
        }
        Fail(error, FileAction::Creating, name);
        return;
    }
    // A truncated file would have kept its permissions.
    if (existingRegular) fchmod(fd, seen.st_mode & 0777);
    if (!RegisterPending(fresh)) {
        close(fd);
        unlink(fresh.c_str());
        FailPlain(ErrorTooManyOpenFiles, FileAction::Creating, name);
        return;
    }
    StartWriting(f, fd, std::move(fresh));
}

void FinishReplacing(TextFile& f) {
    // Taken while the fresh file is still ours alone: once renamed, the
    // name may be another program's at any moment.
    const int reader = PendingIoError == 0
                           ? ReaderOf(f.handle, f.pendingName.empty() ? f.name : f.pendingName)
                           : -1;
    if (close(f.handle) != 0 && errno != EINTR) Fail(errno, FileAction::Writing, f.name);
    if (!f.pendingName.empty()) {
        const bool written = PendingIoError == 0;
        const int error = written ? PutInPlace(f.pendingName, f.name) : 0;
        if (!written || error != 0) {
            if (written) Fail(error, FileAction::Creating, f.name);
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

int TakeWrittenFile(const std::string& name) {
    if (Written.handle < 0 || Written.name != name) return -1;
    const int handle = Written.handle;
    Written.handle = -1;
    Written.name.clear();
    return handle;
}

void ForgetWrittenFile() {
    if (Written.handle >= 0) close(Written.handle);
    Written.handle = -1;
    Written.name.clear();
}
