// Keys as the PC knows them: the BIOS's key for the console and the set-1
// scan codes for the viewer's key table.
//
// Like every file of platform/terminal/logic/, this needs no terminal: plain
// functions over plain structs that the caller owns, with time passed in as
// an argument and never read, so tests can drive it with recorded bytes and
// made-up instants.
#pragma once

#include <cstdint>

#include "platform/host.h"
#include "platform/terminal/logic/input.h"

// Shift on a US keyboard, which stands in for the user's: each character of
// the first string is typed with Shift on the key of the character at the
// same place in the second.
inline constexpr char UsShiftedCharacters[] = "!@#$%^&*()_+{}|:\"<>?~";
inline constexpr char UsUnshiftedKeys[] = "1234567890-=[]\\;',./`";
static_assert(sizeof UsShiftedCharacters == sizeof UsUnshiftedKeys);

// The key the BIOS would report for a token: false for tokens that give none
// (releases, keys a PC has no code for, replies).
bool ConsoleKeyFor(const TermToken& token, HostKey* key);

// Whether the token is Ctrl-C, which is Ctrl-Break for the console.
bool IsBreakToken(const TermToken& token);
// Ctrl-Z, in any form and event type.
bool IsSuspendToken(const TermToken& token);

// The set-1 scan-code bytes of a key going down (or repeating) or up;
// 0 bytes for keys that have no scan code here.
int ScanBytesFor(std::uint32_t key, bool release, std::uint8_t bytes[4]);
