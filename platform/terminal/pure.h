// The terminal host's logic that needs no terminal: the code page 437 glyphs,
// the reading of a terminal's input, the key events the viewer's key table
// gets, and the drawing of a frame as the bytes that bring a terminal from
// what it shows to what CellMemory holds.
//
// Everything here is a plain function over plain structs that the caller
// owns; time is passed in, never read, so every rule about time-outs can be
// exercised with made-up instants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/host.h"

// Nanoseconds on the monotonic clock.
using Instant = std::int64_t;
inline constexpr Instant Milliseconds(std::int64_t ms) {
    return ms * 1'000'000;
}
inline constexpr Instant Microseconds(std::int64_t us) {
    return us * 1'000;
}

// ---- Code page 437 ----------------------------------------------------------

// The Unicode character that shows the byte (0x00 shows as a space, 0x01-0x1F
// and 0x7F as their graphic forms).
std::uint32_t Cp437ToUnicode(std::uint8_t byte);

// The byte 0x80-0xFF whose glyph the character is, or -1. Printable ASCII is
// itself and is not looked up here; the graphic forms of the control bytes
// are not given back, because a typed smiley is not meant as a Ctrl-A.
int UnicodeToCp437High(std::uint32_t codepoint);

// Appends the UTF-8 form of the byte's glyph; never a control code.
void AppendCp437Glyph(std::string& out, std::uint8_t byte);

// ---- Reading the terminal's input -------------------------------------------

// Keys without a character of their own, numbered as the kitty keyboard
// protocol numbers them, so that one number names a key in every form it can
// arrive in. Keys with a character are their (unshifted) Unicode character;
// Escape 27, Enter 13, Tab 9 and Backspace 127 are characters too.
enum TermKeyName : std::uint32_t {
    KeyEscape = 27,
    KeyEnter = 13,
    KeyTab = 9,
    KeyBackspace = 127,
    KeyInsert = 57348,
    KeyDelete = 57349,
    KeyLeft = 57350,
    KeyRight = 57351,
    KeyUp = 57352,
    KeyDown = 57353,
    KeyPageUp = 57354,
    KeyPageDown = 57355,
    KeyHome = 57356,
    KeyEnd = 57357,
    KeyCapsLock = 57358,
    KeyScrollLock = 57359,
    KeyNumLock = 57360,
    KeyPrintScreen = 57361,
    KeyPause = 57362,
    KeyMenu = 57363,
    KeyF1 = 57364,  // F1..F35 follow one after the other
    KeyF12 = 57375,
    KeyKeypad0 = 57399,  // keypad 0..9 follow one after the other
    KeyKeypadDecimal = 57409,
    KeyKeypadDivide = 57410,
    KeyKeypadMultiply = 57411,
    KeyKeypadSubtract = 57412,
    KeyKeypadAdd = 57413,
    KeyKeypadEnter = 57414,
    KeyKeypadEqual = 57415,
    KeyKeypadSeparator = 57416,
    KeyKeypadLeft = 57417,
    KeyKeypadRight = 57418,
    KeyKeypadUp = 57419,
    KeyKeypadDown = 57420,
    KeyKeypadPageUp = 57421,
    KeyKeypadPageDown = 57422,
    KeyKeypadHome = 57423,
    KeyKeypadEnd = 57424,
    KeyKeypadInsert = 57425,
    KeyKeypadDelete = 57426,
    KeyKeypadBegin = 57427,
    KeyLeftShift = 57441,
    KeyLeftControl = 57442,
    KeyLeftAlt = 57443,
    KeyLeftSuper = 57444,
    KeyRightShift = 57447,
    KeyRightControl = 57448,
    KeyRightAlt = 57449,
    KeyRightSuper = 57450,
};

// Modifier bits of a key.
inline constexpr std::uint8_t ModShift = 1;
inline constexpr std::uint8_t ModAlt = 2;
inline constexpr std::uint8_t ModControl = 4;
inline constexpr std::uint8_t ModSuper = 8;

