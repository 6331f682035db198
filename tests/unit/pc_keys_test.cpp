// The PC keyboard the pixel hosts share: the bytes the viewer's key table
// receives, and the BIOS codes ReadKeyCode receives, for a US keyboard.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "platform/vga/keys.h"

namespace {

// Only the first count entries of the buffer belong to the event. An event that sends nothing
// becomes an empty vector.
std::vector<int> Bytes(const PcScanEvent& e) {
    return std::vector<int>(e.bytes, e.bytes + e.count);
}

TEST(PcKeys, ScanBytesOfPressAndRelease) {
    struct Case {
        PcKey key;
        std::vector<int> press, release;
    };
    // A release repeats the press with 80h added to the code and any E0h prefix kept: E0h 48h
    // becomes E0h C8h. Print Screen sends two prefixed codes and releases them in reverse order,
    // 37h before 2Ah. The cursor key and keypad 8 share code 48h and differ only in the prefix.
    const Case cases[] = {
        {0x1E, {0x1E}, {0x9E}},  // A
        {PcKeyEscape, {0x01}, {0x81}},
        {PcKeyUp, {0xE0, 0x48}, {0xE0, 0xC8}},  // the cursor block
        {0x48, {0x48}, {0xC8}},                 // keypad 8
        {PcKeyPageDown, {0xE0, 0x51}, {0xE0, 0xD1}},
        {PcKeyKeypadEnter, {0xE0, 0x1C}, {0xE0, 0x9C}},
        {PcKeyRightCtrl, {0xE0, 0x1D}, {0xE0, 0x9D}},
        {PcKeyF3, {0x3D}, {0xBD}},
        {PcKeyF12, {0x58}, {0xD8}},
        {PcKeyPrintScreen, {0xE0, 0x2A, 0xE0, 0x37}, {0xE0, 0xB7, 0xE0, 0xAA}},
    };
    for (const Case& c : cases) {
        // A new keyboard for each key keeps held keys from one case out of the next.
        PcKeyboard kb;
        ResetPcKeyboard(kb);
        PcScanEvent e{};
        ASSERT_TRUE(PcKeyPress(kb, c.key, false, &e)) << std::hex << c.key;
        EXPECT_EQ(Bytes(e), c.press) << std::hex << c.key;
        EXPECT_TRUE(PcKeyHeld(kb, c.key));
        // The third argument marks a repeat from the host. The key stays held once, so a single
        // release further down is enough to free it.
        ASSERT_TRUE(PcKeyPress(kb, c.key, true, &e));
        EXPECT_EQ(Bytes(e), c.press) << "a repeat sends the make code again";
        ASSERT_TRUE(PcKeyRelease(kb, c.key, &e));
        EXPECT_EQ(Bytes(e), c.release) << std::hex << c.key;
        EXPECT_FALSE(PcKeyHeld(kb, c.key));
        EXPECT_FALSE(PcKeyRelease(kb, c.key, &e)) << "released twice";
        // The event still held the release bytes from the call before, so a refused release must
        // also empty it.
        EXPECT_EQ(e.count, 0);
    }
}

TEST(PcKeys, PauseAndBreak) {
    PcKeyboard kb;
    ResetPcKeyboard(kb);
    PcScanEvent e{};
    // The six bytes already contain both the press and the release codes, which is why nothing is
    // left to send when the key goes up.
    ASSERT_TRUE(PcKeyPress(kb, PcKeyPause, false, &e));
    EXPECT_EQ(Bytes(e), (std::vector<int>{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}));
    // A true result with a count of 0 means the key was accepted but produced no bytes, so callers
    // must look at the count as well.
    ASSERT_TRUE(PcKeyPress(kb, PcKeyPause, true, &e));
    EXPECT_EQ(e.count, 0) << "Pause does not repeat";
    EXPECT_FALSE(PcKeyRelease(kb, PcKeyPause, &e)) << "and sends nothing going up";
    EXPECT_FALSE(PcIsBreak(kb, PcKeyPause));

    // Ctrl has to be down before Pause, because the bytes are chosen at the moment of the press.
    PcKeyPress(kb, PcKeyRightCtrl, false, &e);
    ASSERT_TRUE(PcKeyPress(kb, PcKeyPause, false, &e));
    EXPECT_EQ(Bytes(e), (std::vector<int>{0xE0, 0x46})) << "Ctrl-Pause is Break";
    EXPECT_TRUE(PcIsBreak(kb, PcKeyPause));
    // Ctrl goes up first on purpose. The release of Pause must still match the E0h 46h sent at its
    // press, so the keyboard has to remember which form it sent and cannot judge by the modifiers
    // held now.
    PcKeyRelease(kb, PcKeyRightCtrl, &e);
    ASSERT_TRUE(PcKeyRelease(kb, PcKeyPause, &e));
    EXPECT_EQ(Bytes(e), (std::vector<int>{0xE0, 0xC6})) << "Break goes up as it went down";

    struct Case {
        std::initializer_list<PcKey> held;
        PcKey key;
        bool isBreak;
    };
    const Case cases[] = {
        {{PcKeyLeftCtrl}, PcKeyC, true},
        {{PcKeyRightCtrl}, PcKeyC, true},
        {{}, PcKeyC, false},
        {{PcKeyLeftAlt}, PcKeyC, false},
        {{PcKeyLeftCtrl}, 0x2F, false},
        {{PcKeyLeftCtrl}, PcKeyPause, true},
    };
    for (const Case& c : cases) {
        PcKeyboard k;
        ResetPcKeyboard(k);
        // Only the modifiers are pressed, not c.key itself. PcIsBreak therefore answers from the
        // held Ctrl key and the key it is asked about, and either Ctrl key will do.
        for (PcKey h : c.held) PcKeyPress(k, h, false, &e);
        EXPECT_EQ(PcIsBreak(k, c.key), c.isBreak) << std::hex << c.key;
    }
}

TEST(PcKeys, FocusLossReleasesEveryHeldKeyInOrder) {
    PcKeyboard kb;
    ResetPcKeyboard(kb);
    PcScanEvent e{};
    // A braced list in a range for needs a single element type, hence the explicit PcKey around
    // some entries. The order of the presses matters, since the releases are expected in the same
    // order.
    for (PcKey k : {PcKey{PcKeyLeftShift}, PcKeyDown, PcKey{0x1E}}) PcKeyPress(kb, k, false, &e);
    PcKeyPress(kb, PcKeyDown, true, &e);  // a repeat adds nothing
    PcScanEvent released[8] = {};
    // The 8 is the room in the array, and the result is the number of events written. The repeated
    // Down key was held only once, so three presses give three releases, starting with AAh for the
    // left Shift.
    ASSERT_EQ(PcReleaseAll(kb, released, 8), 3);
    EXPECT_EQ(Bytes(released[0]), (std::vector<int>{0xAA}));
    EXPECT_EQ(Bytes(released[1]), (std::vector<int>{0xE0, 0xD0}));
    EXPECT_EQ(Bytes(released[2]), (std::vector<int>{0x9E}));
    EXPECT_FALSE(PcShiftHeld(kb));
    EXPECT_FALSE(PcKeyRelease(kb, PcKeyDown, &e)) << "the late key up finds nothing held";
    // The first call left nothing held, so a second one has nothing to release.
    EXPECT_EQ(PcReleaseAll(kb, released, 8), 0);
}

TEST(PcKeys, RepeatOfAKeyNotHeldIsItsPress) {
    PcKeyboard kb;
    ResetPcKeyboard(kb);
    PcScanEvent e{};
    // The repeat flag alone does not decide: with the key not yet held, the call registers it as
    // pressed, so a later release will find it.
    ASSERT_TRUE(PcKeyPress(kb, PcKeyDown, true, &e));
    EXPECT_TRUE(PcKeyHeld(kb, PcKeyDown));
    // In a make code the top bit of the low byte is clear, because that bit marks a release. Code
    // 0 is refused as well.
    EXPECT_FALSE(PcKeyPress(kb, 0x80, false, &e)) << "not a make code";
    EXPECT_FALSE(PcKeyPress(kb, 0x0000, false, &e));
}

TEST(PcKeys, BiosCodesOnAUsKeyboard) {
    constexpr PcKey Shift = PcKeyLeftShift, Ctrl = PcKeyLeftCtrl, Alt = PcKeyLeftAlt;
    // A case holds the modifiers, sets the locks, presses the key and compares the BIOS code. When
    // gives is false there is no code at all, and character and scan are not looked at.
    struct Case {
        std::initializer_list<PcKey> held;
        bool caps, num;
        PcKey key;
        bool gives;
        int character, scan;
    };
    // Character 0 is a valid answer, not a missing one: Ctrl-2 gives character 0 with scan 03h,
    // while Ctrl-1 gives nothing. Shift and Caps Lock cancel each other on letters, so both
    // together yield 'a'. The scan need not be the key's own code: Alt with the digit row adds
    // 76h, so 02h becomes 78h and 0Dh becomes 83h, and F3 moves from 3Dh to 56h, 60h or 6Ah with
    // Shift, Ctrl or Alt.
    const Case cases[] = {
        {{}, false, false, 0x1E, true, 'a', 0x1E},
        {{Shift}, false, false, 0x1E, true, 'A', 0x1E},
        {{PcKeyRightShift}, false, false, 0x2C, true, 'Z', 0x2C},
        {{}, true, false, 0x1E, true, 'A', 0x1E},  // Caps Lock
        {{Shift}, true, false, 0x1E, true, 'a', 0x1E},
        {{}, true, false, 0x02, true, '1', 0x02},  // Caps Lock leaves digits
        {{Ctrl}, false, false, 0x1E, true, 0x01, 0x1E},
        {{PcKeyRightCtrl}, false, false, 0x2E, true, 0x03, 0x2E},
        {{Alt}, false, false, 0x1E, true, 0x00, 0x1E},
        {{PcKeyRightAlt}, false, false, 0x10, true, 0x00, 0x10},
        {{}, false, false, 0x02, true, '1', 0x02},
        {{Shift}, false, false, 0x02, true, '!', 0x02},
        {{Shift}, false, false, 0x0D, true, '+', 0x0D},
        {{Alt}, false, false, 0x02, true, 0x00, 0x78},
        {{Alt}, false, false, 0x0D, true, 0x00, 0x83},
        {{Ctrl}, false, false, 0x03, true, 0x00, 0x03},  // Ctrl-2: NUL
        {{Ctrl}, false, false, 0x07, true, 0x1E, 0x07},
        {{Ctrl}, false, false, 0x02, false, 0, 0},  // Ctrl-1: nothing
        {{Ctrl}, false, false, 0x27, false, 0, 0},  // Ctrl-;: nothing
        {{Shift}, false, false, 0x28, true, '"', 0x28},
        {{}, false, false, 0x29, true, '`', 0x29},
        {{Shift}, false, false, 0x29, true, '~', 0x29},
        {{}, false, false, 0x2B, true, '\\', 0x2B},
        {{}, false, false, PcKeyEscape, true, 0x1B, 0x01},
        {{}, false, false, PcKeyEnter, true, 0x0D, 0x1C},
        {{Ctrl}, false, false, PcKeyEnter, true, 0x0A, 0x1C},
        {{}, false, false, PcKeyKeypadEnter, true, 0x0D, 0x1C},
        {{}, false, false, PcKeyBackspace, true, 0x08, 0x0E},
        {{}, false, false, PcKeyTab, true, 0x09, 0x0F},
        {{Shift}, false, false, PcKeyTab, true, 0x00, 0x0F},
        {{}, false, false, PcKeySpace, true, ' ', 0x39},
        {{}, false, false, PcKeyUp, true, 0x00, 0x48},
        {{}, false, true, PcKeyUp, true, 0x00, 0x48},  // the cursor block ignores Num Lock
        {{Ctrl}, false, false, PcKeyUp, true, 0x00, 0x8D},
        {{Alt}, false, false, PcKeyUp, true, 0x00, 0x98},
        {{}, false, false, 0x48, true, 0x00, 0x48},  // keypad 8 without Num Lock
        {{}, false, true, 0x48, true, '8', 0x48},
        {{Shift}, false, true, 0x48, true, 0x00, 0x48},  // Shift undoes Num Lock
        {{Shift}, false, false, 0x48, true, '8', 0x48},
        {{}, false, false, PcKeyHome, true, 0x00, 0x47},
        {{Ctrl}, false, false, PcKeyHome, true, 0x00, 0x77},
        {{}, false, false, PcKeyEnd, true, 0x00, 0x4F},
        {{}, false, false, PcKeyPageUp, true, 0x00, 0x49},
        {{}, false, false, PcKeyPageDown, true, 0x00, 0x51},
        {{Ctrl}, false, false, PcKeyPageDown, true, 0x00, 0x76},
        {{}, false, false, PcKeyDelete, true, 0x00, 0x53},
        {{}, false, false, PcKeyKeypadDivide, true, '/', 0x35},
        {{}, false, false, 0x37, true, '*', 0x37},
        {{}, false, false, 0x4A, true, '-', 0x4A},
        {{}, false, false, 0x4E, true, '+', 0x4E},
        {{}, false, false, PcKeyF1, true, 0x00, 0x3B},
        {{}, false, false, PcKeyF3, true, 0x00, 0x3D},
        {{Shift}, false, false, PcKeyF3, true, 0x00, 0x56},
        {{Ctrl}, false, false, PcKeyF3, true, 0x00, 0x60},
        {{Alt}, false, false, PcKeyF3, true, 0x00, 0x6A},
        {{}, false, false, PcKeyF4, true, 0x00, 0x3E},
        {{}, false, false, PcKeyF10, true, 0x00, 0x44},
        {{}, false, false, PcKeyF11, true, 0x00, 0x85},
        {{Alt}, false, false, PcKeyF12, true, 0x00, 0x8C},
        {{}, false, false, PcKeyLeftShift, false, 0, 0},
        {{Alt}, false, false, PcKeyLeftCtrl, false, 0, 0},
        {{}, false, false, PcKeyCapsLock, false, 0, 0},
        {{}, false, false, PcKeyLeftWindows, false, 0, 0},
        {{}, false, false, PcKeyPause, false, 0, 0},
    };
    for (const Case& c : cases) {
        PcKeyboard kb;
        ResetPcKeyboard(kb);
        // The locks are set directly, so no case has to press a lock key first to get its state.
        PcSetLocks(kb, c.caps, c.num);
        PcScanEvent e{};
        // The modifiers go down before the key, and they stay held while PcBiosKey is asked, since
        // it takes them from the keyboard state. The scan bytes in e are not used here.
        for (PcKey h : c.held) PcKeyPress(kb, h, false, &e);
        PcKeyPress(kb, c.key, false, &e);
        HostKey got{};
        const bool gives = PcBiosKey(kb, c.key, &got);
        // This stops the whole test at the first mismatch, because character and scan mean nothing
        // when the answer itself is wrong.
        ASSERT_EQ(gives, c.gives) << "key " << std::hex << c.key;
        if (!gives) continue;
        EXPECT_EQ(got.character, c.character) << "key " << std::hex << c.key;
        EXPECT_EQ(got.scan, c.scan) << "key " << std::hex << c.key;
    }
}

TEST(PcKeys, UsbUsagesNameTheirKeys) {
    struct Case {
        // A plain int, so that values outside the usage table, such as -1 and 200h, can be passed
        // and must come back as PcKeyNone.
        int usage;
        PcKey key;
    };
    // Usages and PC key codes are separate numberings that overlap: usage 04h is the letter A with
    // key code 1Eh, while usage 1Eh is the digit 1 with key code 02h. Keypad usages map to the
    // bare codes, so 60h gives 48h, whereas the cursor key's 52h gives PcKeyUp. E7h is the last
    // modifier, so E8h must already give PcKeyNone.
    const Case cases[] = {
        {0x04, 0x1E},
        {0x1D, 0x2C},
        {0x1E, 0x02},
        {0x27, 0x0B},
        {0x28, PcKeyEnter},
        {0x29, PcKeyEscape},
        {0x2C, PcKeySpace},
        {0x38, 0x35},
        {0x39, PcKeyCapsLock},
        {0x3C, PcKeyF3},
        {0x3D, PcKeyF4},
        {0x44, PcKeyF11},
        {0x45, PcKeyF12},
        {0x46, PcKeyPrintScreen},
        {0x48, PcKeyPause},
        {0x49, PcKeyInsert},
        {0x4A, PcKeyHome},
        {0x4E, PcKeyPageDown},
        {0x51, PcKeyDown},
        {0x52, PcKeyUp},
        {0x53, PcKeyNumLock},
        {0x54, PcKeyKeypadDivide},
        {0x58, PcKeyKeypadEnter},
        {0x59, 0x4F},
        {0x60, 0x48},
        {0x62, 0x52},
        {0x63, 0x53},
        {0x64, 0x56},
        {0xE0, PcKeyLeftCtrl},
        {0xE4, PcKeyRightCtrl},
        {0xE6, PcKeyRightAlt},
        {0xE7, PcKeyRightWindows},
        {0x00, PcKeyNone},
        {0x66, PcKeyNone},
        {0xE8, PcKeyNone},
        {-1, PcKeyNone},
        {0x200, PcKeyNone},
    };
    for (const Case& c : cases) EXPECT_EQ(PcKeyFromUsbUsage(c.usage), c.key) << std::hex << c.usage;
}

}  // namespace
