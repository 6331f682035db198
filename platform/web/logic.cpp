// The web edition's logic: the page's keys, taps and clock, and the rows to send.
#include "platform/web/logic.h"

#include <cmath>
#include <cstring>

// Converts the page's milliseconds to whole nanoseconds and back, filters the keys, taps and paths
// the page sends before they reach the router, and picks the rows of a new frame to send. Handed
// files go through a ring: HandFileOver appends one and queues a key for it, TakeHandedFile
// removes the oldest and notes its path in taken, and ForgetTakenFile gives that path up. All
// state lives in the objects the caller passes in.
VgaInstant WebInstant(double milliseconds) {
    return static_cast<VgaInstant>(std::llround(milliseconds * 1e6));
}

double WebMilliseconds(VgaInstant instant) {
    return static_cast<double>(instant) / 1e6;
}

void WebKey(KeyRouter& keys, int key, bool down, bool repeat) {
    if (key < 0 || key > 0xFFFF) return;
    const auto k = static_cast<PcKey>(key);
    if (!PcKeyValid(k)) return;
    if (down) {
        RouteKeyDown(keys, k, repeat);
    } else {
        RouteKeyUp(keys, k);
    }
}

void WebPoint(KeyRouter& keys, int column, int row) {
    if (keys.handler != nullptr) return;
    // Checked before the casts to eight bits, which would turn column 257 into 1.
    if (column < 1 || column > VgaColumns || row < 1 || row > VgaRows) return;
    HostKey point{};
    point.character = 0;
    point.scan = HostPointScan;
    point.column = static_cast<std::uint8_t>(column);
    point.row = static_cast<std::uint8_t>(row);
    QueueConsoleKey(keys, point);
}

int WebKeysWaiting(const KeyRouter& keys) {
    return keys.handler != nullptr ? ScanEventsWaiting(keys) : keys.consoleCount;
}

bool WebRowsToSend(ShownFrame& shown, const VgaScreen& screen, int* top, int* bottom) {
    if (!FrameDiffers(shown, screen)) return false;
    // Compares with the old record, so it must run before RecordShownFrame replaces that.
    ChangedScreenRows(shown, screen, top, bottom);
    RecordShownFrame(shown, screen);
    return true;
}

bool IsHandedPath(const char* path) {
    if (path == nullptr) return false;
    const std::size_t folder = sizeof WebHandedFolder - 1;
    // The match proves the path has at least these 8 characters, so path[8] can be read.
    if (std::strncmp(path, WebHandedFolder, folder) != 0 || path[folder] == '\0') return false;
    for (const char* c = path + folder; *c != '\0'; ++c) {
        if (*c == '/' || *c == '.') return false;
    }
    return true;
}

int HandFileOver(HandedFileQueue& queue, KeyRouter& keys, const char* path, const char* shownName) {
    if (!IsHandedPath(path) || shownName == nullptr || queue.count >= MaxHandedFiles) return -1;
    // The slot wraps: with start 14 and count 3, it is 17 % 16 = 1.
    queue.files[(queue.start + queue.count) % MaxHandedFiles] = HandedFile{path, shownName};
    ++queue.count;
    // In the viewer the key waits with the file. Should the ring be full,
    // the screens still look for the file before their next key.
    HostKey key{};
    key.character = 0;
    key.scan = HostFileScan;
    QueueConsoleKey(keys, key);
    return keys.handler == nullptr ? 1 : 0;
}

bool TakeHandedFile(HandedFileQueue& queue, std::string* path, std::string* shownName) {
    if (queue.count == 0) return false;
    HandedFile& next = queue.files[queue.start];
    *path = next.path;
    *shownName = next.shownName;
    queue.taken = next.path;
    // next refers to the slot itself, so it is cleared only after its strings are copied.
    next = HandedFile{};
    queue.start = (queue.start + 1) % MaxHandedFiles;
    --queue.count;
    return true;
}

std::string ForgetTakenFile(HandedFileQueue& queue) {
    std::string path;
    // The swap leaves taken empty, so a second call returns "".
    path.swap(queue.taken);
    return path;
}
