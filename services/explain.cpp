// The plain-language account of a failed file operation: the file, the
// host's own reason, the folder and what the reader can do about it.
#include "services/explain.h"

#include "platform/printable.h"
#include "platform/system.h"
#include "services/files_internal.h"
#include "services/places.h"

namespace {

// Gives the host's wording in a form that can follow "name: " in the middle of a sentence. It
// never returns an empty string, so the colon always has words after it.
std::string HostReason(int error) {
    std::string reason = SysErrorText(error);
    if (reason.empty()) reason = "unknown error";
    // Only a capitalised ordinary word is lowered: "No such file" becomes "no such file", while a
    // reason starting with two capitals, such as "EOF", keeps them.
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' &&
        !(reason.size() > 1 && reason[1] >= 'A' && reason[1] <= 'Z'))
        reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    return reason;
}

const char* KindText(FileKind kind) {
    switch (kind) {
        case FileKind::Directory:
            return "is a folder, not a file";
        case FileKind::Fifo:
            return "is a named pipe (FIFO), not a regular file";
        case FileKind::CharacterDevice:
            return "is a character device, not a regular file";
        case FileKind::BlockDevice:
            return "is a block device, not a regular file";
        case FileKind::Socket:
            return "is a socket, not a regular file";
        // No default label, so a compiler that checks enum switches can point out a kind added
        // without a text. Both callers test for Unknown first and word that case themselves.
        case FileKind::Unknown:
            break;
    }
    return "is not a regular file";
}

// The folder the name is in, as the reader would look for it.
std::string FolderOf(const std::string& name) {
    const std::string directory = DirectoryPart(name);
    std::string folder;
    // An absolute name already says where it is; any other is taken relative to the current
    // folder.
    if (!directory.empty() && directory[0] == '/') {
        folder = directory;
    } else {
        folder = SysCurrentFolder();
        // With the current folder unknown, the relative part is all that can be told. It may be
        // empty, and ExplainRunError then leaves out the " in ..." part.
        if (folder.empty()) return directory;
        // The root already ends in a slash: "/" and "data" give "/data", "/home" and "data" give
        // "/home/data".
        if (!directory.empty()) folder += (folder == "/" ? "" : "/") + directory;
    }
    // The size test keeps the root itself: "/data/" becomes "/data", but "/" stays.
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// The order of the tests matters: a wrong kind of file and the file size limit each have their own
// remedy, so both are settled before the broader run error code is looked at.
const char* AdviceFor(const FailureNote& n) {
    // Every action other than these two gets the advice for writing.
    const bool reading = n.action == FileAction::Opening || n.action == FileAction::Reading;
    if (n.hostError == 0 && n.kind != FileKind::Unknown) {
        return reading ? "only a regular file is read; put the issue's own file there"
                       : "only a regular file is written there; remove what is at that name";
    }
    // Not a full disk: the process may not write a file this large.
    if (n.hostError == sys_error::FileTooBig)
        return "the limit on file size (ulimit -f) is smaller than the picture; raise it and "
               "start the magazine again";
    switch (n.code) {
        case ErrorFileNotFound:
            // The installed program looks in the folder it is run in only
            // when that folder has an issue, so what is missing is its own.
            if (InstalledEdition())
                return "the issue installed with the magazine is missing; install the magazine "
                       "again, or run it in a folder that holds a tvn.dat";
            return "run the magazine in the folder that holds the issue";
        case ErrorPathNotFound:
            return "check that the folder exists and run the magazine in it";
        case ErrorTooManyOpenFiles:
            return "close some programs and start the magazine again";
        case ErrorAccessDenied:
        case ErrorWriteProtected:
            return reading ? "make the file readable, or run the magazine where a readable copy is"
                   : InstalledEdition()
                       ? "the magazine writes each picture it shows into this cache folder; "
                         "make it yours to write to, or name another in XDG_CACHE_HOME"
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

std::string DescribePendingFailure() {
    // The note must carry the pending code; otherwise it belongs to another failure, and its file
    // name would be blamed wrongly.
    if (PendingIoError == 0 || !Note.set || Note.code != PendingIoError) return "";
    std::string line = PrintableText(Note.name) + ": ";
    if (Note.hostError != 0) return line + PrintableText(HostReason(Note.hostError));
    if (Note.kind != FileKind::Unknown) return line + KindText(Note.kind);
    return line + "not a usable file name";
}

// Builds name, reason, folder and advice in that order, for example "tvn.dat: no such file or
// directory in /home/reader (run the magazine in the folder that holds the issue)". An empty
// result means there is nothing to add to the code, so callers must allow for it.
std::string ExplainRunError(int code) {
    // Without a note for this code no file can be named, and only the two memory errors have a
    // text of their own.
    if (!Note.set || Note.code != code) {
        if (code == ErrorHeapOverflow)
            return "not enough memory for the picture (close some programs and start the "
                   "magazine again)";
        if (code == ErrorStackOverflow) return "out of stack space (please report it)";
        return "";
    }
    std::string line = PrintableText(Note.name) + ": ";
    if (Note.hostError != 0) {
        line += PrintableText(HostReason(Note.hostError));
    } else if (Note.kind != FileKind::Unknown) {
        line += KindText(Note.kind);
        // Closes the "not a file" clause before the folder: "is a folder, not a file, in
        // /home/reader".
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
    // Worked out from the name as noted; PrintableText is applied only to the copy that is shown.
    const std::string folder = FolderOf(Note.name);
    if (!folder.empty()) line += " in " + PrintableText(folder);
    line += " (";
    line += AdviceFor(Note);
    line += ")";
    return line;
}
