// Helpers for tests that drive the program through the scripted host.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// ScriptRun for a lambda: runs body as the program and returns its exit code
// (0 when it returns, ScriptExhausted when it waits on an empty script).
int ScriptRunWith(std::function<void()> body);

// The 80 character bytes of screen row `row` (1-25) of CellMemory.
std::string ScreenRowText(int row);
// The character bytes of columns first..last (1-80) of a screen row.
std::string ScreenText(int row, int first, int last);
// One cell of CellMemory, 1-based screen position.
std::uint8_t ScreenCharacter(int column, int row);
std::uint8_t ScreenAttribute(int column, int row);

// The same for the cells as the host last presented them.
std::string PresentedRowText(int row);

// Whether text is a location of the run-time error message: two four-digit
// upper-case hexadecimal numbers joined by a colon.
bool IsLocationText(std::string_view text);
// Whether text is the whole run-time error message for code, at any location.
bool IsRunErrorMessage(std::string_view text, int code);

// Files with exact bytes, relative to the current directory.
void WriteFileBytes(const std::string& path, std::string_view bytes);
std::string ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);
// Names in a directory, sorted, without "." and "..".
std::vector<std::string> DirectoryEntries(const std::string& path = ".");

// A fresh scripted host for every test.
class ScriptedTest : public ::testing::Test {
  protected:
    void SetUp() override;
};

// A fresh scripted host, run inside a fresh temporary directory that is made
// the current directory for the test and removed with all it holds afterwards.
class ScriptedFileTest : public ScriptedTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Absolute path of the temporary directory.
    const std::string& TempDir() const { return tempDir_; }

  private:
    std::string tempDir_;
    std::string previousDir_;
};

// The same directory handling without a fixture: returns the new directory.
std::string EnterTempDir(std::string* previous);
void LeaveTempDir(const std::string& dir, const std::string& previous);
