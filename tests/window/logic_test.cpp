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
        {"x11", nullptr, false},           {"wayland", nullptr, false},
        {"KMSDRM", nullptr, false},        {"offscreen", nullptr, true},
        {"dummy", nullptr, true},          {"offscreen", "offscreen", false},
        {"dummy", "DUMMY", false},         {"offscreen", "x11", true},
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

// A frame whose pixels name their own place: red the column's low byte,
// green the row's, blue 1 plus their high bits.
std::vector<std::uint8_t> SelfNamingFrame() {
    std::vector<std::uint8_t> frame(VgaFrameBytes);
    for (int y = 0; y < VgaFrameHeight; ++y)
        for (int x = 0; x < VgaFrameWidth; ++x) {
            std::uint8_t* p = &frame[static_cast<std::size_t>(y) * VgaFrameStride + x * 4];
            p[0] = static_cast<std::uint8_t>(x & 0xFF);
            p[1] = static_cast<std::uint8_t>(y & 0xFF);
            p[2] = static_cast<std::uint8_t>(1 + (x >> 8) + ((y >> 8) << 4));
            p[3] = 255;
        }
    return frame;
}

constexpr std::uint32_t Named(int fx, int fy) {
    return (std::uint32_t(fx & 0xFF) << 16) | (std::uint32_t(fy & 0xFF) << 8) |
           std::uint32_t(1 + (fx >> 8) + ((fy >> 8) << 4));
}

// The frame pixel a window pixel shows, read back from its name; false for
// black.
bool NamedPlace(std::uint32_t pixel, int* fx, int* fy) {
    if (pixel == 0) return false;
    const int high = static_cast<int>(pixel & 0xFF) - 1;
    *fx = static_cast<int>((pixel >> 16) & 0xFF) | ((high & 0x0F) << 8);
    *fy = static_cast<int>((pixel >> 8) & 0xFF) | ((high >> 4) << 8);
    return true;
}

TEST(WindowLayout, ScalingShowsEveryFrameRowAndBlackAround) {
    const std::vector<std::uint8_t> frame = SelfNamingFrame();
    struct Sample {
        int x, y;
        int fx, fy;  // -1: black
    };
    struct Case {
        int w, h;
        WindowBox box;
        std::vector<Sample> samples;
    };
    // Nearest neighbour by whole numbers: box pixel b of a box n wide shows
    // frame column b * 720 / n rounded down (rows alike, by 400).
    const Case cases[] = {
        {720,
         540,
         {0, 0, 720, 540},
         {{0, 0, 0, 0}, {719, 539, 719, 399}, {100, 27, 100, 20}, {5, 26, 5, 19}}},
        {1000,
         540,
         {140, 0, 720, 540},
         {{139, 10, -1, -1}, {140, 0, 0, 0}, {859, 539, 719, 399}, {860, 0, -1, -1}}},
        {333,
         500,
         {0, 125, 333, 249},
         {{0, 124, -1, -1},
          {0, 125, 0, 0},
          {1, 125, 2, 0},
          {332, 373, 717, 398},
          {0, 374, -1, -1}}},
    };
    for (const Case& c : cases) {
        const WindowBox box = c.box;
        const int w = c.w, h = c.h;
        const int pitch = w + 7;
        std::vector<std::uint32_t> window(static_cast<std::size_t>(pitch) * h, 0xDEADBEEF);
        ScaleFrameIntoWindow(frame.data(), box, w, h, window.data(), pitch);
        auto at = [&](int x, int y) { return window[static_cast<std::size_t>(y) * pitch + x]; };
        for (const Sample& s : c.samples) {
            const std::uint32_t want = s.fx < 0 ? 0u : Named(s.fx, s.fy);
            EXPECT_EQ(at(s.x, s.y), want) << s.x << "," << s.y << " in " << w << "x" << h;
        }
        // Everywhere: black outside the box; inside, frame pixels that go
        // right and down as the window's do, and every frame row and column
        // shown where the box is at least as large as the frame.
        std::vector<bool> rowSeen(VgaFrameHeight), columnSeen(VgaFrameWidth);
        int lastFy = -1;
        for (int y = 0; y < h; ++y) {
            int lastFx = -1, rowFy = -1;
            for (int x = 0; x < w; ++x) {
                const bool inside =
                    x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
                int fx = 0, fy = 0;
                if (!inside) {
                    ASSERT_EQ(at(x, y), 0u) << x << "," << y << " in " << w << "x" << h;
                    continue;
                }
                ASSERT_TRUE(NamedPlace(at(x, y), &fx, &fy)) << x << "," << y;
                ASSERT_LT(fx, VgaFrameWidth);
                ASSERT_LT(fy, VgaFrameHeight);
                ASSERT_GE(fx, lastFx) << x << "," << y << " in " << w << "x" << h;
                if (rowFy >= 0) {
                    ASSERT_EQ(fy, rowFy) << "one frame row a window row";
                }
                lastFx = fx;
                rowFy = fy;
                rowSeen[fy] = true;
                columnSeen[fx] = true;
            }
            if (rowFy >= 0) {
                ASSERT_GE(rowFy, lastFy) << "row " << y << " in " << w << "x" << h;
                lastFy = rowFy;
            }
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

TEST(WindowKeysTest, FullScreenKeysGoNowhereElse) {
    KeyRouter k;
    ResetKeyRouter(k);
    HostKey key{};
    // Full screen: F11, and Alt with either Enter; neither reaches the program.
    EXPECT_EQ(WindowKeyDown(k, PcKeyF11, false, false, false), WindowKeyAction::ToggleFullScreen);
    EXPECT_EQ(WindowKeyDown(k, PcKeyF11, true, false, false), WindowKeyAction::None);
    RouteKeyUp(k, PcKeyF11);
    WindowKeyDown(k, PcKeyLeftAlt, false, false, false);
    EXPECT_EQ(WindowKeyDown(k, PcKeyEnter, false, false, false), WindowKeyAction::ToggleFullScreen);
    EXPECT_EQ(WindowKeyDown(k, PcKeyKeypadEnter, false, false, false),
              WindowKeyAction::ToggleFullScreen);
    RouteKeyUp(k, PcKeyLeftAlt);
    EXPECT_FALSE(TakeConsoleKey(k, &key));
    EXPECT_EQ(WindowKeyDown(k, PcKeyEnter, false, false, false), WindowKeyAction::None);
    ASSERT_TRUE(TakeConsoleKey(k, &key));
    EXPECT_EQ(key.character, 0x0D);
    // The locks come with every key, as the system has them.
    EXPECT_EQ(WindowKeyDown(k, 0x1E, false, true, false), WindowKeyAction::None);
    ASSERT_TRUE(TakeConsoleKey(k, &key));
    EXPECT_EQ(key.character, 'A');
}

}  // namespace
