// The window host's logic without a window: where the frame goes, which key
// goes where, and when a new frame is due.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/window/logic.h"

namespace {

TEST(WindowLayout, FrameBoxIsTheLargestFourToThreeBoxCentred) {
    struct Case {
        int w, h;
        WindowBox box;
    };
    const Case cases[] = {
        {720, 540, {0, 0, 720, 540}},   {1000, 540, {140, 0, 720, 540}},
        {600, 700, {0, 125, 600, 450}}, {1920, 1080, {240, 0, 1440, 1080}},
        {1, 1, {0, 0, 1, 1}},           {0, 100, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const WindowBox b = FitFrameBox(c.w, c.h);
        EXPECT_EQ(b.x, c.box.x) << c.w << "x" << c.h;
        EXPECT_EQ(b.y, c.box.y) << c.w << "x" << c.h;
        EXPECT_EQ(b.width, c.box.width) << c.w << "x" << c.h;
        EXPECT_EQ(b.height, c.box.height) << c.w << "x" << c.h;
    }
}

TEST(WindowLayout, FirstWindowFitsTheUsableScreenWithItsFrame) {
    struct Case {
        WindowBox usable;
        WindowBox window;  // x and y -1: the desktop places it
    };
    const Case cases[] = {
        // Room for 720x540 and the frame around it: the usual window.
        {{0, 0, 1920, 1080}, {-1, -1, 720, 540}},
        {{0, 0, 736, 588}, {-1, -1, 720, 540}},
        {{0, 0, 0, 0}, {-1, -1, 720, 540}},  // the screen is not known
        // One dot short each way: the largest 4:3 window that fits, centred
        // below the title bar's room.
        {{0, 0, 735, 588}, {8, 44, 719, 539}},
        {{0, 0, 640, 480}, {32, 44, 576, 432}},
        {{0, 0, 1024, 576}, {160, 44, 704, 528}},
        // A panel on top: the window keeps to the rest.
        {{0, 32, 800, 568}, {53, 76, 693, 520}},
        // Below the minimum: the minimum, its corner on the screen.
        {{0, 0, 100, 100}, {0, 0, 160, 120}},
    };
    for (const Case& c : cases) {
        const WindowBox b = FirstWindowBox(c.usable);
        const std::string where = std::to_string(c.usable.width) + "x" +
                                  std::to_string(c.usable.height) + "+" +
                                  std::to_string(c.usable.x) + "+" + std::to_string(c.usable.y);
        EXPECT_EQ(b.x, c.window.x) << where;
        EXPECT_EQ(b.y, c.window.y) << where;
        EXPECT_EQ(b.width, c.window.width) << where;
        EXPECT_EQ(b.height, c.window.height) << where;
    }
}

TEST(WindowLayout, DriversThatShowNothingAreRefusedUnlessAskedFor) {
    struct Case {
        const char* current;
        const char* asked;
        bool refused;
    };
    const Case cases[] = {
        {"x11", nullptr, false},          {"wayland", nullptr, false},
        {"KMSDRM", nullptr, false},       {"offscreen", nullptr, true},
        {"dummy", nullptr, true},         {"offscreen", "offscreen", false},
        {"dummy", "DUMMY", false},        {"offscreen", "x11", true},
        {"offscreen", "offscreenx", true}, {nullptr, nullptr, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VideoDriverShowsNothing(c.current, c.asked), c.refused)
            << (c.current ? c.current : "(none)") << " asked " << (c.asked ? c.asked : "(none)");

    EXPECT_EQ(VideoDriversToTry("x11,wayland,KMSDRM,offscreen,dummy", false), "x11,KMSDRM");
    EXPECT_EQ(VideoDriversToTry("x11,wayland,KMSDRM,offscreen,dummy", true), "x11,wayland,KMSDRM");
    EXPECT_EQ(VideoDriversToTry("offscreen,dummy", true), "");
    EXPECT_EQ(VideoDriversToTry("", true), "");
}

TEST(WindowLayout, ScalingShowsEveryFrameRowAndBlackAround) {
    // A frame whose pixels name their own place.
    std::vector<std::uint8_t> frame(VgaFrameBytes);
    for (int y = 0; y < VgaFrameHeight; ++y)
        for (int x = 0; x < VgaFrameWidth; ++x) {
            std::uint8_t* p = &frame[static_cast<std::size_t>(y) * VgaFrameStride + x * 4];
            p[0] = static_cast<std::uint8_t>(x & 0xFF);
            p[1] = static_cast<std::uint8_t>(y & 0xFF);
            p[2] = static_cast<std::uint8_t>(1 + (x >> 8) + ((y >> 8) << 4));
            p[3] = 255;
        }
    for (auto [w, h] : {std::pair{720, 540}, std::pair{1000, 540}, std::pair{333, 500}}) {
        const WindowBox box = FitFrameBox(w, h);
        const int pitch = w + 7;
        std::vector<std::uint32_t> window(static_cast<std::size_t>(pitch) * h, 0xDEADBEEF);
        ScaleFrameIntoWindow(frame.data(), box, w, h, window.data(), pitch);
        std::vector<bool> rowSeen(VgaFrameHeight), columnSeen(VgaFrameWidth);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint32_t got = window[static_cast<std::size_t>(y) * pitch + x];
                const bool inside =
                    x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
                if (!inside) {
                    ASSERT_EQ(got, 0u) << x << "," << y << " in " << w << "x" << h;
                    continue;
                }
                const int fx = FrameColumnAt(x - box.x, box);
                const int fy = FrameRowAt(y - box.y, box);
                const std::uint32_t want = (std::uint32_t(fx & 0xFF) << 16) |
                                           (std::uint32_t(fy & 0xFF) << 8) |
                                           std::uint32_t(1 + (fx >> 8) + ((fy >> 8) << 4));
                ASSERT_EQ(got, want) << x << "," << y << " in " << w << "x" << h;
                rowSeen[fy] = true;
                columnSeen[fx] = true;
            }
        if (box.height >= VgaFrameHeight) {
            for (int y = 0; y < VgaFrameHeight; ++y) EXPECT_TRUE(rowSeen[y]) << "row " << y;
        }
        if (box.width >= VgaFrameWidth) {
            for (int x = 0; x < VgaFrameWidth; ++x) EXPECT_TRUE(columnSeen[x]) << "column " << x;
        }
        // The padding beyond each row is not the window's.
        EXPECT_EQ(window[static_cast<std::size_t>(pitch) - 1], 0xDEADBEEF);
    }
}

std::vector<int> Bytes(const PcScanEvent& e) {
    return std::vector<int>(e.bytes, e.bytes + e.count);
}

TEST(WindowKeysTest, ConsoleKeysBreakAndFullScreen) {
    WindowKeys k;
    ResetWindowKeys(k);
    HostKey key{};
    EXPECT_EQ(WindowKeyDown(k, PcKeyDown, false, false, false), WindowKeyAction::None);
    ASSERT_TRUE(TakeWindowConsoleKey(k, &key));
    EXPECT_EQ(key.character, 0);
    EXPECT_EQ(key.scan, 0x48 + 8);
    EXPECT_FALSE(key.repeat);
    WindowKeyDown(k, PcKeyDown, true, false, false);
    ASSERT_TRUE(TakeWindowConsoleKey(k, &key));
    EXPECT_TRUE(key.repeat) << "the system's autorepeat is marked";
    WindowKeyUp(k, PcKeyDown);
    EXPECT_FALSE(TakeWindowConsoleKey(k, &key)) << "releases give no console key";

    // Full screen: F11, and Alt with either Enter; neither reaches the program.
    EXPECT_EQ(WindowKeyDown(k, PcKeyF11, false, false, false), WindowKeyAction::ToggleFullScreen);
    EXPECT_EQ(WindowKeyDown(k, PcKeyF11, true, false, false), WindowKeyAction::None);
    WindowKeyUp(k, PcKeyF11);
    WindowKeyDown(k, PcKeyLeftAlt, false, false, false);
    EXPECT_EQ(WindowKeyDown(k, PcKeyEnter, false, false, false), WindowKeyAction::ToggleFullScreen);
    EXPECT_EQ(WindowKeyDown(k, PcKeyKeypadEnter, false, false, false),
              WindowKeyAction::ToggleFullScreen);
    WindowKeyUp(k, PcKeyLeftAlt);
    EXPECT_FALSE(TakeWindowConsoleKey(k, &key));
    EXPECT_EQ(WindowKeyDown(k, PcKeyEnter, false, false, false), WindowKeyAction::None);
    ASSERT_TRUE(TakeWindowConsoleKey(k, &key));
    EXPECT_EQ(key.character, 0x0D);

    // Ctrl-C is Ctrl-Break and no key.
    WindowKeyDown(k, PcKeyRightCtrl, false, false, false);
    WindowKeyDown(k, PcKeyC, false, false, false);
    EXPECT_TRUE(k.breakPending);
    EXPECT_FALSE(TakeWindowConsoleKey(k, &key));
    // Caps Lock as the system has it.
    WindowKeyUp(k, PcKeyRightCtrl);
    WindowKeyDown(k, 0x1E, false, true, false);
    ASSERT_TRUE(TakeWindowConsoleKey(k, &key));
    EXPECT_EQ(key.character, 'A');
}

TEST(WindowKeysTest, InstalledEventsTakeEveryKeyAndFocusLossReleasesThem) {
    WindowKeys k;
    ResetWindowKeys(k);
    WindowKeyDown(k, PcKeyEnter, false, false, false);  // the Enter that opens the viewer
    HostKey enter{};
    ASSERT_TRUE(TakeWindowConsoleKey(k, &enter));
    SetWindowKeyEvents(k, true);
    WindowKeyUp(k, PcKeyEnter);
    WindowKeyDown(k, PcKeyDown, false, false, false);
    WindowKeyDown(k, PcKeyDown, true, false, false);
    WindowKeyDown(k, PcKeyLeftCtrl, false, false, false);
    WindowKeyDown(k, PcKeyC, false, false, false);
    EXPECT_FALSE(k.breakPending) << "Ctrl-C is only keys while the viewer runs";
    WindowFocusLost(k);
    const std::vector<std::vector<int>> want = {
        {0x9C}, {0xE0, 0x50}, {0xE0, 0x50}, {0x1D}, {0x2E}, {0xE0, 0xD0}, {0x9D}, {0xAE},
    };
    for (const auto& bytes : want) {
        PcScanEvent e{};
        ASSERT_TRUE(TakeWindowScanEvent(k, &e));
        EXPECT_EQ(Bytes(e), bytes);
    }
    PcScanEvent e{};
    EXPECT_FALSE(TakeWindowScanEvent(k, &e));
    HostKey key{};
    EXPECT_FALSE(TakeWindowConsoleKey(k, &key));
    WindowKeyUp(k, PcKeyDown);
    EXPECT_FALSE(TakeWindowScanEvent(k, &e)) << "the late key up was already given";

    // A flood of presses leaves room for the releases.
    for (int i = 0; i < 200; ++i) WindowKeyDown(k, PcKeyDown, true, false, false);
    WindowKeyUp(k, PcKeyDown);
    int events = 0;
    PcScanEvent lastEvent{};
    while (TakeWindowScanEvent(k, &e)) {
        ++events;
        lastEvent = e;
    }
    EXPECT_EQ(events, WindowScanQueueForPresses + 1);
    EXPECT_EQ(Bytes(lastEvent), (std::vector<int>{0xE0, 0xD0}));

    WindowKeyDown(k, PcKeyUp, false, false, false);
    SetWindowKeyEvents(k, false);
    EXPECT_FALSE(TakeWindowScanEvent(k, &e)) << "the viewer's events end with it";
}

TEST(WindowKeysTest, KeysDownBeforeTheTableListensRepeatOnlyWhereTheyActWhileHeld) {
    struct Case {
        PcKey key;
        bool repeatsReach;
    };
    const Case cases[] = {
        {PcKeyEnter, false}, {PcKeyEscape, false}, {PcKeyF4, false},
        {PcKeyDown, true},   {0x48, true},         {PcKeyPageDown, true},
    };
    for (const Case& c : cases) {
        WindowKeys k;
        ResetWindowKeys(k);
        WindowKeyDown(k, c.key, false, false, false);
        SetWindowKeyEvents(k, true);
        WindowKeyDown(k, c.key, true, false, false);
        WindowKeyDown(k, c.key, true, false, false);
        PcScanEvent e{};
        int presses = 0;
        while (TakeWindowScanEvent(k, &e)) ++presses;
        EXPECT_EQ(presses, c.repeatsReach ? 2 : 0) << std::hex << c.key;
        // Up and down again, it is a key like any other.
        WindowKeyUp(k, c.key);
        ASSERT_TRUE(TakeWindowScanEvent(k, &e)) << "its release is passed on";
        EXPECT_EQ(e.bytes[e.count - 1] & 0x80, 0x80);
        WindowKeyDown(k, c.key, false, false, false);
        WindowKeyDown(k, c.key, true, false, false);
        presses = 0;
        while (TakeWindowScanEvent(k, &e)) ++presses;
        EXPECT_EQ(presses, 2) << std::hex << c.key;
    }
}

TEST(WindowPresent, OnlyAChangeOrTheBlinkOfSomethingThatBlinksNeedsAFrame) {
    std::uint8_t cells[4000];
    for (int i = 0; i < 2000; ++i) {
        cells[i * 2] = 'x';
        cells[i * 2 + 1] = 0x07;
    }
    VgaDac dac;
    SetPowerOnDac(dac);
    VgaScreen s;
    s.cells = cells;
    s.dac = dac;
    ShownFrame shown{};
    EXPECT_TRUE(FrameDiffers(shown, s)) << "nothing shown yet";
    RecordShownFrame(shown, s);
    EXPECT_FALSE(FrameDiffers(shown, s));
    s.blinkOff = true;
    EXPECT_FALSE(FrameDiffers(shown, s)) << "nothing blinks";
    cells[100] = 'y';
    EXPECT_TRUE(FrameDiffers(shown, s));
    RecordShownFrame(shown, s);
    cells[101] = 0x87;
    RecordShownFrame(shown, s);
    s.blinkOff = false;
    EXPECT_TRUE(FrameDiffers(shown, s)) << "a blinking cell changes with the half";
    RecordShownFrame(shown, s);
    dac[20][0] = 1;
    EXPECT_TRUE(FrameDiffers(shown, s));
    RecordShownFrame(shown, s);
    s.blinking = false;
    EXPECT_TRUE(FrameDiffers(shown, s));
    RecordShownFrame(shown, s);
    s.cursorFirst = 6;
    s.cursorLast = 7;
    EXPECT_TRUE(FrameDiffers(shown, s));
}

TEST(WindowPresent, FramesOfTheEmulatedDisplay) {
    EXPECT_EQ(WindowFrameAt(0), 0);
    EXPECT_EQ(WindowFrameAt(-5), 0);
    EXPECT_EQ(WindowFrameStart(1) / 1000, 14268);  // 14.268 ms
    for (std::int64_t k : {1, 2, 70, 1000, 123456}) {
        EXPECT_EQ(WindowFrameAt(WindowFrameStart(k)), k);
        EXPECT_EQ(WindowFrameAt(WindowFrameStart(k) - 1), k - 1);
    }
    EXPECT_EQ(WindowFrameAt(1'000'000'000), 70);
}

}  // namespace
