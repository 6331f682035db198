// Every module-level variable of the magazine shell, in one place.
//
// The menus, the container sections and the reader share this state: the
// main menu fills ArticleLines and sets AuthorLine and ArticleLimit for the
// reader, and CurrentLine carries the container's read position from one
// section operation to the next. All of it starts zeroed with the program
// (empty strings, zero numbers); ResetShell puts it back there for tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "services/files.h"

// Container lines, article lines, labels and author texts hold at most this
// many characters.
inline constexpr std::size_t ShellLineCapacity = 80;

// Slots of ArticleLines, numbered 1..ArticleSlots.
inline constexpr int ArticleSlots = 250;

// A section ends with a line that is exactly this one character.
inline constexpr char SeparatorCharacter = '\xF8';
inline constexpr std::string_view SectionSeparator = "\xF8";

inline constexpr std::string_view ContainerName = "tvn.dat";
inline constexpr std::string_view TempAnsiName = "DaANSI";

// ---- Container sections ---------------------------------------------------

extern TextFile ContainerFile;
extern TextFile TempAnsiFile;
// Entry 0 is never used, so that line numbers index the array directly.
extern std::string ArticleLines[ArticleSlots + 1];
extern std::string CurrentLine;
extern std::uint8_t SectionCounter;

// ---- Menus ----------------------------------------------------------------

extern std::uint8_t MenuSelection;
extern std::uint8_t PicksSelection;
extern std::string AuthorLine;
extern std::uint8_t ArticleLimit;

// ---- Reader ---------------------------------------------------------------

extern std::uint8_t BottomLine;

void ResetShell();
