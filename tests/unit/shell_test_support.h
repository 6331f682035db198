// Fixtures and container builders shared by the shell's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ansi/state.h"
#include "keyboard/keystate.h"
#include "platform/scripted/scripted.h"
#include "services/console.h"
#include "shell/backdrops.h"
#include "shell/state.h"
#include "tests/support/scripted_screen.h"

using SectionLines = std::vector<std::string>;

// The bytes of a container file: each section's lines and then its separator
// line, every line ended by CR LF; `tail` follows the last separator as it is.
inline std::string ContainerBytes(const std::vector<SectionLines>& sections,
                                  std::string_view tail = "") {
    std::string bytes;
    for (const SectionLines& section : sections) {
        for (const std::string& line : section) bytes += line + "\r\n";
        bytes += "\xF8\r\n";
    }
    bytes += tail;
    return bytes;
}

// count lines "<prefix> 1", "<prefix> 2", ...
inline SectionLines NumberedLines(const std::string& prefix, int count) {
    SectionLines lines;
    for (int i = 1; i <= count; ++i) lines.push_back(prefix + " " + std::to_string(i));
    return lines;
}

// A full issue of fifteen sections, section n holding `linesEach` lines
// "s<n> 1", "s<n> 2", ...
inline std::vector<SectionLines> NumberedIssue(int linesEach = 2) {
    std::vector<SectionLines> sections;
    for (int n = 1; n <= 15; ++n)
        sections.push_back(NumberedLines("s" + std::to_string(n), linesEach));
    return sections;
}

// The bytes a picture copy leaves in "DaANSI" for a section's lines.
inline std::string CopiedBytes(const SectionLines& lines) {
    return ContainerBytes({lines});
}

// A console key as the keyboard delivers it: character code and scan code.
struct Key {
    std::uint8_t character;
    std::uint8_t scan;
};
inline constexpr Key KeyUp{0, 72};
inline constexpr Key KeyDown{0, 80};
inline constexpr Key KeyLeft{0, 75};
inline constexpr Key KeyRight{0, 77};
inline constexpr Key KeyPageUp{0, 73};
inline constexpr Key KeyPageDown{0, 81};
inline constexpr Key KeyHome{0, 71};
inline constexpr Key KeyEnter{13, 28};
inline constexpr Key KeyEsc{27, 1};
inline constexpr Key Letter(char c) {
    return Key{static_cast<std::uint8_t>(c), 0};
}

inline void QueueKeys(const std::vector<Key>& keys) {
    for (const Key& key : keys) ScriptQueueKey(key.character, key.scan);
}

inline std::vector<Key> Repeat(Key key, int times) {
    return std::vector<Key>(static_cast<std::size_t>(times), key);
}

// Scan code events that open and close the picture viewer with Esc.
inline void QueueViewerEsc() {
    ScriptQueueScanEvent({0x01});
    ScriptQueueScanEvent({0x81});
}

// A menu text on the screen: its row and its text from column 60.
struct MenuLabel {
    int row;
    std::string text;
};

// The menu backdrop with the labels over it, the one on highlightRow in
// white and the rest in light grey, and every other cell as the backdrop has
// it.
inline void ExpectMenuOnScreen(const std::vector<MenuLabel>& labels, int highlightRow) {
    std::vector<bool> labelled(80 * 25, false);
    for (const MenuLabel& label : labels) {
        EXPECT_EQ(ScreenText(label.row, 60, 59 + static_cast<int>(label.text.size())), label.text)
            << "row " << label.row;
        const std::uint8_t attribute = label.row == highlightRow ? 0x0F : 0x07;
        for (int i = 0; i < static_cast<int>(label.text.size()); ++i) {
            EXPECT_EQ(ScreenAttribute(60 + i, label.row), attribute)
                << "row " << label.row << " column " << 60 + i;
            labelled[(label.row - 1) * 80 + 59 + i] = true;
        }
    }
    int differing = 0;
    for (int cell = 0; cell < 80 * 25; ++cell) {
        if (labelled[cell]) continue;
        if (CellMemory[2 * cell] != MenuBackdropImage[2 * cell] ||
            CellMemory[2 * cell + 1] != MenuBackdropImage[2 * cell + 1])
            ++differing;
    }
    EXPECT_EQ(differing, 0) << "cells outside the labels that differ from the menu backdrop";
}

// A fresh host, shell, picture engine and key table in a temporary directory
// of the test's own.
class ShellTest : public ScriptedFileTest {
  protected:
    void SetUp() override {
        ScriptedFileTest::SetUp();
        ResetShell();
        ResetAnsiEngine();
        ResetKeyboard();
    }
};
