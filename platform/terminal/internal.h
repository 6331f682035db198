// The procedures the terminal host's files share among themselves, grouped
// by the file that holds them. Private to platform/terminal/.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/terminal/logic/input.h"

namespace terminal_host {

// ---- tty.cpp: the terminal's modes, taken and given back -----------------------

std::string RestoreSequence();
std::string EnterSequence();
void SetWindowTitle(const char* utf8);
void RebuildSignalTexts();
void AskStartUpQuestions();
[[noreturn]] void TerminalLost();
void FailWithoutTerminal();

// ---- signals.cpp ------------------------------------------------------------------

// Adds the signals that end the program from outside (TERM, HUP, QUIT,
// USR1 and the rest whose default action ends a process).
void AddEndingSignals(sigset_t* set);
void HoldSignals(sigset_t* previous);
void ReleaseSignals(const sigset_t* previous);
void InstallHandlers();
void RemoveHandlers();
// Ctrl-Z typed: stops the magazine as SIGTSTP does, where the shell that
// started it can bring it back.
void SuspendAsAsked();

// ---- timing.cpp: the emulated display's clock -------------------------------------

Instant Now();
Instant TickTime(std::int64_t k);
std::int64_t TickIndex(Instant t);
bool BlinkHidden(Instant t);
Instant NextBlinkChange(Instant t);
void SleepUntil(Instant t);

// ---- present.cpp: output and presenting --------------------------------------------

bool WriteAll(int fd, const char* data, std::size_t length);
void WriteTerminal(const char* data, std::size_t length);
void WriteTerminal(const std::string& s);
void RefreshSize();
void ServiceSignals();
bool TooSmall();
void PresentNow();

// ---- pump.cpp: the input pump -------------------------------------------------------

void WaitForActivity(Instant deadline);
void TakeInWaiting();
Instant WakeDeadline();
// The way out's waits: for the held key's autorepeat and the answers still
// due, or for the answers alone.
void LetHeldKeyGo();
void WaitForAnswersDue();

}  // namespace terminal_host
