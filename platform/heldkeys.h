// The keys that act while held: the viewer repeats their action for as long
// as they stay down, where every other key acts once per press.
//
// One table for everyone who needs the rule: the viewer itself, and the hosts
// that make the key events (a key held since before the viewer listened
// repeats into it only if it is one of these; a terminal that never reports
// a release holds these down between its autorepeats). Keys are set-1 make
// codes, so the keypad and the separate cursor block, which share them, go
// alike. Left and Right belong to the block the others are in; the viewer
// gives them no action, so holding them does nothing either way.
#pragma once

#include <cstdint>

inline constexpr std::uint8_t ScanCodesActingWhileHeld[] = {
    0x47,  // Home
    0x48,  // Up
    0x49,  // Page Up
    0x4B,  // Left
    0x4D,  // Right
    0x4F,  // End
    0x50,  // Down
    0x51,  // Page Down
};

inline constexpr bool ScanCodeActsWhileHeld(std::uint8_t make) {
    for (std::uint8_t code : ScanCodesActingWhileHeld) {
        if (code == make) return true;
    }
    return false;
}
