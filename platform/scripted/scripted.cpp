// The scripted host: the machine as a test sees it.
//
// Keys come from a queue filled before the run, key events on a clock that
// the program's own retrace waits drive; the end of the program (a normal
// end, a run-time error, Ctrl-Break) or a wait on an empty queue unwinds back
// to ScriptRun by an exception, so the test process lives on.
#include "platform/scripted/scripted.h"
#include "platform/dac.h"

#include <cstring>
#include <deque>
#include <vector>

#include "platform/host.h"

namespace {

// Thrown through the program back to ScriptRun. Nothing in the program
// catches exceptions, so it always arrives.
struct ScriptEnd {
    int code;
};

struct HandedFile {
    std::string path, shownName;
};

struct QueuedKey {
    bool isBreak;
    HostKey key;
    bool handsFile = false;
    HandedFile file = {};
};

struct QueuedScanEvent {
    std::vector<std::uint8_t> bytes;
    bool timed;   // false: one frame after the event before it was taken
    long frames;  // timed: frames after the event before it arrived
};

struct ScriptState {
    std::deque<QueuedKey> keys;
    std::deque<QueuedScanEvent> scanEvents;
    long frame = 0;        // the script's clock
    long lastArrival = 0;  // when the event taken last had arrived
    long lastTaken = 0;    // and when it was taken
    bool breakPending = false;
    bool open = false;
    int openCount = 0;
    int closeCount = 0;
    std::uint8_t dac[64][3] = {};
    bool blinking = true;
    int retraces = 0;
    int presents = 0;
    int idlePolls = 0;
    std::uint8_t cursorFirst = 6;
    std::uint8_t cursorLast = 7;
    int cursorColumn = 1;
    int cursorRow = 1;
    HostScanHandler scanHandler = nullptr;
    std::string standardOutput;
    std::string standardError;
    std::vector<std::string> titles;
    std::deque<HandedFile> handedFiles;  // arrived, not taken
    std::vector<std::string> handedFileLines;
    std::string userTerminal;
    std::vector<ScriptScroll> scrolls;
    std::uint8_t presented[ScreenBytes] = {};
};

ScriptState Script;

void DefaultDac() {
    SetPowerOnDac(Script.dac);
}

// The display has its default palette even before the first ScriptResetHost.
const bool DacAtDefaults = (DefaultDac(), true);

void Present() {
    ++Script.presents;
    std::memcpy(Script.presented, HostCells(), ScreenBytes);
}

[[noreturn]] void EndRun(int code) {
    throw ScriptEnd{code};
}

// A queued Ctrl-Break turns into a pending one once every key before it has
// been read, and only while no scan handler takes the keyboard.
void ReachBreak() {
    if (Script.scanHandler == nullptr && !Script.keys.empty() && Script.keys.front().isBreak) {
        Script.keys.pop_front();
        Script.breakPending = true;
    }
}

}  // namespace

// ---- The host seam --------------------------------------------------------

void HostOpen() {
    if (Script.open) return;
    Script.open = true;
    ++Script.openCount;
}

void HostClose() {
    if (!Script.open) return;
    Script.open = false;
    ++Script.closeCount;
}

void HostExit(int code) {
    HostClose();
    EndRun(code);
}

void HostWriteStandardOutput(const char* text, int length) {
    if (length > 0) Script.standardOutput.append(text, static_cast<std::size_t>(length));
}

void HostWriteStandardError(const char* text, int length) {
    if (length > 0) Script.standardError.append(text, static_cast<std::size_t>(length));
}

void HostWriteUserTerminal(const char* text, int length) {
    if (length > 0) Script.userTerminal.append(text, static_cast<std::size_t>(length));
}

void HostPresent() {
    Present();
}

void HostNoteScroll(int top, int bottom, ScrollDirection direction) {
    Script.scrolls.push_back({top, bottom, direction});
}

void HostSetTitle(const char* utf8) {
    Script.titles.emplace_back(utf8 != nullptr ? utf8 : "");
}

