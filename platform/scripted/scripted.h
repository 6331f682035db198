// The scripted host: what tests use to drive the magazine without a terminal.
//
// A test queues console keys and key events, runs a procedure (or the whole
// magazine) and then inspects what the host saw. When the program ends
// (normally, by a run-time error or by Ctrl-Break) the run returns with the
// exit code instead of ending the test process. A script that runs out of
// keys while the program waits for one ends the run with ScriptExhausted.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/host.h"

inline constexpr int ScriptExhausted = -1;

// Clears every queue and recording and puts the host back to its start
// (DAC defaults, blinking on, cursor underline, nothing installed). The
// program's own services are put back with it by ScriptReset
// (tests/support/scripted_machine.h), which is what a test calls.
void ScriptResetHost();

// Console keys, as ReadKeyCode will see them.
void ScriptQueueKey(std::uint8_t character, std::uint8_t scan);
// The keyboard's autorepeat of a key held down (HostKey::repeat set).
void ScriptQueueRepeat(std::uint8_t character, std::uint8_t scan);
void ScriptQueueText(const std::string& characters);  // plain characters
void ScriptQueueExtended(std::uint8_t scan);          // a key without character code
// A tap or click on the screen's cell (1-based), as a pointing host sends it.
void ScriptQueuePoint(int column, int row);
// A file handed to the host (as the web page hands one): when the program
// reads this entry of the key queue, the file at path, named shownName for
// the reader, is waiting and the key is the one that says so (HostFileScan).
// Files queued one right after the other come together, with one key.
void ScriptQueueHandedFile(const std::string& path, const std::string& shownName);
// Ctrl-Break becomes pending when the program next asks for a key after the
// keys queued before it have been read.
void ScriptQueueBreak();

// Key events for the installed scan handler: the bytes of one event.
//
// The script has a clock of frames: every retrace wait is one, and a program
// that sleeps for a key event sleeps until the next one arrives. An event
// queued here arrives one frame after the program took the one before it,
// so a program that looks once a frame meets one new event at each look.
void ScriptQueueScanEvent(std::initializer_list<std::uint8_t> bytes);
// An event that arrives `frames` frames after the one queued before it
// arrived (after ScriptReset for the first), whether or not the program has
// taken that one yet: keys that go down and up while the program is busy.
void ScriptQueueScanEventAfter(int frames, std::initializer_list<std::uint8_t> bytes);

// Runs a procedure as the program; returns its exit code, or 0 when it simply
// returns, or ScriptExhausted.
int ScriptRun(void (*procedure)());

// What the host saw.
const std::string& ScriptStandardOutput();
const std::string& ScriptStandardError();
const std::string& ScriptUserTerminal();
// What the program said of each handed file it took (HostHandedFileDone),
// in order: "" for one it showed.
const std::vector<std::string>& ScriptHandedFileLines();
// Handed files that have arrived and not been taken yet.
int ScriptHandedFilesWaiting();
// Every title the program set, in order.
const std::vector<std::string>& ScriptTitles();
int ScriptPresentCount();
int ScriptRetraceCount();
bool ScriptBlinking();
bool ScriptScanHandlerInstalled();
std::uint8_t ScriptCursorFirst();
std::uint8_t ScriptCursorLast();
bool ScriptHostOpen();

// Where the console last put the cursor (1-based screen position).
int ScriptCursorColumn();
int ScriptCursorRow();

// Script entries not used yet: console keys (a queued Ctrl-Break counts as
// one) and key events.
int ScriptKeysWaiting();
int ScriptScanEventsWaiting();

// The cells as they were at the last present (what the user would see).
const std::uint8_t* ScriptPresentedCells();

// The scroll hints the program gave, in order.
struct ScriptScroll {
    int top, bottom;
    ScrollDirection direction;
    bool operator==(const ScriptScroll&) const = default;
};
const std::vector<ScriptScroll>& ScriptScrollNotes();

// One DAC entry as the display has it now.
struct ScriptRgb {
    std::uint8_t red, green, blue;
    bool operator==(const ScriptRgb&) const = default;
};
ScriptRgb ScriptDac(int index);

// How often the host was opened and closed during the run.
int ScriptOpenCount();
int ScriptCloseCount();

// A program that keeps polling for key events (without waiting) after the
// script has none left would spin for ever; after this many polls in a row
// that find no event (none left, or the next one not due yet) the run ends
// with ScriptExhausted.
inline constexpr int ScriptIdlePollLimit = 100000;
