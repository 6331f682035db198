// What the parts of the file service share: the failure behind
// PendingIoError, the table of fresh files, and the file written last.
// Nothing outside services/files*.cpp and services/explain.cpp includes it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/system.h"
#include "services/files.h"

inline constexpr std::uint8_t CarriageReturn = 0x0D;
inline constexpr std::uint8_t LineFeed = 0x0A;
inline constexpr std::uint8_t EndOfText = 0x1A;  // Ctrl-Z

enum class FileAction : std::uint8_t { Opening, Creating, Reading, Writing };

// What was at a name that is not a regular file.
enum class FileKind : std::uint8_t {
    Unknown,
    Directory,
    Fifo,
    CharacterDevice,
    BlockDevice,
    Socket
};

// The failure behind PendingIoError, as the host told it.
struct FailureNote {
    bool set = false;
    int code = 0;
    int hostError = 0;  // errno; 0 when the program itself refused
    FileAction action = FileAction::Opening;
    FileKind kind = FileKind::Unknown;
    std::string name;
};

extern FailureNote Note;

// ---- The failure of an operation (files_errors.cpp) -------------------------

// The host's error number (positive) in the program's terms, kept with its account.
void Fail(int error, FileAction action, const std::string& name);
// A failure the program finds itself (a file not open, a bad name).
void FailPlain(int code, FileAction action, const std::string& name);
// A name that is not a regular file, refused as access denied.
void Refuse(SysKind kind, FileAction action, const std::string& name);
void ForgetFailure();
// The automatic I/O error test.
void Check(IoCheck check, const Where& where);

bool DirectoryExists(const std::string& path);
// The name up to and including its last '/', or "".
std::string DirectoryPart(const std::string& name);
// A name with a NUL in it names no file the host can open.
inline bool HasNul(const std::string& name) {
    return name.find('\0') != std::string::npos;
}

// ---- The fresh files a signal may have to remove (files_pending.cpp) --------

// False when the table is full or the path too long.
bool RegisterPending(const std::string& path);
void ForgetPending(const std::string& path);
void ForgetAllPending();

// ---- Write-then-rename (files_replace.cpp) ----------------------------------

// Opens f for writing at a fresh file beside its name (or, where only the
// file itself may be written, in place); the failure is noted.
void StartReplacing(TextFile& f);
// Puts the written, flushed file in place of its name, or leaves the old
// file as it was when anything failed; closes the handle.
void FinishReplacing(TextFile& f);
// The handle of the file last written and closed under `name`, taken over
// by the caller; -1 when there is none.
int TakeWrittenFile(const std::string& name);
void ForgetWrittenFile();