enum class KeyAction : std::uint8_t { Press = 1, Repeat = 2, Release = 3 };

enum class TermTokenKind : std::uint8_t {
    Key,
    FocusIn,
    FocusOut,
    KittyFlagsReply,        // CSI ? flags u; value = the flags
    DeviceAttributesReply,  // CSI ? ... c
    ModeReply,              // CSI ? mode ; state $ y; value = mode, state = state
};

struct TermToken {
    TermTokenKind kind = TermTokenKind::Key;
    std::uint32_t key = 0;   // TermKeyName or a character
    std::uint32_t text = 0;  // the character the key typed, when the input says (0: none)
    std::uint8_t mods = 0;   // Mod* bits
    KeyAction action = KeyAction::Press;
    int value = 0;
    int state = 0;
};

// Bytes read from the terminal and not yet made into tokens.
struct TermInput {
    std::string pending;
    Instant lastByteAt = 0;
};

// Input left unfinished for this long is taken as it stands: a lone Escape
// is told from the start of a sequence this way.
inline constexpr Instant EscapeTimeout = Milliseconds(50);

void ResetTermInput(TermInput& input);
void FeedTermInput(TermInput& input, const void* bytes, std::size_t count, Instant now);
// The next complete token. An unfinished sequence waits until `timeout` has
// passed since its last byte and then counts as what it is so far (an
// Escape, an Alt key, ...). Returns false when nothing is ready.
bool NextTermToken(TermInput& input, Instant now, Instant timeout, TermToken* token);
// When unfinished input will be taken as it stands, or -1 when nothing waits.
Instant TermInputDeadline(const TermInput& input, Instant timeout);

// ---- Keys as the PC knows them -----------------------------------------------

// Shift on a US keyboard, which stands in for the user's: each character of
// the first string is typed with Shift on the key of the character at the
// same place in the second.
inline constexpr char UsShiftedCharacters[] = "!@#$%^&*()_+{}|:\"<>?~";
inline constexpr char UsUnshiftedKeys[] = "1234567890-=[]\\;',./`";
static_assert(sizeof UsShiftedCharacters == sizeof UsUnshiftedKeys);

// The key the BIOS would report for a token: false for tokens that give none
// (releases, keys a PC has no code for, replies).
bool ConsoleKeyFor(const TermToken& token, HostKey* key);

// Whether the token is Ctrl-C, which is Ctrl-Break for the console.
bool IsBreakToken(const TermToken& token);

// The set-1 scan-code bytes of a key going down (or repeating) or up;
// 0 bytes for keys that have no scan code here.
int ScanBytesFor(std::uint32_t key, bool release, std::uint8_t bytes[4]);

// ---- Key events for the viewer's key table -----------------------------------

struct ScanEvent {
    std::uint8_t bytes[4];
    std::uint8_t count;
    bool release;
    std::uint32_t key;
};

// A key the event source believes to be down.
struct HeldTermKey {
    std::uint32_t key;
    bool down;
    Instant lastArrival;          // of its latest press or repeat
    Instant deliveredAt;          // when the latest press or repeat was handed over (-1: not yet)
    std::int64_t deliveredFrame;  // the display frame it was handed over in
    Instant hold;                 // how long it stays down after that without news
};

inline constexpr int MaxHeldTermKeys = 16;
inline constexpr int MaxQueuedScanEvents = 128;
// Beyond this many waiting events new presses are dropped, keeping room for
// the releases of keys already down.
inline constexpr int ScanEventsForPresses = 96;

// Without the kitty protocol a terminal tells only that a key went down
// (again and again while autorepeat runs); the release is made up once the key
// has been quiet for a while. With it, releases are real and the made-up ones
// only guard against a release that never comes.
struct KeyEventSource {
    bool releasesReported = false;
    HeldTermKey held[MaxHeldTermKeys] = {};
    ScanEvent queue[MaxQueuedScanEvents] = {};
    int queueStart = 0;
    int queueCount = 0;
};

