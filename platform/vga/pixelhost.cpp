// The seam procedures every pixel host shares.
#include "platform/vga/pixelhost.h"

#include "platform/host.h"

PixelHostState PixelHost;

namespace {

const bool AtPowerOn = (ResetVgaDisplay(PixelHost.display), ResetKeyRouter(PixelHost.keys), true);

// Shows the screen, then sleeps until input arrives or the screen has to
// change by itself (the blink).
void SleepForInput() {
    PixelHostPresent();
    PixelHostSleep(NextVgaBlinkChange(PixelHost.display, HostCells(), PixelHostNow()), true);
}

}  // namespace

// ---- Console keys -----------------------------------------------------------------

bool HostReadKey(HostKey* key) {
    if (!PixelHost.open) HostOpen();
    for (;;) {
        PixelHostTakeInput();
        if (PixelHost.keys.breakPending) return false;
        if (TakeConsoleKey(PixelHost.keys, key)) return true;
        SleepForInput();
    }
}

void HostDiscardKeys() {
    PixelHostTakeInput();
    DiscardConsoleKeys(PixelHost.keys);
}

void HostClearBreak() {
    PixelHost.keys.breakPending = false;
}

// ---- Key events -----------------------------------------------------------------------

void HostInstallScanHandler(HostScanHandler handler) {
    if (handler == nullptr) {
        HostRemoveScanHandler();
        return;
    }
    if (!PixelHost.open) HostOpen();
    PixelHostTakeInput();  // what was typed before belongs to the console
    RouteKeysTo(PixelHost.keys, handler);
}

void HostRemoveScanHandler() {
    if (PixelHost.keys.handler == nullptr) return;
    PixelHostTakeInput();  // keys of the viewer's time end with it
    RouteKeysTo(PixelHost.keys, nullptr);
}

bool HostPumpKeyEvents(bool wait) {
    if (!PixelHost.open || PixelHost.keys.handler == nullptr) return false;
    PixelHostTakeInput();
    while (!PumpScanEvent(PixelHost.keys, PixelHost.display.retracesShown)) {
        if (!wait || PixelHost.keys.handler == nullptr) return false;
        if (ScanEventsWaiting(PixelHost.keys) > 0) {
            // Only a release waiting for its frame: let the frame pass.
            HostWaitRetrace();
        } else {
            SleepForInput();
        }
    }
    return true;
}

// ---- Display effects -------------------------------------------------------------------

void HostSetCursorShape(std::uint8_t first, std::uint8_t last) {
    SetVgaCursorShape(PixelHost.display, first, last);
}

void HostSetCursorPosition(int column, int row) {
    SetVgaCursorPosition(PixelHost.display, column, row);
}

void HostReadDac(int index, std::uint8_t rgb[3]) {
    ReadVgaDac(PixelHost.display, index, rgb);
}

void HostWriteDac(int index, const std::uint8_t rgb[3]) {
    WriteVgaDac(PixelHost.display, index, rgb);
}

void HostSetBlinking(bool blinking) {
    SetVgaBlinking(PixelHost.display, blinking);
}

void HostWaitRetrace() {
    if (!PixelHost.open) HostOpen();
    const VgaInstant now = PixelHostNow();
    if (VgaRetraceUnderWay(PixelHost.display, HostCells(), now)) return;
    PixelHostTakeInput();
    PixelHostSleep(NextVgaRetrace(PixelHost.display, now), false);
    PixelHostPresent();
    NoteVgaRetrace(PixelHost.display, HostCells(), PixelHostNow());
}