void HostSetCursorShape(std::uint8_t first, std::uint8_t last) {
    Script.cursorFirst = first;
    Script.cursorLast = last;
}

void HostSetCursorPosition(int column, int row) {
    Script.cursorColumn = column;
    Script.cursorRow = row;
}

bool HostReadKey(HostKey* key) {
    Present();
    ReachBreak();
    if (Script.breakPending) return false;
    if (Script.keys.empty()) EndRun(ScriptExhausted);
    *key = Script.keys.front().key;
    // Files queued one after the other come together, as a drop of several
    // does, with one key to say so.
    if (!Script.keys.front().handsFile) {
        Script.keys.pop_front();
    } else {
        while (!Script.keys.empty() && Script.keys.front().handsFile) {
            Script.handedFiles.push_back(Script.keys.front().file);
            Script.keys.pop_front();
        }
    }
    Script.idlePolls = 0;
    return true;
}

void HostDiscardKeys() {
    // Everything in the script has been typed already as far as the program
    // can tell, so all of it is waiting.
    Script.keys.clear();
}

bool HostBreakPending() {
    ReachBreak();
    return Script.breakPending;
}

void HostClearBreak() {
    Script.breakPending = false;
}

void HostInstallScanHandler(HostScanHandler handler) {
    Script.scanHandler = handler;
}

void HostRemoveScanHandler() {
    Script.scanHandler = nullptr;
}

bool HostPumpKeyEvents(bool wait) {
    if (wait) Present();
    if (Script.scanHandler == nullptr || Script.scanEvents.empty()) {
        if (wait || ++Script.idlePolls >= ScriptIdlePollLimit) EndRun(ScriptExhausted);
        return false;
    }
    const QueuedScanEvent& next = Script.scanEvents.front();
    const long arrival = next.timed ? Script.lastArrival + next.frames : Script.lastTaken + 1;
    if (arrival > Script.frame) {
        if (!wait) {
            if (++Script.idlePolls >= ScriptIdlePollLimit) EndRun(ScriptExhausted);
            return false;
        }
        Script.frame = arrival;  // asleep until it comes
    }
    Script.idlePolls = 0;
    Script.lastArrival = arrival;
    Script.lastTaken = Script.frame;
    const std::vector<std::uint8_t> event = std::move(Script.scanEvents.front().bytes);
    Script.scanEvents.pop_front();
    for (std::uint8_t byte : event) Script.scanHandler(byte);
    return true;
}

void HostReadDac(int index, std::uint8_t rgb[3]) {
    const int i = index & 63;
    for (int c = 0; c < 3; ++c) rgb[c] = Script.dac[i][c];
}

void HostWriteDac(int index, const std::uint8_t rgb[3]) {
    const int i = index & 63;
    for (int c = 0; c < 3; ++c) Script.dac[i][c] = rgb[c] & 63;
}

void HostSetBlinking(bool blinking) {
    Script.blinking = blinking;
}

void HostWaitRetrace() {
    ++Script.retraces;
    ++Script.frame;
    Present();
}

bool HostTakeHandedFile(std::string* path, std::string* shownName) {
    if (Script.handedFiles.empty()) return false;
    *path = Script.handedFiles.front().path;
    *shownName = Script.handedFiles.front().shownName;
    Script.handedFiles.pop_front();
    return true;
}

void HostHandedFileDone(const char* problem) {
    Script.handedFileLines.emplace_back(problem != nullptr ? problem : "");
}

// ---- The script -----------------------------------------------------------