// How long a legacy key stays down: after a lone press (a tap moves a few
// lines), after a repeat (bridging the autorepeat's gaps: twice the gap and
// a little, within these bounds), and the guard for a reported release that
// never arrives.
inline constexpr Instant TapHold = Milliseconds(50);
inline constexpr Instant RepeatHoldMin = Milliseconds(60);
inline constexpr Instant RepeatHoldMax = Milliseconds(150);
inline constexpr Instant ReportedReleaseGuard = Milliseconds(1500);
// A release is handed over only once the press has been seen for a frame of
// the display, or for this long where no frames are being shown, so a press
// and release that arrive together still act as a tap.
inline constexpr Instant PressSeenFor = Milliseconds(30);

void ResetKeyEvents(KeyEventSource& source, bool releasesReported);
// Takes a key token that arrived at `now`; made-up releases due by then are
// queued first, so events stay in time order.
void KeyEventsFromToken(KeyEventSource& source, const TermToken& token, Instant now);
// Queues the made-up releases that are due at `now`.
void AdvanceKeyEvents(KeyEventSource& source, Instant now);
// Every key that is down goes up (focus lost).
void ReleaseAllKeyEvents(KeyEventSource& source);
// The next event to hand over, one at a time; `now` is when it is handed
// over and `frame` the number of the display frame last shown.
bool TakeKeyEvent(KeyEventSource& source, Instant now, std::int64_t frame, ScanEvent* event);
// When the next made-up release falls due or a held-back release may go,
// or -1.
Instant KeyEventsDeadline(const KeyEventSource& source);

// ---- The emulated display's colours -------------------------------------------

// 64 DAC entries of 6-bit red, green, blue.
struct DacTable {
    std::uint8_t rgb[64][3];
};

void SetDefaultDac(DacTable& dac);
// 0xRRGGBB of text colour 0-15 through the DAC.
std::uint32_t TextColourRgb(const DacTable& dac, int colour);

// ---- Drawing frames -------------------------------------------------------------

inline constexpr std::uint32_t UnknownColour = 0xFFFFFFFF;

// A cell as the terminal shows it.
struct ShownCell {
    std::uint8_t glyph;
    bool known;
    std::uint32_t fg;
    std::uint32_t bg;
};

// What the terminal shows, and the state its cursor and pen were left in.
struct TermShadow {
    ShownCell cells[ScreenRows][ScreenColumns];
    bool clearFirst;  // the screen's content is unknown: clear it before drawing
    std::uint32_t penFg;
    std::uint32_t penBg;
    int cursorRow;  // 0: unknown
    int cursorColumn;
    int cursorShown;  // 1 shown, 0 hidden, -1 unknown
};

struct TermScroll {
    int top;
    int bottom;
    bool up;
    int lines;
};

inline constexpr int MaxTermScrolls = 32;

struct TermFrame {
    const std::uint8_t* cells;  // 4000 bytes as CellMemory
    const DacTable* dac;
    bool blinking;     // bit 7 blinks (else: bright backgrounds)
    bool blinkHidden;  // the blink's off half: blinking cells show no foreground
    const TermScroll* scrolls;
    int scrollCount;
    bool cursorVisible;
    int cursorColumn;  // 1-based
    int cursorRow;
    bool synchronized;  // the terminal understands synchronized output
    int terminalColumns;
};

void InvalidateTermShadow(TermShadow& shadow);
// Appends what brings the terminal from `shadow` to `frame` (nothing when it
// shows the frame already) and updates `shadow`.
void RenderTermFrame(TermShadow& shadow, const TermFrame& frame, std::string& out);
// Whether cells that blink are on screen, so that the blink needs a timer.
bool FrameHasVisibleBlink(const std::uint8_t* cells, bool blinking);
// Appends the notice shown while the terminal is too small; leaves the shadow
// unknown, so the next frame is drawn whole.
void RenderSizeNotice(TermShadow& shadow, int columns, int rows, std::string& out);
