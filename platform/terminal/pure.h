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
    StatusReply,            // DCS ... ST; value = 1 when it reports a 24-bit colour
};

struct TermToken {
    TermTokenKind kind = TermTokenKind::Key;
    std::uint32_t key = 0;   // TermKeyName or a character
    std::uint32_t text = 0;  // the character the key typed, when the input says (0: none)
    std::uint8_t mods = 0;   // Mod* bits
    KeyAction action = KeyAction::Press;
    int value = 0;
    int state = 0;
    // The key came as plain bytes (a character, a control byte, a lone ESC,
    // ESC and a character), not as an escape sequence. With the keyboard
    // protocol's flags pushed every key typed is a sequence, so plain keys
    // are pasted text, and no release will follow them.
    bool plain = false;
};

// Bytes read from the terminal and not yet made into tokens.
struct TermInput {
    std::string pending;
    std::size_t start = 0;  // pending[0..start) has been made into tokens
    Instant lastByteAt = 0;
    // A lone ESC taken as Escape by the time-out: when it came (-1: none
    // lately), for the rest of its sequence arriving late.
    Instant escapeTakenAt = -1;
    // pending[start] is that ESC put back in front of bytes that may be its
    // rest; restoredAfter is how late they came.
    bool escapeRestored = false;
    Instant restoredAfter = 0;
    // How long this link has been seen to hold back the rest of a sequence
    // after its ESC; a lone ESC waits at least this long from then on.
    Instant learnedEscapeWait = 0;
};

// A lone ESC with nothing after it is the Escape key once this long has
// passed: locally a terminal writes a key's sequence in one go, so the rest
// never lags behind its ESC.
inline constexpr Instant EscapeTimeout = Milliseconds(50);
// ESC and then [ or O is the start of a sequence (no key sends that pair
// alone), so the rest gets this long.
inline constexpr Instant SequenceTimeout = Milliseconds(400);
// The rest of a known key's sequence arriving this soon after its ESC was
// taken as Escape is still that key, not text; and a lone ESC waits as long
// as that lag (twice it, at most this) from then on.
inline constexpr Instant LateRestWindow = Milliseconds(400);
inline constexpr Instant LongestEscapeWait = Milliseconds(400);

void ResetTermInput(TermInput& input);
void FeedTermInput(TermInput& input, const void* bytes, std::size_t count, Instant now);
// The next complete token. A lone ESC waits until `timeout` (or what the link
// has taught, if longer) has passed since the last byte, an unfinished
// sequence until SequenceTimeout has, and then counts as what it is so far
// (an Escape, an Alt key, ...). Returns false when nothing is ready. Linear
// in the input: each byte is looked at a bounded number of times.
bool NextTermToken(TermInput& input, Instant now, Instant timeout, TermToken* token);
// When unfinished input will be taken as it stands, or -1 when nothing waits.
Instant TermInputDeadline(const TermInput& input, Instant timeout);
// The lone ESC's time-out for a terminal whose answers take `answerTime`
// to come back: EscapeTimeout locally, longer over a slow link.
Instant EscapeTimeoutFor(Instant answerTime);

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

// ---- Autorepeat trains -----------------------------------------------------------

// Without release events a held key is a press, a pause of the typematic
// delay (250 ms on the Linux console, 500 ms in GNOME, 660 ms under X), then
// repeats every 25-100 ms (30, 33 and 40 ms by default). The train of the key
// pressed last is followed (the X server repeats only that one): an arrival
// of the same key within FirstRepeatWithin of its press, or within the gap
// allowed after its last repeat, is a repeat. The gap allowed is twice the
// pace seen and 100 ms, at most RepeatGapMost (and that while the pace is
// unknown, as when tmux or SSH hand several repeats over in one read): a
// terminal busy drawing, or a link, may hold repeats back that long, and
// taking a late repeat for a fresh Esc would close one screen too many.
inline constexpr Instant FirstRepeatWithin = Milliseconds(750);
inline constexpr Instant RepeatGapMost = Milliseconds(250);
// Arrivals closer than this came in one read and say nothing of the pace.
inline constexpr Instant SameRead = Milliseconds(5);

// Keys whose action goes on while they are held (moving the view or the
// highlight): for them a second tap and a first repeat do the same.
bool KeyActsWhileHeld(std::uint32_t key);

struct KeyTrain {
    bool running = false;
    std::uint32_t key = 0;
    std::uint8_t mods = 0;
    Instant lastAt = 0;
    Instant pace = 0;  // 0: unknown
    int repeats = 0;
    // For a key that acts once per press, the second arrival could be the
    // first repeat or a second tap; it waits (at most RepeatGapMost) for a
    // third to tell.
    bool doubtful = false;
    TermToken doubt{};
    Instant doubtAt = 0;
};

// A key token with what its train says of it.
struct TrainedKey {
    TermToken token;
    Instant at;
    bool repeat;    // autorepeat of a key held since an earlier press
    bool reported;  // the terminal reports this key's release
};

void ResetKeyTrain(KeyTrain& train);
// Takes a key token that arrived at `now`; `reported` when the terminal
// reports its event type (the keyboard protocol's flags are pushed and the key
// came as a sequence). Writes the keys now decided (0, 1 or 2) to `out`.
int KeyTrainFromToken(KeyTrain& train, const TermToken& token, bool reported, Instant now,
                      TrainedKey out[2]);
