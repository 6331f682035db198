// How the program ends when something fails: the run-time error with its
// location, and the end on Ctrl-Break.
//
// A run-time error ends the program with "Runtime error NNN at SSSS:OOOO."
// on standard output and NNN as exit code. The location is derived from the
// calling line, so each call site has its own stable location.
#pragma once

#include <cstdint>
#if __has_include(<source_location>)
#include <source_location>
#endif
#include <string>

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

// Ends the program: the message on standard output, the code as exit code,
// then one line on standard error that says in plain words what failed.
[[noreturn]] void RunError(int code, Where where = Where::current());

// Ends the program for Ctrl-Break where it is (exit code 255, "^C" on the
// user's terminal, pending files removed); for long work that has no key wait.
[[noreturn]] void EndOnBreak();

// The location text "SSSS:OOOO" of a call site.
std::string LocationOf(Where where);
