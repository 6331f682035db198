// The web edition's logic: the page's keys, taps and clock, and the rows to send.
#include "platform/web/logic.h"

#include <cmath>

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
    ChangedScreenRows(shown, screen, top, bottom);
    RecordShownFrame(shown, screen);
    return true;
}
