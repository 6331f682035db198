// Text files in the current directory, run-time errors and the heap.
//
// Every operation but a deliberately unchecked open is followed by the
// automatic I/O error test: a nonzero PendingIoError ends the program with
// "Runtime error NNN at SSSS:OOOO." on standard output and NNN as exit code.
// The location is derived from the calling line, so each call site has its
// own stable location.
#pragma once

#include <cstddef>
#include <cstdint>
#if __has_include(<source_location>)
#include <source_location>
#endif
#include <string>
#include <string_view>

enum class FileState : std::uint8_t { Closed, Reading, Writing };

// Whether the automatic I/O error test follows the operation.
enum class IoCheck : std::uint8_t { On, Off };

inline constexpr std::size_t FileBufferSize = 64 * 1024;

struct TextFile {
    std::string name;  // bound name
    FileState state = FileState::Closed;
    int handle = -1;          // host file handle while open
    std::string pendingName;  // writing: the fresh file renamed over name on close
    // Read or write buffer; only the host layer touches these.
    unsigned char buffer[FileBufferSize];
    std::size_t bufferStart = 0;
    std::size_t bufferEnd = 0;
    bool atPhysicalEnd = false;
};

#if defined(__cpp_lib_source_location)
using Where = std::source_location;
#else
// Compilers whose library lacks std::source_location (clang 14 with
// libstdc++ 12, or with the libc++ of emscripten 3.1) get the same two facts from the builtins it
// is made of.
struct Where {
    static constexpr Where current(const char* file = __builtin_FILE(),
                                   std::uint_least32_t line = __builtin_LINE()) noexcept {
        Where w;
        w.file = file;
        w.lineNumber = line;
        return w;
    }
    constexpr const char* file_name() const noexcept { return file; }
    constexpr std::uint_least32_t line() const noexcept { return lineNumber; }
    const char* file = "";
    std::uint_least32_t lineNumber = 0;
};
#endif

// Error codes the program reports.
inline constexpr int ErrorFileNotFound = 2;
inline constexpr int ErrorPathNotFound = 3;
inline constexpr int ErrorTooManyOpenFiles = 4;
inline constexpr int ErrorAccessDenied = 5;
inline constexpr int ErrorDiskFull = 101;
inline constexpr int ErrorFileNotOpen = 103;
inline constexpr int ErrorNotOpenForInput = 104;
inline constexpr int ErrorNotOpenForOutput = 105;
inline constexpr int ErrorWriteProtected = 150;
inline constexpr int ErrorDriveNotReady = 152;
inline constexpr int ErrorDeviceFault = 160;
inline constexpr int ErrorStackOverflow = 202;
inline constexpr int ErrorHeapOverflow = 203;

extern int PendingIoError;

// Start-up of the file and run-time layer.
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
// hosts may call it from a signal handler and on every way out.
void RemovePendingFiles();

// Ends the program: the message on standard output, the code as exit code,
// then one line on standard error that says in plain words what failed.
[[noreturn]] void RunError(int code, Where where = Where::current());

// That line for code, without the program's name: the file, the host's own
// reason, the folder and what to do; "" when nothing is known about it.
std::string ExplainRunError(int code);

// For a failure the caller reports itself (the check off): the file's name
// and what went wrong, "NAME: the host's reason" or "NAME: is a folder, not
// a file", fit to be shown on a terminal; "" when nothing is pending.
std::string DescribePendingFailure();

// A name or text from outside as it may be shown on a terminal: controls and
// bytes that are not UTF-8 become '?'.
std::string PrintableText(std::string_view text);

// Ends the program for Ctrl-Break where it is (exit code 255, "^C" on the
// user's terminal, pending files removed); for long work that has no key wait.
[[noreturn]] void EndOnBreak();

// The location text "SSSS:OOOO" of a call site.
std::string LocationOf(Where where);

// Heap blocks for the picture rows; an exhausted heap is run-time error 203.
void* HeapAllocate(std::size_t bytes, Where where = Where::current());
void HeapRelease(void* block);
// Tests: fail every allocation after `blocks` more have succeeded (-1: never).
void HeapSetLimit(long blocks);
