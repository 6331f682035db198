// Text files in the current directory.
//
// Every operation but a deliberately unchecked open is followed by the
// automatic I/O error test: a nonzero PendingIoError is a run-time error
// (services/runtime.h) at the calling line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "services/runtime.h"

enum class FileState : std::uint8_t { Closed, Reading, Writing };

// Whether the automatic I/O error test follows the operation.
enum class IoCheck : std::uint8_t { On, Off };

// What one load of the buffer reads, and what one write of it writes.
inline constexpr std::size_t FileBufferSize = 64 * 1024;
// Once this far into a file, the skip to a section loads the whole buffer at
// a time: a quarter of the calls into the kernel through the rest of a big
// container, and each call costs far more than its bytes when it comes cold,
// after the reader has sat at a menu. Short of it the smaller loads are the
// quicker, as they are for the copy and the load that follow a skip: they
// keep to a part of the buffer that stays in the processor's cache.
inline constexpr std::uint64_t WideLoadsFrom = 4 * 1024 * 1024;
inline constexpr std::size_t WideLoadSize = 4 * FileBufferSize;

struct TextFile {
    std::string name;  // bound name
    FileState state = FileState::Closed;
    int handle = -1;          // host file handle while open
    std::string pendingName;  // writing: the fresh file renamed over name on close
    // Read or write buffer; only the file service touches these.
    unsigned char buffer[WideLoadSize];
    std::size_t bufferStart = 0;
    std::size_t bufferEnd = 0;
    std::uint64_t loaded = 0;  // bytes read since the file was opened
    bool atPhysicalEnd = false;
};

extern int PendingIoError;

// Start-up of the file service; hands the host RemovePendingFiles.
void StartFiles();
// Puts the layer back to program start (for tests); closes nothing.
void ResetFiles();

void BindFile(TextFile& f, std::string_view name);
// Opening the name of the file last written and closed (with nothing created
// since) reads that file as this program wrote it, even where another
// program has put a file of its own at the name in the meantime.
void OpenForReading(TextFile& f, IoCheck check = IoCheck::On, Where where = Where::current());
void CreateForWriting(TextFile& f, Where where = Where::current());
// Reads one line of at most capacity characters into s.
void ReadLine(TextFile& f, std::string& s, std::size_t capacity, Where where = Where::current());
bool AtEndOfFile(TextFile& f, Where where = Where::current());
// Appends the file's next bytes to s as they are, Ctrl-Z, CR and LF
// included, up to capacity bytes; fewer only at the end of the file. For a
// file that is more than lines of text: a scene file with its SAUCE record.
void ReadBytes(TextFile& f, std::string& s, std::size_t capacity, IoCheck check = IoCheck::On,
               Where where = Where::current());
// From the start of a line, passes every line up to and including the next
// one that holds only the character ch (not CR, LF or Ctrl-Z), exactly as
// ReadLine after ReadLine would, and returns true; false when the data ends
// first (its physical end or a Ctrl-Z), with the read position left there.
bool SkipPastLineOf(TextFile& f, char ch, Where where = Where::current());
// The next line as ReadLine would read it, when it lies wholly in what has
// been read ahead: s is then its first capacity characters, in place, valid
// until the next operation on f. False, with nothing read, otherwise (and
// on any failure); ReadLine reads that line.
bool ReadLineInBuffer(TextFile& f, std::string_view& s, std::size_t capacity);
// Copies from the lines read ahead in `from` those that ReadLine with
// capacity, then WriteText and WriteLineEnd to `to`, would pass on as they
// are (each ended by CR LF, no longer than capacity, not the line that holds
// only ch), as one text; stops before the first other line, which is the
// caller's to read.
void CopyPlainLines(TextFile& from, TextFile& to, std::size_t capacity, char ch,
                    Where where = Where::current());
void WriteText(TextFile& f, std::string_view s, Where where = Where::current());
void WriteLineEnd(TextFile& f, Where where = Where::current());
void CloseFile(TextFile& f, Where where = Where::current());
int TakeIoError();

// Removes the fresh files of every file still open for writing, so a program
// that ends while writing leaves the names as they were. Async-signal-safe:
// StartFiles hands it to the host, which calls it from its signal handlers
// and on every way out of its own.
void RemovePendingFiles();
