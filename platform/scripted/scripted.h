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

#include "platform/host.h"

inline constexpr int ScriptExhausted = -1;

// Clears every queue and recording and puts the host back to its start
// (DAC defaults, blinking on, cursor underline, nothing installed).
void ScriptReset();

// Console keys, as ReadKeyCode will see them.
void ScriptQueueKey(std::uint8_t character, std::uint8_t scan);
void ScriptQueueText(const std::string& characters);   // plain characters
void ScriptQueueExtended(std::uint8_t scan);           // a key without character code
// Ctrl-Break becomes pending when the program next asks for a key after the
// keys queued before it have been read.
void ScriptQueueBreak();

// Key events for the installed scan handler: the bytes of one event.
void ScriptQueueScanEvent(std::initializer_list<std::uint8_t> bytes);

// Runs a procedure as the program; returns its exit code, or 0 when it simply
// returns, or ScriptExhausted.
int ScriptRun(void (*procedure)());

// What the host saw.
const std::string& ScriptStandardOutput();
const std::string& ScriptUserTerminal();
int ScriptPresentCount();
int ScriptRetraceCount();
bool ScriptBlinking();
bool ScriptScanHandlerInstalled();
std::uint8_t ScriptCursorFirst();
std::uint8_t ScriptCursorLast();
bool ScriptHostOpen();
