// The host's error numbers in the program's terms, and the note kept of each
// failure for the line that explains it.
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

FileKind KindOf(SysKind kind) {
    switch (kind) {
        case SysKind::Folder:
            return FileKind::Directory;
        case SysKind::Fifo:
            return FileKind::Fifo;
        case SysKind::CharacterDevice:
            return FileKind::CharacterDevice;
        case SysKind::BlockDevice:
            return FileKind::BlockDevice;
        case SysKind::Socket:
            return FileKind::Socket;
        case SysKind::Regular:
        case SysKind::SymbolicLink:
        case SysKind::Other:
            break;
    }
    return FileKind::Unknown;
}

// The ones without an obvious counterpart: a bad handle and lack of memory
// keep their classic numbers, an I/O error is a write or read fault of the
// device, and anything else unknown is the device's general failure.
int CodeFor(int error, FileAction action, const std::string& name) {
    switch (error) {
        case sys_error::NoEntry:
            // Creating only fails this way when the directory is missing;
            // opening tells a missing file from a missing directory.
            if (action == FileAction::Creating) return ErrorPathNotFound;
            if (action == FileAction::Opening && !DirectoryExists(DirectoryPart(name)))
                return ErrorPathNotFound;
            return ErrorFileNotFound;
        case sys_error::NotFolder:
        case sys_error::LinkLoop:
        case sys_error::NameTooLong:
            return ErrorPathNotFound;
        case sys_error::ProcessFilesFull:
        case sys_error::SystemFilesFull:
            return ErrorTooManyOpenFiles;
        case sys_error::AccessDenied:
        case sys_error::NotPermitted:
        case sys_error::IsFolder:
        case sys_error::TextBusy:
        case sys_error::Exists:
            return ErrorAccessDenied;
        case sys_error::NoSpace:
        case sys_error::QuotaReached:
        case sys_error::FileTooBig:
            return ErrorDiskFull;
        case sys_error::ReadOnlyFileSystem:
            return ErrorWriteProtected;
        case sys_error::NoDeviceAddress:
        case sys_error::NoDevice:
        case sys_error::NoMedium:
            return ErrorDriveNotReady;
        case sys_error::InputOutput:
            return action == FileAction::Writing ? ErrorDeviceFault : ErrorReadFault;
        case sys_error::BadDescriptor:
            return ErrorInvalidHandle;
        case sys_error::OutOfMemory:
            return ErrorOutOfMemory;
        default:
            return ErrorGeneralFailure;
    }
}

}  // namespace

// Nothing is opened that could block, spin on endless data or swallow the
// picture.
void Refuse(SysKind kind, FileAction action, const std::string& name) {
    if (PendingIoError != 0) return;
    PendingIoError = ErrorAccessDenied;
    NoteFailure(ErrorAccessDenied, 0, action, KindOf(kind), name);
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
    SysFileInfo info;
    return SysLookAt(path.empty() ? "." : path.c_str(), &info) == 0 && info.kind == SysKind::Folder;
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
