// Writing never truncates in place: the text goes to a fresh file beside the
// bound name and is renamed over it when the file is closed. So a symbolic
// link or a second hard link left at the name is replaced rather than written
// through, and a program that ends while writing leaves the old file
// untouched (the fresh file is in the table of files_pending.cpp until then).
#include "platform/system.h"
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
    SysFileInfo written;
    if (SysLookAtOpen(writer, &written) != 0) return -1;
    const int fd = SysOpenRead(path.c_str(), false);
    if (fd < 0) return -1;
    SysFileInfo st;
    if (SysLookAtOpen(fd, &st) != 0 || st.inode != written.inode || st.device != written.device) {
        SysClose(fd);
        return -1;
    }
    SysStopNonBlocking(fd);
    return fd;
}

// Six characters that make the fresh file's name unlikely to be taken.
void FreshSuffix(char out[6]) {
    static constexpr char Alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char noise[6] = {};
    if (!SysRandom(noise, sizeof noise)) {
        std::uint64_t mix = SysMonotonicNanoseconds() ^
                            (static_cast<std::uint64_t>(SysProcessId()) << 16) ^ ++SuffixCounter;
        for (unsigned char& b : noise) {
            mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
            b = static_cast<unsigned char>(mix >> 33);
        }
    }
    for (int i = 0; i < 6; ++i) out[i] = Alphabet[noise[i] % (sizeof Alphabet - 1)];
}

// Creates ".<name>.XXXXXX" beside name; returns the descriptor or -error.
int CreateFresh(const std::string& name, std::string& fresh) {
    const std::string directory = DirectoryPart(name);
    std::string base = name.substr(directory.size());
    if (base.size() > SysNameMax - 8) base.resize(SysNameMax - 8);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[6];
        FreshSuffix(suffix);
        fresh = directory + "." + base + "." + std::string(suffix, sizeof suffix);
        const int fd = SysCreateNew(fresh.c_str());
        if (fd != -sys_error::Exists) return fd;
    }
    return -sys_error::Exists;
}

// Where the directory may not be written but the file itself may, the file is
// truncated in place, as long as it is plainly the one regular file at the name.
// The descriptor, or -error.
int TruncateInPlace(const std::string& name, const SysFileInfo& seen) {
    // Non-blocking: a pipe swapped in meanwhile must not hold the open.
    const int fd = SysOpenWrite(name.c_str());
    if (fd < 0) return fd;
    SysFileInfo st;
    int error = SysLookAtOpen(fd, &st);
    if (error == 0 && (st.kind != SysKind::Regular || st.links != 1 || st.inode != seen.inode ||
                       st.device != seen.device))
        error = -sys_error::AccessDenied;
    if (error == 0) error = SysTruncate(fd);
    if (error != 0) {
        SysClose(fd);
        return error;
    }
    return fd;
}

// Puts the fresh file at name as a rename does, atomically; 0 or the error.
// Renamed over a file, ext4 writes the fresh file's data out there and then
// (so that a crash cannot leave the name empty), which takes longer than
// writing the whole picture: a temporary file has no need of that, so the
// two names are exchanged, which ext4 does not treat so, and the old file
// is then removed under the fresh name. With nothing at the name yet, or a
// file system that cannot exchange, it is a plain rename. A folder that
// came to the name meanwhile is no file to replace: it is put back and the
// fresh file stays where it was, as a rename would have refused.
int PutInPlace(const std::string& fresh, const std::string& name) {
    if (SysRenameExchange(fresh.c_str(), name.c_str()) == 0) {
        const int removed = SysUnlink(fresh.c_str());
        if (removed == 0 || removed == -sys_error::NoEntry) return 0;
        SysRenameExchange(fresh.c_str(), name.c_str());
        return -removed;
    }
    return -SysRename(fresh.c_str(), name.c_str());
}

void StartWriting(TextFile& f, int fd, std::string fresh) {
    f.handle = fd;
    f.pendingName = std::move(fresh);
    f.state = FileState::Writing;
    f.bufferStart = 0;
    f.bufferEnd = 0;
    f.loaded = 0;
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

    SysFileInfo seen;
    bool existingRegular = false;
    if (const int looked = SysLookAtLink(name.c_str(), &seen); looked == 0) {
        if (seen.kind == SysKind::Regular) {
            // Truncating a file one may not write is refused, so replacing it is too.
            if (const int writable = SysMayWrite(name.c_str()); writable != 0) {
                Fail(-writable, FileAction::Creating, name);
                return;
            }
            existingRegular = true;
        } else if (seen.kind != SysKind::SymbolicLink) {
            // A pipe would block the copy, a device swallow it or spin the
            // loader on endless data, and a folder is no file at all: the
            // picture goes only into a file.
            Refuse(seen.kind, FileAction::Creating, name);
            return;
        }
    } else if (looked != -sys_error::NoEntry) {
        Fail(-looked, FileAction::Creating, name);
        return;
    }

    std::string fresh;
    const int fd = CreateFresh(name, fresh);
    if (fd < 0) {
        const int error = -fd;
        if (existingRegular &&
            (error == sys_error::AccessDenied || error == sys_error::NotPermitted)) {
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
    if (existingRegular) SysSetPermissions(fd, seen.permissions & 0777U);
    if (!RegisterPending(fresh)) {
        SysClose(fd);
        SysUnlink(fresh.c_str());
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
    if (const int closed = SysClose(f.handle); closed != 0 && closed != -sys_error::Interrupted)
        Fail(-closed, FileAction::Writing, f.name);
    if (!f.pendingName.empty()) {
        const bool written = PendingIoError == 0;
        const int error = written ? PutInPlace(f.pendingName, f.name) : 0;
        if (!written || error != 0) {
            if (written) Fail(error, FileAction::Creating, f.name);
            SysUnlink(f.pendingName.c_str());
        }
        ForgetPending(f.pendingName);
    }
    if (reader >= 0 && PendingIoError == 0) {
        Written.handle = reader;
        Written.name = f.name;
    } else if (reader >= 0) {
        SysClose(reader);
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
    if (Written.handle >= 0) SysClose(Written.handle);
    Written.handle = -1;
    Written.name.clear();
}
