// tvnshots OUTDIR: the README's screenshots, from the pixel screen. Runs the
// magazine on the scripted host in the current directory (which must hold
// tvn.dat) with the keys a reader would press, and draws each screen the
// reader would see as the window edition shows it (720x400, before the
// window's 4:3 scaling).
#include <cstdio>
#include <string>
#include <vector>

#include "platform/vga/screen.h"
#include "services/console.h"
#include "shell/magazine.h"
#include "tests/support/scripted_machine.h"
#include "tools/pixels/png.h"

namespace {

constexpr std::uint8_t Down = 0x50;
constexpr std::uint8_t F4 = 0x3E;

struct Shot {
    const char* name;
    void (*keys)();
};

void TapScan(std::uint8_t make) {
    ScriptQueueScanEvent({make});
    ScriptQueueScanEvent({static_cast<std::uint8_t>(make | 0x80)});
}

void Menu() {
    ScriptQueueExtended(Down);
    ScriptQueueExtended(Down);
}
void Reader() {
    ScriptQueueExtended(Down);
    ScriptQueueExtended(Down);
    ScriptQueueText("\r");
    for (int i = 0; i < 6; ++i) ScriptQueueExtended(Down);
}
void Picture() {
    ScriptQueueExtended(Down);
    ScriptQueueText("\r");
    ScriptQueueScanEvent({0x9C});  // the Enter that opened it comes up
}
void PictureGrey() {
    Picture();
    TapScan(F4);
}
void PicturePlain() {
    Picture();
    TapScan(F4);
    TapScan(F4);
}

const Shot Shots[] = {
    {"menu", Menu},
    {"reader", Reader},
    {"picture-colour", Picture},
    {"picture-grey", PictureGrey},
    {"picture-plain", PicturePlain},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tvnshots OUTDIR (run where tvn.dat is)\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::vector<std::uint8_t> frame(VgaFrameBytes);
    for (const Shot& shot : Shots) {
        ScriptReset();
        shot.keys();
        const int code = ScriptRun(RunMagazine);
        if (code != ScriptExhausted) {
            std::fprintf(stderr, "%s: the magazine ended (code %d) before the screen\n", shot.name,
                         code);
            return 1;
        }
        VgaDac dac;
        for (int i = 0; i < 64; ++i) {
            const ScriptRgb c = ScriptDac(i);
            dac[i][0] = c.red;
            dac[i][1] = c.green;
            dac[i][2] = c.blue;
        }
        VgaScreen s;
        s.cells = ScriptPresentedCells();
        s.dac = dac;
        s.blinking = ScriptBlinking();
        s.cursorFirst = ScriptCursorFirst();
        s.cursorLast = ScriptCursorLast();
        s.cursorColumn = ScriptCursorColumn();
        s.cursorRow = ScriptCursorRow();
        RenderVgaFrame(s, frame.data());
        const std::string path = folder + "/" + shot.name + ".png";
        std::string error;
        if (!WritePngFile(path, VgaFrameWidth, VgaFrameHeight, frame.data(), &error)) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
