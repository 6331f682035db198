// Text files over the host's file calls (platform/system.h): buffered
// reading and writing.
//
// Reading is plain buffered read(); the lines that lie whole in the buffer
// may also be taken in place (files_inplace.cpp). Writing goes through a
// fresh file that is put in place when the file is closed
// (files_replace.cpp). Only regular files are read or written: a pipe, a
// device or a socket at a name is refused before anything could wait on it,
// and every failure keeps the host's own account of it for the line that
// explains the run-time error (files_errors.cpp, explain.cpp).
#include "services/files.h"

#include <cstring>

#include "platform/host.h"
#include "platform/system.h"
#include "services/files_internal.h"

namespace {

int WriteAll(int fd, const unsigned char* data, std::size_t length) {
    while (length > 0) {
        const long n = SysWrite(fd, data, length);
        if (n < 0) {
            if (n == -sys_error::Interrupted) continue;
            return static_cast<int>(-n);
        }
        if (n == 0) return sys_error::NoSpace;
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
    if (error != 0) Fail(error, FileAction::Writing, f.name);
}

void MarkClosed(TextFile& f) {
    f.state = FileState::Closed;
    f.handle = -1;
    f.pendingName.clear();
    f.bufferStart = 0;
    f.bufferEnd = 0;
    f.loaded = 0;
    f.atPhysicalEnd = false;
}

// Closes f; a file being written is put in place only when every byte of it
// reached the disk, otherwise the old file stays as it was.
void CloseOpenFile(TextFile& f) {
    if (f.state == FileState::Reading) {
        SysClose(f.handle);
    } else if (f.state == FileState::Writing) {
        Flush(f);
        FinishReplacing(f);
    }
    MarkClosed(f);
}

// Drops an open file without putting anything in place.
void AbandonOpenFile(TextFile& f) {
    if (f.state != FileState::Closed) {
        SysClose(f.handle);
        if (!f.pendingName.empty()) {
            SysUnlink(f.pendingName.c_str());
            ForgetPending(f.pendingName);
        }
    }
    MarkClosed(f);
}

// Loads the next part of the file, up to `size` bytes, into an empty read
// buffer; false at the physical end or when the read fails.
bool FillBuffer(TextFile& f, std::size_t size = FileBufferSize) {
    if (f.atPhysicalEnd) return false;
    // Skipping, copying or loading a huge section is the program's only long
    // work without a key wait; Ctrl-Break is looked for here, once a buffer.
    if (HostBreakPending()) EndOnBreak();
    long n;
    do {
        n = SysRead(f.handle, f.buffer, size);
    } while (n == -sys_error::Interrupted);
    if (n < 0) {
        Fail(static_cast<int>(-n), FileAction::Reading, f.name);
        return false;
    }
    f.bufferStart = 0;
    f.bufferEnd = static_cast<std::size_t>(n);
    f.loaded += static_cast<std::uint64_t>(n);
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
              FileAction::Reading, f.name);
    return false;
}

bool ReadyForOutput(TextFile& f) {
    if (PendingIoError != 0) return false;
    if (f.state == FileState::Writing) return true;
    FailPlain(f.state == FileState::Closed ? ErrorFileNotOpen : ErrorNotOpenForOutput,
              FileAction::Writing, f.name);
    return false;
}

}  // namespace

void StartFiles() {
    PendingIoError = 0;
    ForgetFailure();
    // A write past the file-size limit (ulimit -f) is a full disk to the
    // program, run-time error 101 with the old file kept; the signal's
    // default would end the process in the middle of the write instead.
    SysIgnoreFileSizeSignal();
    HostSetCleanup(RemovePendingFiles);
}

void ResetFiles() {
    PendingIoError = 0;
    ForgetFailure();
    ForgetWrittenFile();
    ForgetAllPending();
    HostSetCleanup(RemovePendingFiles);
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
        SysFileInfo seen;
        if (HasNul(f.name)) {
            FailPlain(ErrorPathNotFound, FileAction::Opening, f.name);
        } else if (const int written = TakeWrittenFile(f.name); written >= 0) {
            // Read back as this program wrote it (files_replace.cpp).
            f.handle = written;
            f.state = FileState::Reading;
            f.bufferStart = 0;
            f.bufferEnd = 0;
            f.loaded = 0;
            f.atPhysicalEnd = false;
        } else if (SysLookAt(f.name.c_str(), &seen) == 0 && seen.kind != SysKind::Regular) {
            Refuse(seen.kind, FileAction::Opening, f.name);
        } else {
            // Non-blocking, so that a pipe put there after the look above
            // cannot hold the open; the look below then refuses it.
            const int fd = SysOpenRead(f.name.c_str(), true);
            SysFileInfo st;
            if (fd < 0) {
                Fail(-fd, FileAction::Opening, f.name);
            } else if (const int looked = SysLookAtOpen(fd, &st); looked != 0) {
                Fail(-looked, FileAction::Opening, f.name);
                SysClose(fd);
            } else if (st.kind != SysKind::Regular) {
                SysClose(fd);
                Refuse(st.kind, FileAction::Opening, f.name);
            } else {
                SysStopNonBlocking(fd);
                f.handle = fd;
                f.state = FileState::Reading;
                f.bufferStart = 0;
                f.bufferEnd = 0;
                f.loaded = 0;
                f.atPhysicalEnd = false;
            }
        }
    }
    Check(check, where);
}

void CreateForWriting(TextFile& f, Where where) {
    if (PendingIoError == 0 && f.state != FileState::Closed) CloseOpenFile(f);
    if (PendingIoError == 0) {
        ForgetWrittenFile();
        StartReplacing(f);
    }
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
        if (f.bufferStart == f.bufferEnd &&
            !FillBuffer(f, f.loaded >= WideLoadsFrom ? WideLoadSize : FileBufferSize))
            break;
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
            if (lineStart &&
                (k + 1 == end || bytes[k + 1] == CarriageReturn || bytes[k + 1] == EndOfText))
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
            FailPlain(ErrorFileNotOpen, FileAction::Writing, f.name);
        } else {
            CloseOpenFile(f);
        }
    }
    Check(IoCheck::On, where);
}