// Decides a doubtful arrival whose time has run out: 0 or 1 key in `out`.
int AdvanceKeyTrain(KeyTrain& train, Instant now, TrainedKey out[1]);
// When a doubtful arrival will be decided, or -1.
Instant KeyTrainDeadline(const KeyTrain& train);
// When the train of the key pressed last has surely ended if nothing more of
// it comes, or -1 when none runs.
Instant KeyTrainEndsAt(const KeyTrain& train);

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

// How long a legacy key that acts while held stays down: after a lone press
// (a tap moves a few lines), after a repeat (bridging the autorepeat's gaps:
// twice the gap and a little, within these bounds), and the guard for a
// reported release that never arrives. Every other legacy key goes up as
// soon as it went down (Esc and Enter close on the press, F3 and F4 act once)
// and the rest of its train is swallowed.
inline constexpr Instant TapHold = Milliseconds(50);
inline constexpr Instant RepeatHoldMin = Milliseconds(60);
inline constexpr Instant RepeatHoldMax = Milliseconds(150);
inline constexpr Instant ReportedReleaseGuard = Milliseconds(1500);
// A release is handed over only once the press has been seen for a frame of
// the display, or for this long where no frames are being shown, so a press
// and release that arrive together still act as a tap.
inline constexpr Instant PressSeenFor = Milliseconds(30);

void ResetKeyEvents(KeyEventSource& source, bool releasesReported);
// Takes a key as its train decided it, at key.at; made-up releases due by
// then are queued first, so events stay in time order. A repeat of a key that
// is not down went down before the source listened (the Enter that opened
// the viewer): it is no press, unless the key acts while held. When every
// slot is taken by a key down, the one down longest goes up to make room, so
// every press handed over gets its release.
void KeyEventsFromKey(KeyEventSource& source, const TrainedKey& key);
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

// How many colours the terminal can show. Every depth starts from the same
// 24-bit colour that the DAC makes of a text colour; only the last step, the
// colour the terminal is told, differs.
enum class ColourDepth : std::uint8_t {
    TrueColour,  // SGR 38;2 / 48;2
    Palette256,  // the nearest of palette entries 16-255 (SGR 38;5 / 48;5)
    Ansi16,      // the nearest of the 16 VGA colours, as SGR 30-37/90-97, 40-47/100-107
};

// The palette entry 16-255 nearest to a colour. Entries 0-15 are left out:
// each terminal (and each user) sets them differently.
int NearestPaletteEntry(std::uint32_t rgb);
// 0xRRGGBB of a palette entry 16-255 as terminals define it.
std::uint32_t PaletteEntryRgb(int entry);
// The VGA colour 0-15 (at the DAC's defaults) nearest to a colour.
int NearestVgaColour(std::uint32_t rgb);

// What a terminal is taken to do, from what it and its environment tell.
struct TermTraits {
    ColourDepth depth;
    bool bce;         // erased and scrolled-in cells take the current background
    bool titleStack;  // CSI 22;0t and CSI 23;0t save and restore the title
};

// From TERM, COLORTERM and TMUX as the environment has them (null: unset),
// read the way terminals and libraries conventionally read them.
TermTraits TraitsFromEnvironment(const char* term, const char* colorterm, const char* tmux);

// Whether the body of a DECRQSS reply ("1$r...m") reports a 24-bit colour
// set just before the question.
bool StatusReportsTrueColour(std::string_view body);

// ---- Drawing frames -------------------------------------------------------------

inline constexpr std::uint32_t UnknownColour = 0xFFFFFFFF;

// A cell as the terminal shows it. Colours are what the terminal was told at
// the shadow's depth: 0xRRGGBB, a palette entry or a VGA colour number.
struct ShownCell {
    std::uint8_t glyph;
    bool known;
    std::uint32_t fg;
    std::uint32_t bg;
};

// What the terminal shows, and the state its cursor, pen and margins were
// left in. Rows and columns of the cursor and the region count on the whole
// terminal; the cells are the 80x25 of the emulated screen, wherever it sits.
struct TermShadow {
    ShownCell cells[ScreenRows][ScreenColumns];
    bool clearFirst;  // the screen's content is unknown: clear it before drawing
    std::uint32_t penFg;
    std::uint32_t penBg;
    int cursorRow;  // 0: unknown
    int cursorColumn;
    int cursorShown;  // 1 shown, 0 hidden, -1 unknown
    // What the cells above were drawn for; a frame for anything else starts afresh.
    ColourDepth depth;
    bool bce;
    int terminalRows;  // 0: nothing drawn yet
    int terminalColumns;
    int regionTop;  // the scroll region; 0: unknown
    int regionBottom;
    bool marginsDirty[ScreenRows];  // the border beside this screen row needs painting
    bool outerDirty;                // the border rows above and below need painting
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
    int terminalRows;  // 0 counts as 25
    ColourDepth depth;
    bool bce;
};

// Where the emulated screen's top-left cell sits on a terminal of this size,
// 0-based: centred, with the odd cell of a difference below and right.
int ScreenRowOffset(int terminalRows);
int ScreenColumnOffset(int terminalColumns);

void InvalidateTermShadow(TermShadow& shadow);
// Appends what brings the terminal from `shadow` to `frame` (nothing when it
// shows the frame already) and updates `shadow`.
void RenderTermFrame(TermShadow& shadow, const TermFrame& frame, std::string& out);
// Whether cells that blink are on screen, so that the blink needs a timer.
bool FrameHasVisibleBlink(const std::uint8_t* cells, bool blinking);
// Appends the notice shown while the terminal is too small; leaves the shadow
// unknown, so the next frame is drawn whole.
void RenderSizeNotice(TermShadow& shadow, int columns, int rows, std::string& out);
