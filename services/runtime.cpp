// How the program ends when something fails.
#include "services/runtime.h"

#include <string>

#include "platform/host.h"
#include "services/explain.h"
#include "services/files.h"

namespace {

// FNV-1a over the file's base name, folded to 16 bits: the same source file
// gives the same number whatever directory it was built in.
unsigned SourceHash(const char* path) {
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') base = p + 1;
    }
    std::uint32_t hash = 2166136261u;
    for (const char* p = base; *p != '\0'; ++p) {
        hash ^= static_cast<unsigned char>(*p);
        hash *= 16777619u;
    }
    return (hash >> 16) ^ (hash & 0xFFFFu);
}

void AppendHex4(std::string& out, unsigned value) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(Digits[(value >> shift) & 0xF]);
}

}  // namespace

std::string LocationOf(Where where) {
    std::string text;
    AppendHex4(text, SourceHash(where.file_name()));
    text.push_back(':');
    AppendHex4(text, static_cast<unsigned>(where.line()) & 0xFFFFu);
    return text;
}

void RunError(int code, Where where) {
    RemovePendingFiles();
    HostClose();
    const unsigned shown = static_cast<unsigned>(code) % 1000u;
    std::string message = "Runtime error ";
    message.push_back(static_cast<char>('0' + shown / 100));
    message.push_back(static_cast<char>('0' + shown / 10 % 10));
    message.push_back(static_cast<char>('0' + shown % 10));
    message += " at ";
    message += LocationOf(where);
    message += ".\r\n";
    HostWriteStandardOutput(message.data(), static_cast<int>(message.size()));
    // The message above is kept exactly as it always was, for whatever
    // reads it; the reader gets the plain account on standard error.
    const std::string detail = ExplainRunError(code);
    if (!detail.empty()) {
        const std::string line = "tessavine: " + detail + "\n";
        HostWriteStandardError(line.data(), static_cast<int>(line.size()));
    }
    HostExit(code);
}

// Whatever was typed ahead is dropped so it does not reach the shell that
// gets the terminal back.
void EndOnBreak() {
    HostClearBreak();
    HostDiscardKeys();
    RemovePendingFiles();
    HostClose();
    static constexpr char Notice[] = "^C\r\n";
    HostWriteUserTerminal(Notice, static_cast<int>(sizeof Notice - 1));
    HostExit(255);
}
