// The frames the browser tests expect, made natively: the magazine runs
// through the scripted host on the same keys the test gives the page, and
// its screen is drawn by the same pixel screen the web edition uses.
//
//   tvwebframe frame CONTAINER OUT KEY...
//       runs the magazine in a fresh directory holding CONTAINER as tvn.dat
//       until it waits for a key the script does not have, then writes the
//       screen as 720x400 RGBA: OUT.on.rgba (blink in its on half) and
//       OUT.off.rgba (off half). KEY is a console key (enter, esc, up, down,
//       left, right, pgup, pgdn, home, end, a character c:X, or a tap on a
//       cell point:COLUMN,ROW, or a file handed over as the page hands one,
//       file:PATH, PATH absolute) or, once a
//       picture is open, a key event: tap:NAME (press and release), press:NAME,
//       release:NAME with NAME one of up, down, pgup, pgdn, home, end, f3, f4,
//       esc, enter.
//   tvwebframe tall-container OUT
//       writes the benchmarks' issue with a 1500-row contributors' picture
//       after about 2 MB of other sections.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/vga/screen.h"
#include "services/console.h"
#include "shell/magazine.h"
#include "tests/e2e/fixture.h"
#include "tests/support/scripted_machine.h"

namespace {

struct ConsoleKey {
    std::uint8_t character, scan;
};

const std::map<std::string, ConsoleKey> ConsoleKeys = {
    {"enter", {13, 0x1C}}, {"esc", {27, 0x01}},  {"up", {0, 0x48}},   {"down", {0, 0x50}},
    {"left", {0, 0x4B}},   {"right", {0, 0x4D}}, {"pgup", {0, 0x49}}, {"pgdn", {0, 0x51}},
    {"home", {0, 0x47}},   {"end", {0, 0x4F}},
};

// Make codes of the viewer's keys; the cursor block's keys send E0h first.
struct EventKey {
    bool extended;
    std::uint8_t make;
};

const std::map<std::string, EventKey> EventKeys = {
    {"up", {true, 0x48}},     {"down", {true, 0x50}}, {"pgup", {true, 0x49}},
    {"pgdn", {true, 0x51}},   {"home", {true, 0x47}}, {"end", {true, 0x4F}},
    {"f3", {false, 0x3D}},    {"f4", {false, 0x3E}},  {"esc", {false, 0x01}},
    {"enter", {false, 0x1C}},
};

void QueueEvent(const EventKey& k, bool release) {
    const auto b = static_cast<std::uint8_t>(release ? k.make | 0x80 : k.make);
    if (k.extended) {
        ScriptQueueScanEvent({0xE0, b});
    } else {
        ScriptQueueScanEvent({b});
    }
}

bool QueueToken(const std::string& token) {
    const std::size_t colon = token.find(':');
    if (colon == std::string::npos) {
        auto it = ConsoleKeys.find(token);
        if (it == ConsoleKeys.end()) return false;
        ScriptQueueKey(it->second.character, it->second.scan);
        return true;
    }
    const std::string kind = token.substr(0, colon);
    const std::string name = token.substr(colon + 1);
    if (kind == "c" && name.size() == 1) {
        ScriptQueueText(name);
        return true;
    }
    if (kind == "file") {
        // As the page hands a file over: the reader's name for it is its own.
        ScriptQueueHandedFile(name, std::filesystem::path(name).filename().string());
        return true;
    }
    if (kind == "point") {
        int column = 0;
        int row = 0;
        char end = 0;
        if (std::sscanf(name.c_str(), "%d,%d%c", &column, &row, &end) != 2) return false;
        ScriptQueuePoint(column, row);
        return true;
    }
    auto it = EventKeys.find(name);
    if (it == EventKeys.end()) return false;
    if (kind == "tap" || kind == "press") QueueEvent(it->second, false);
    if (kind == "tap" || kind == "release") QueueEvent(it->second, true);
    return kind == "tap" || kind == "press" || kind == "release";
}

bool WriteFrame(const std::string& path, const VgaScreen& screen) {
    std::vector<std::uint8_t> rgba(VgaFrameBytes);
    RenderVgaFrame(screen, rgba.data());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(rgba.data()),
              static_cast<std::streamsize>(rgba.size()));
    return static_cast<bool>(out);
}

int Frame(const std::string& container, const std::string& out, int count, char** tokens) {
    const std::filesystem::path source = std::filesystem::absolute(container);
    const std::filesystem::path target = std::filesystem::absolute(out);
    char pattern[] = "/tmp/tvwebframe-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path dir = pattern;
    std::filesystem::copy_file(source, dir / "tvn.dat");
    std::filesystem::current_path(dir);

    ScriptReset();
    for (int i = 0; i < count; ++i) {
        if (!QueueToken(tokens[i])) {
            std::fprintf(stderr, "tvwebframe: unknown key '%s'\n", tokens[i]);
            return 2;
        }
    }
    const int code = ScriptRun(RunMagazine);
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    if (code != ScriptExhausted) {
        std::fprintf(stderr, "tvwebframe: the magazine ended (code %d) before the keys did\n",
                     code);
        return 1;
    }
    if (ScriptKeysWaiting() != 0 || ScriptScanEventsWaiting() != 0) {
        std::fprintf(stderr, "tvwebframe: keys left over\n");
        return 1;
    }

    VgaDac dac;
    for (int i = 0; i < 64; ++i) {
        const ScriptRgb c = ScriptDac(i);
        dac[i][0] = c.red;
        dac[i][1] = c.green;
        dac[i][2] = c.blue;
    }
    VgaScreen screen;
    screen.cells = ScriptPresentedCells();
    screen.dac = dac;
    screen.blinking = ScriptBlinking();
    screen.cursorFirst = ScriptCursorFirst();
    screen.cursorLast = ScriptCursorLast();
    screen.cursorColumn = ScriptCursorColumn();
    screen.cursorRow = ScriptCursorRow();
    screen.blinkOff = false;
    if (!WriteFrame(target.string() + ".on.rgba", screen)) return 1;
    screen.blinkOff = true;
    if (!WriteFrame(target.string() + ".off.rgba", screen)) return 1;
    return 0;
}

constexpr std::size_t TwoMegabytes = 2 * 1024 * 1024;

int TallContainer(const std::string& out) {
    FixtureSizes sizes;
    sizes.contributorsRows = 1499;  // and the separator's row: 1500 store rows
    std::vector<FixtureSection> sections = SmallIssue(sizes);
    for (int n = 1; n <= 3; ++n)
        sections[static_cast<std::size_t>(n - 1)] = FillerSection(n, TwoMegabytes / 3);
    return WriteFileBytes(out, ContainerText(sections)) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "frame") == 0)
        return Frame(argv[2], argv[3], argc - 4, argv + 4);
    if (argc == 3 && std::strcmp(argv[1], "tall-container") == 0) return TallContainer(argv[2]);
    std::fprintf(stderr,
                 "usage: tvwebframe frame CONTAINER OUT KEY...\n"
                 "       tvwebframe tall-container OUT\n");
    return 2;
}