void ScriptResetHost() {
    Script.titles.clear();
    Script.keys.clear();
    Script.handedFiles.clear();
    Script.handedFileLines.clear();
    Script.scanEvents.clear();
    Script.frame = 0;
    Script.lastArrival = 0;
    Script.lastTaken = 0;
    Script.breakPending = false;
    Script.open = false;
    Script.openCount = 0;
    Script.closeCount = 0;
    DefaultDac();
    Script.blinking = true;
    Script.retraces = 0;
    Script.presents = 0;
    Script.idlePolls = 0;
    Script.cursorFirst = 6;
    Script.cursorLast = 7;
    Script.cursorColumn = 1;
    Script.cursorRow = 1;
    Script.scanHandler = nullptr;
    Script.standardOutput.clear();
    Script.standardError.clear();
    Script.userTerminal.clear();
    Script.scrolls.clear();
    std::memset(Script.presented, 0, sizeof Script.presented);
}

void ScriptQueueKey(std::uint8_t character, std::uint8_t scan) {
    Script.keys.push_back({false, {character, scan}});
}

void ScriptQueueRepeat(std::uint8_t character, std::uint8_t scan) {
    Script.keys.push_back({false, {character, scan, true}});
}

void ScriptQueueText(const std::string& characters) {
    for (char c : characters) ScriptQueueKey(static_cast<std::uint8_t>(c), 0);
}

void ScriptQueueExtended(std::uint8_t scan) {
    ScriptQueueKey(0, scan);
}

void ScriptQueuePoint(int column, int row) {
    Script.keys.push_back({false,
                           {0, HostPointScan, false, static_cast<std::uint8_t>(column),
                            static_cast<std::uint8_t>(row)}});
}

void ScriptQueueHandedFile(const std::string& path, const std::string& shownName) {
    Script.keys.push_back({false, {0, HostFileScan}, true, {path, shownName}});
}

void ScriptQueueBreak() {
    Script.keys.push_back({true, {0, 0}});
}

void ScriptQueueScanEvent(std::initializer_list<std::uint8_t> bytes) {
    Script.scanEvents.push_back({bytes, false, 0});
}

void ScriptQueueScanEventAfter(int frames, std::initializer_list<std::uint8_t> bytes) {
    Script.scanEvents.push_back({bytes, true, frames < 0 ? 0 : frames});
}

int ScriptRun(void (*procedure)()) {
    Script.idlePolls = 0;
    try {
        procedure();
    } catch (const ScriptEnd& end) {
        return end.code;
    }
    return 0;
}

const std::string& ScriptStandardOutput() {
    return Script.standardOutput;
}

const std::string& ScriptStandardError() {
    return Script.standardError;
}
const std::vector<std::string>& ScriptHandedFileLines() {
    return Script.handedFileLines;
}
int ScriptHandedFilesWaiting() {
    return static_cast<int>(Script.handedFiles.size());
}
const std::vector<std::string>& ScriptTitles() {
    return Script.titles;
}
const std::string& ScriptUserTerminal() {
    return Script.userTerminal;
}
int ScriptPresentCount() {
    return Script.presents;
}
int ScriptRetraceCount() {
    return Script.retraces;
}
bool ScriptBlinking() {
    return Script.blinking;
}
bool ScriptScanHandlerInstalled() {
    return Script.scanHandler != nullptr;
}
std::uint8_t ScriptCursorFirst() {
    return Script.cursorFirst;
}
std::uint8_t ScriptCursorLast() {
    return Script.cursorLast;
}
bool ScriptHostOpen() {
    return Script.open;
}
int ScriptCursorColumn() {
    return Script.cursorColumn;
}
int ScriptCursorRow() {
    return Script.cursorRow;
}
int ScriptKeysWaiting() {
    return static_cast<int>(Script.keys.size());
}
int ScriptScanEventsWaiting() {
    return static_cast<int>(Script.scanEvents.size());
}
const std::uint8_t* ScriptPresentedCells() {
    return Script.presented;
}
const std::vector<ScriptScroll>& ScriptScrollNotes() {
    return Script.scrolls;
}

ScriptRgb ScriptDac(int index) {
    const int i = index & 63;
    return {Script.dac[i][0], Script.dac[i][1], Script.dac[i][2]};
}

int ScriptOpenCount() {
    return Script.openCount;
}
int ScriptCloseCount() {
    return Script.closeCount;
}
