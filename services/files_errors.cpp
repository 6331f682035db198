// The host's error numbers in the program's terms, and the note kept of each
// failure for the line that explains it.
#include <sys/stat.h>

#include <cerrno>

#include "services/files_internal.h"

int PendingIoError = 0;
FailureNote Note;

namespace {

constexpr int ErrorInvalidHandle = 6;
constexpr int ErrorOutOfMemory = 8;
constexpr int ErrorReadFault = 161;
constexpr int ErrorGeneralFailure = 162;

void NoteFailure(int code, int hostError, FileAction action, FileKind kind,
                 const std::string& name) {
    Note.set = true;
    Note.code = code;
    Note.hostError = hostError;
    Note.action = action;
    Note.kind = kind;
    Note.name = name;
}

FileKind KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return FileKind::Directory;
    if (S_ISFIFO(mode)) return FileKind::Fifo;
    if (S_ISCHR(mode)) return FileKind::CharacterDevice;
    if (S_ISBLK(mode)) return FileKind::BlockDevice;
    if (S_ISSOCK(mode)) return FileKind::Socket;
    return FileKind::Unknown;
}

// The ones without an obvious counterpart: a bad handle and lack of memory
// keep their classic numbers, an I/O error is a write or read fault of the
// device, and anything else unknown is the device's general failure.
int CodeFor(int error, FileAction action, const std::string& name) {
    switch (error) {
        case ENOENT:
            // Creating only fails this way when the directory is missing;
            // opening tells a missing file from a missing directory.
            if (action == FileAction::Creating) return ErrorPathNotFound;
            if (action == FileAction::Opening && !DirectoryExists(DirectoryPart(name)))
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
            return action == FileAction::Writing ? ErrorDeviceFault : ErrorReadFault;
        case EBADF:
            return ErrorInvalidHandle;
        case ENOMEM:
            return ErrorOutOfMemory;
        default:
            return ErrorGeneralFailure;
    }
}

}  // namespace

// Nothing is opened that could block, spin on endless data or swallow the
// picture.
void Refuse(mode_t mode, FileAction action, const std::string& name) {
    if (PendingIoError != 0) return;
    PendingIoError = ErrorAccessDenied;
    NoteFailure(ErrorAccessDenied, 0, action, KindOf(mode), name);
}

void FailPlain(int code, FileAction action, const std::string& name) {
    if (PendingIoError != 0) return;
    PendingIoError = code;
    NoteFailure(code, 0, action, FileKind::Unknown, name);
}

void Fail(int error, FileAction action, const std::string& name) {
    if (PendingIoError != 0) return;
    PendingIoError = CodeFor(error, action, name);
    NoteFailure(PendingIoError, error, action, FileKind::Unknown, name);
}

void ForgetFailure() {
    Note = FailureNote{};
}

void Check(IoCheck check, const Where& where) {
    if (check == IoCheck::On && PendingIoError != 0) RunError(PendingIoError, where);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string DirectoryPart(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

int TakeIoError() {
    const int code = PendingIoError;
    PendingIoError = 0;
    ForgetFailure();
    return code;
}
