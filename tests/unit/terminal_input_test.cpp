// The terminal's input read into keys: the byte forms terminals send, the
// lone Escape told apart by time, and the PC keys the console gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/terminal/logic/events.h"
#include "platform/terminal/logic/input.h"
#include "platform/terminal/logic/keys.h"

namespace {

// Feeds byte strings to the terminal reader under a clock the tests set themselves, and checks the
// tokens that come out, then the console keys and scan codes made from keys. The shared helper
// drains a fresh reader twice: once soon after the bytes came, and once when the sequence time-out
// has passed, so that unfinished input comes out too. Tables of byte forms go through this helper,
// while the tests about timing and split reads call the reader directly with chosen instants. No
// reader is shared between tests, because it remembers pending bytes and how late earlier pieces
// came.
std::vector<TermToken> TokensOf(const std::string& bytes, Instant at = 0,
                                Instant readAt = Milliseconds(1)) {
    TermInput in;
    ResetTermInput(in);
    FeedTermInput(in, bytes.data(), bytes.size(), at);
    // Both passes append here, so the order of the tokens is the order of the bytes. The second
    // pass counts its time from `at`, when the bytes came, and not from readAt: a lone ESC gives
    // nothing at 1 ms and is picked up there.
    std::vector<TermToken> out;
    TermToken t;
    while (NextTermToken(in, readAt, EscapeTimeout, &t)) out.push_back(t);
    // Whatever is left unfinished is taken as it stands once the time is up.
    while (NextTermToken(in, at + SequenceTimeout, EscapeTimeout, &t)) out.push_back(t);
    return out;
}

struct TokenCase {
    // Becomes part of the test's name, so it has to be unique within its table and made of letters
    // and digits, as GoogleTest demands.
    const char* name;
    std::string bytes;
    // The key without its modifiers: "Q" is expected as 'q' and "!" as '1', both with ModShift.
    // The text a token carries is not compared in this table.
    std::uint32_t key;
    // On the wire the modifier parameter is one more than its bit mask: 5 is 1 + 4, Control, and 2
    // is 1 + 1, Shift. In 65 the remaining 64 is Caps Lock, which has to be dropped, so 0 is
    // expected.
    std::uint8_t mods;
    // Comes from the number after the colon in the modifier parameter: 1 is a press, 2 a repeat
    // and 3 a release. Forms without that number count as presses.
    KeyAction action;
};

class TokenForms : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenForms, ReadAsOneKey) {
    const TokenCase& c = GetParam();
    std::vector<TermToken> tokens = TokensOf(c.bytes);
    // An assertion that ends the test, since the lines below index the first token. It also
    // catches a form that is read as a key plus stray text.
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].kind, TermTokenKind::Key);
    EXPECT_EQ(tokens[0].key, c.key);
    EXPECT_EQ(tokens[0].mods, c.mods);
    EXPECT_EQ(tokens[0].action, c.action);
}

constexpr auto P = KeyAction::Press;
constexpr auto R = KeyAction::Repeat;
constexpr auto U = KeyAction::Release;

// The rows pair the different forms one key can arrive in: Home comes as CSI H, CSI 1~ and CSI 7~,
// and F3 as SS3 R, CSI 13~ and CSI R. A form added to the reader needs its row here, and must not
// take over bytes that another row already uses.
INSTANTIATE_TEST_SUITE_P(
    Terminal, TokenForms,
    ::testing::Values(
        TokenCase{"CsiUp", "\x1b[A", KeyUp, 0, P}, TokenCase{"CsiDown", "\x1b[B", KeyDown, 0, P},
        TokenCase{"CsiRight", "\x1b[C", KeyRight, 0, P},
        TokenCase{"CsiLeft", "\x1b[D", KeyLeft, 0, P}, TokenCase{"Ss3Up", "\x1bOA", KeyUp, 0, P},
        TokenCase{"Ss3End", "\x1bOF", KeyEnd, 0, P}, TokenCase{"CsiHome", "\x1b[H", KeyHome, 0, P},
        TokenCase{"TildeHome", "\x1b[1~", KeyHome, 0, P},
        TokenCase{"TildeHomeRxvt", "\x1b[7~", KeyHome, 0, P},
        TokenCase{"TildeEnd", "\x1b[4~", KeyEnd, 0, P},
        TokenCase{"TildeEndRxvt", "\x1b[8~", KeyEnd, 0, P},
        TokenCase{"PageUp", "\x1b[5~", KeyPageUp, 0, P},
        TokenCase{"PageDown", "\x1b[6~", KeyPageDown, 0, P},
        TokenCase{"Insert", "\x1b[2~", KeyInsert, 0, P},
        TokenCase{"Delete", "\x1b[3~", KeyDelete, 0, P}, TokenCase{"F1Ss3", "\x1bOP", KeyF1, 0, P},
        TokenCase{"F3Ss3", "\x1bOR", KeyF1 + 2, 0, P},
        TokenCase{"F4Ss3", "\x1bOS", KeyF1 + 3, 0, P},
        TokenCase{"F3Tilde", "\x1b[13~", KeyF1 + 2, 0, P},
        TokenCase{"F4Tilde", "\x1b[14~", KeyF1 + 3, 0, P},
        TokenCase{"F5", "\x1b[15~", KeyF1 + 4, 0, P}, TokenCase{"F6", "\x1b[17~", KeyF1 + 5, 0, P},
        TokenCase{"F10", "\x1b[21~", KeyF1 + 9, 0, P},
        TokenCase{"F12", "\x1b[24~", KeyF1 + 11, 0, P},
        TokenCase{"F3OlderKitty", "\x1b[R", KeyF1 + 2, 0, P},
        TokenCase{"F2LinuxConsole", "\x1b[[B", KeyF1 + 1, 0, P},
        TokenCase{"CtrlUp", "\x1b[1;5A", KeyUp, ModControl, P},
        TokenCase{"ShiftPageDown", "\x1b[6;2~", KeyPageDown, ModShift, P},
        TokenCase{"CapsLockIsNoModifier", "\x1b[1;65A", KeyUp, 0, P},
        TokenCase{"ShiftTab", "\x1b[Z", KeyTab, ModShift, P},
        TokenCase{"KittyEsc", "\x1b[27u", KeyEscape, 0, P},
        TokenCase{"KittyEscRelease", "\x1b[27;1:3u", KeyEscape, 0, U},
        TokenCase{"KittyEnterRelease", "\x1b[13;1:3u", KeyEnter, 0, U},
        TokenCase{"KittyUpRepeat", "\x1b[1;1:2A", KeyUp, 0, R},
        TokenCase{"KittyUpRelease", "\x1b[1;1:3A", KeyUp, 0, U},
        TokenCase{"KittyPageUpRelease", "\x1b[5;1:3~", KeyPageUp, 0, U},
        TokenCase{"KittyExplicitPress", "\x1b[6;1:1~", KeyPageDown, 0, P},
        TokenCase{"KittyCtrlC", "\x1b[99;5u", 'c', ModControl, P},
        TokenCase{"KittyLetterReleaseShifted", "\x1b[97;2:3u", 'a', ModShift, U},
        TokenCase{"KittyLeftShift", "\x1b[57441;2u", KeyLeftShift, ModShift, P},
        TokenCase{"KittyKeypadUp", "\x1b[57419u", KeyKeypadUp, 0, P},
        TokenCase{"KittyEndRelease", "\x1b[1;1:3F", KeyEnd, 0, U},
        TokenCase{"LetterIsItsKey", "q", 'q', 0, P},
        TokenCase{"CapitalIsShift", "Q", 'q', ModShift, P},
        TokenCase{"ShiftedDigit", "!", '1', ModShift, P},
        TokenCase{"ShiftedQuote", "\"", '\'', ModShift, P},
        TokenCase{"ShiftedBackquote", "~", '`', ModShift, P},
        TokenCase{"Enter", "\r", KeyEnter, 0, P},
        TokenCase{"LineFeedIsCtrlJ", "\n", 'j', ModControl, P},
        TokenCase{"Backspace", "\x7f", KeyBackspace, 0, P},
        TokenCase{"BackspaceAsCtrlH", "\x08", KeyBackspace, 0, P},
        TokenCase{"Tab", "\t", KeyTab, 0, P}, TokenCase{"CtrlC", "\x03", 'c', ModControl, P},
        TokenCase{"AltX", "\x1bx", 'x', ModAlt, P},
        // Alt-Shift-P begins as a status reply would; it stays the key.
        TokenCase{"AltCapitalP", "\x1bP", 'p', ModAlt | ModShift, P},
        TokenCase{"LoneEscapeAfterTimeOut", "\x1b", KeyEscape, 0, P},
        TokenCase{"XtermOtherKeys", "\x1b[27;5;13~", KeyEnter, ModControl, P},
        TokenCase{"Utf8Character", "\xc3\xa9", 0xE9, 0, P}),
    [](const ::testing::TestParamInfo<TokenCase>& info) { return std::string(info.param.name); });

TEST(TerminalInput, EscapeWaitsForTheRestOfASequence) {
    TermInput in;
    ResetTermInput(in);
    TermToken t;
    FeedTermInput(in, "\x1b", 1, 0);
    EXPECT_FALSE(NextTermToken(in, Milliseconds(20), EscapeTimeout, &t));
    // The deadline is an absolute instant, not a remaining time. It equals EscapeTimeout here only
    // because the ESC came at instant 0.
    EXPECT_EQ(TermInputDeadline(in, EscapeTimeout), EscapeTimeout);
    // The rest arrives in the next read, before the time is up: one key.
    FeedTermInput(in, "[B", 2, Milliseconds(30));
    ASSERT_TRUE(NextTermToken(in, Milliseconds(30), EscapeTimeout, &t));
    EXPECT_EQ(t.key, KeyDown);
    // Long after the time-out nothing more may come: the ESC was used up as the start of Down and
    // must not turn up again as a key of its own.
    EXPECT_FALSE(NextTermToken(in, Milliseconds(500), EscapeTimeout, &t));
    // -1 means that nothing is waiting, so there is no instant to wake up for.
    EXPECT_EQ(TermInputDeadline(in, EscapeTimeout), -1);
}

// The wait counts from the ESC's arrival at 100 ms, and its end is inclusive: at 149 ms there is
// no key yet, at 150 ms there is one.
TEST(TerminalInput, LoneEscapeComesOnlyWhenTheTimeIsUp) {
    TermInput in;
    ResetTermInput(in);
    TermToken t;
    FeedTermInput(in, "\x1b", 1, Milliseconds(100));
    EXPECT_FALSE(NextTermToken(in, Milliseconds(149), EscapeTimeout, &t));
    ASSERT_TRUE(NextTermToken(in, Milliseconds(150), EscapeTimeout, &t));
    EXPECT_EQ(t.key, KeyEscape);
    EXPECT_EQ(t.mods, 0);
}

// ESC [ never gets its final byte, so it is given up only when the helper's second pass reaches
// SequenceTimeout. Nothing is lost then: the two bytes come out as two keys, in order.
TEST(TerminalInput, UnfinishedSequenceIsEscapeAndWhatFollows) {
    std::vector<TermToken> tokens = TokensOf("\x1b[");
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].key, KeyEscape);
    EXPECT_EQ(tokens[1].key, static_cast<std::uint32_t>('['));
}

// A slow link (SSH, tmux) may hand a key's sequence over in pieces. Each
// case: pieces and when they arrive, and the keys read (the reading goes on
// until every time-out is long past).
struct SplitCase {
    const char* name;
    // Times must rise and stay within the 3000 ms that the test runs. The loop looks only at the
    // next piece and feeds it when its time equals the clock, so a piece out of order would block
    // itself and every one after it.
    std::vector<std::pair<int, std::string>> pieces;  // ms, bytes
    // Only key codes are compared, not modifiers: the Ctrl+Up of SplitInsideTheParameters is
    // listed as plain KeyUp, and a typed B as 'b'.
    std::vector<std::uint32_t> keys;
};

class SplitSequences : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitSequences, ReadAs) {
    const SplitCase& c = GetParam();
    // One reader has to last the whole case, because it learns from late pieces. In
    // LateRestIsStillTheKey the first ESC is handed out before its rest comes at 150 ms; the
    // second ESC, with the same lag, must then wait and give Up alone, without another Escape.
    TermInput in;
    ResetTermInput(in);
    std::vector<std::uint32_t> keys;
    TermToken t;
    std::size_t next = 0;
    for (int ms = 0; ms <= 3000; ++ms) {
        // Pieces due in this millisecond go in before any token is taken, so a rest that arrives
        // at the very instant a time-out ends is already there when the reader decides.
        while (next < c.pieces.size() && c.pieces[next].first == ms) {
            const std::string& b = c.pieces[next++].second;
            FeedTermInput(in, b.data(), b.size(), Milliseconds(ms));
        }
        while (NextTermToken(in, Milliseconds(ms), EscapeTimeout, &t)) keys.push_back(t.key);
    }
    EXPECT_EQ(keys, c.keys);
}

// The hard cases come after an Escape already handed out. A late "[" or "O" cannot be typed at
// once: in LateSs3Rest the "O" at 120 ms is held until "A" at 160 ms makes it Up, while in
// EscapeThenBracketText the "x" shows that both characters were text. After 700 ms the link is no
// longer given the benefit of the doubt.
INSTANTIATE_TEST_SUITE_P(
    Terminal, SplitSequences,
    ::testing::ValuesIn(std::vector<SplitCase>{
        {"RestWithinTheTimeOut", {{0, "\x1b"}, {30, "[B"}}, {KeyDown}},
        // ESC [ comes from no key alone: the rest gets longer.
        {"SplitAfterTheBracket", {{0, "\x1b["}, {300, "B"}}, {KeyDown}},
        {"SplitInsideTheParameters", {{0, "\x1b[1;"}, {200, "5A"}}, {KeyUp}},
        // The ESC was taken alone; its rest arriving soon after is still the
        // key, not text, and from then on a lone ESC waits for such a lag.
        {"LateRestIsStillTheKey",
         {{0, "\x1b"}, {150, "[B"}, {1000, "\x1b"}, {1150, "[A"}},
         {KeyEscape, KeyDown, KeyUp}},
        {"LateSs3Rest", {{0, "\x1b"}, {120, "O"}, {160, "A"}}, {KeyEscape, KeyUp}},
        // Text typed after an Escape stays text.
        {"EscapeThenBracketText", {{0, "\x1b"}, {150, "[x"}}, {KeyEscape, '[', 'x'}},
        {"EscapeThenLetters", {{0, "\x1b"}, {100, "Bq"}}, {KeyEscape, 'b', 'q'}},
        {"RestTooLate", {{0, "\x1b"}, {700, "[B"}}, {KeyEscape, '[', 'b'}},
        {"TwoEscapes", {{0, "\x1b"}, {300, "\x1b"}}, {KeyEscape, KeyEscape}},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// The result has a floor and a ceiling. A delay of 1 ms still gets the full EscapeTimeout, 60 ms
// gets 130 ms, and 900 ms is cut to LongestEscapeWait so that a lone Esc does not take ever longer
// to act.
TEST(TerminalInput, EscapeTimeOutFollowsTheLink) {
    EXPECT_EQ(EscapeTimeoutFor(Milliseconds(1)), EscapeTimeout);       // a local terminal
    EXPECT_EQ(EscapeTimeoutFor(Milliseconds(60)), Milliseconds(130));  // SSH across a country
    EXPECT_EQ(EscapeTimeoutFor(Milliseconds(900)), LongestEscapeWait);
}

TEST(TerminalInput, BurstIsReadInTimeInProportionToItsSize) {
    // Two megabytes of keys in one read: a reader that moved the rest of
    // its buffer after every key would take minutes here.
    std::string burst;
    while (burst.size() < 2'000'000) burst += "ab\x1b[Bc\r\x1b[1;1:2A";
    TermInput in;
    ResetTermInput(in);
    // Taken before the feeding loop, so the cost of adding to the buffer is measured along with
    // the cost of reading from it. A steady clock is not moved by changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    // Everything is fed before the first token is taken, so the reader holds about two million
    // bytes at once. That is the state in which a cost per key that grows with the buffer would
    // show.
    for (std::size_t at = 0; at < burst.size(); at += 4096)
        FeedTermInput(in, burst.data() + at, std::min<std::size_t>(4096, burst.size() - at), 0);
    std::size_t count = 0;
    TermToken t;
    while (NextTermToken(in, 0, EscapeTimeout, &t)) ++count;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The repeated string is 15 bytes long and holds 6 keys: a, b, Down, c, Enter and a repeat of
    // Up. The loop stops at 133,334 copies, 2,000,010 bytes, so 800,004 tokens are due. If the
    // string is changed, both numbers here must follow.
    EXPECT_EQ(count, burst.size() / 15 * 6);
    EXPECT_LT(seconds, 5.0);
}

TEST(TerminalInput, SplitSequenceAcrossReads) {
    TermInput in;
    ResetTermInput(in);
    TermToken t;
    FeedTermInput(in, "\x1b[1;", 4, 0);
    // The half sequence must be kept back, neither typed as text nor dropped.
    EXPECT_FALSE(NextTermToken(in, Milliseconds(5), EscapeTimeout, &t));
    FeedTermInput(in, "5A", 2, Milliseconds(10));
    ASSERT_TRUE(NextTermToken(in, Milliseconds(10), EscapeTimeout, &t));
    EXPECT_EQ(t.key, KeyUp);
    // The modifier stood in the second piece only, so this shows that the parameters were joined
    // across the two reads.
    EXPECT_EQ(t.mods, ModControl);
}

TEST(TerminalInput, ManySequencesInOneRead) {
    // tmux and ssh hand several keys over in one read; each counts.
    std::vector<TermToken> tokens = TokensOf("\x1b[B\x1b[B\x1b[1;1:2B\x1bOCx\x1b[27;1:3u\x1b[5~\r");
    std::vector<std::uint32_t> keys;
    for (const TermToken& t : tokens) keys.push_back(t.key);
    // The "x" directly after SS3 C checks where a sequence ends: C completes Right, and the next
    // byte is a key again.
    EXPECT_EQ(keys, (std::vector<std::uint32_t>{KeyDown, KeyDown, KeyDown, KeyRight, 'x', KeyEscape,
                                                KeyPageUp, KeyEnter}));
    ASSERT_EQ(tokens.size(), 8u);
    EXPECT_EQ(tokens[2].action, KeyAction::Repeat);
    EXPECT_EQ(tokens[5].action, KeyAction::Release);
}

struct ReplyCase {
    const char* name;
    std::string bytes;
    TermTokenKind kind;
    // What it holds depends on the kind: the flags for a kitty reply, the mode number for a mode
    // reply, and for a status reply 1 or 0. Kinds that carry no number expect 0, and so does the
    // attributes reply, whose list is not kept.
    int value;
    // Used by mode replies alone: the number after the semicolon, 2 or 0 in the rows for mode
    // 2026.
    int state;
};

class Replies : public ::testing::TestWithParam<ReplyCase> {};

// Exactly one token may come out. A reply read only in part would leave its digits and letters
// behind as key presses.
TEST_P(Replies, AreNotKeys) {
    const ReplyCase& c = GetParam();
    std::vector<TermToken> tokens = TokensOf(c.bytes);
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].kind, c.kind);
    EXPECT_EQ(tokens[0].value, c.value);
    EXPECT_EQ(tokens[0].state, c.state);
}

// A status reply's value is not simply its leading digit. StatusNearestEntry starts with 1 as
// well, but it reports palette entry 16 in place of the colour 1, 2, 3, so 0 is expected; only the
// two direct colour forms, with colons or semicolons, give 1.
INSTANTIATE_TEST_SUITE_P(
    Terminal, Replies,
    ::testing::Values(
        ReplyCase{"KittyFlags", "\x1b[?0u", TermTokenKind::KittyFlagsReply, 0, 0},
        ReplyCase{"KittyFlagsSet", "\x1b[?11u", TermTokenKind::KittyFlagsReply, 11, 0},
        ReplyCase{"Attributes", "\x1b[?64;1;2;6;22c", TermTokenKind::DeviceAttributesReply, 0, 0},
        ReplyCase{"SyncSupported", "\x1b[?2026;2$y", TermTokenKind::ModeReply, 2026, 2},
        ReplyCase{"SyncUnknown", "\x1b[?2026;0$y", TermTokenKind::ModeReply, 2026, 0},
        ReplyCase{"FocusOut", "\x1b[O", TermTokenKind::FocusOut, 0, 0},
        ReplyCase{"FocusIn", "\x1b[I", TermTokenKind::FocusIn, 0, 0},
        ReplyCase{"StatusTrueColour", "\x1bP1$r0;48:2:1:2:3m\x1b\\", TermTokenKind::StatusReply, 1,
                  0},
        ReplyCase{"StatusSemicolons", "\x1bP1$r48;2;1;2;3m\x1b\\", TermTokenKind::StatusReply, 1,
                  0},
        ReplyCase{"StatusNearestEntry", "\x1bP1$r48;5;16m\x1b\\", TermTokenKind::StatusReply, 0, 0},
        ReplyCase{"StatusRefused", "\x1bP0$r\x1b\\", TermTokenKind::StatusReply, 0, 0}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// The noise is joined from separate literals on purpose: in "\x94c" the c would be read as a
// further hex digit of the escape.
TEST(TerminalInput, NoiseIsDroppedAndReadingGoesOn) {
    // An endless parameter string, a sequence broken off by a control byte,
    // unknown finals and bytes that are no UTF-8 all vanish; the keys around
    // them survive.
    std::string noise =
        "a\x1b[" + std::string(200, '1') + "b\x1b[12\x01" + "\x1b[99z\xff\x80" + "\xe2\x94" + "c";
    std::vector<TermToken> tokens = TokensOf(noise);
    std::vector<std::uint32_t> keys;
    for (const TermToken& t : tokens) keys.push_back(t.key);
    // The first 'a' is typed. The 'b' is the final byte of the endless sequence and goes with it.
    // Byte 01h breaks off the next sequence but still counts as Ctrl+A, the second 'a'. The
    // cut-off UTF-8 character must not swallow the 'c' that follows it.
    EXPECT_EQ(keys, (std::vector<std::uint32_t>{'a', 'a', 'c'}));
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[1].mods, ModControl);  // the byte that broke the sequence off
}

// ---- PC keys --------------------------------------------------------------------

struct ConsoleCase {
    const char* name;
    std::string bytes;
    // An empty list means that the bytes must give no console key at all, as with replies,
    // releases and characters that have no CP437 form.
    std::vector<HostKey> keys;
};

class ConsoleKeys : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleKeys, AsTheBiosReportsThem) {
    const ConsoleCase& c = GetParam();
    std::vector<HostKey> got;
    for (const TermToken& t : TokensOf(c.bytes)) {
        HostKey k{};
        // Tokens that are refused are skipped, so `got` may be shorter than the token list. The
        // sizes are therefore asserted before the two lists are compared index by index.
        if (ConsoleKeyFor(t, &k)) got.push_back(k);
    }
    ASSERT_EQ(got.size(), c.keys.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].character, c.keys[i].character) << "key " << i;
        EXPECT_EQ(got[i].scan, c.keys[i].scan) << "key " << i;
    }
}

// Arrows, paging and function keys have character 0 and are told apart by scan code. Ctrl with a
// letter keeps the letter's scan code but gives a control code, so Ctrl+A is 1 with 1Eh.
// Characters with no key of their own, such as é (82h in CP437), have scan code 0. In the kitty
// rows with bad text, 55741 is a surrogate and 1114112 is one past the last code point; the text
// is ignored and key 97 still gives 'a'.
INSTANTIATE_TEST_SUITE_P(
    Terminal, ConsoleKeys,
    ::testing::Values(
        ConsoleCase{"Letters", "aZ", {{'a', 0x1E}, {'Z', 0x2C}}},
        ConsoleCase{"Digits", "19", {{'1', 0x02}, {'9', 0x0A}}},
        ConsoleCase{"Space", " ", {{' ', 0x39}}}, ConsoleCase{"Enter", "\r", {{13, 28}}},
        ConsoleCase{"Escape", "\x1b", {{27, 1}}}, ConsoleCase{"Backspace", "\x7f", {{8, 14}}},
        ConsoleCase{"Tab", "\t", {{9, 15}}},
        ConsoleCase{"Arrows", "\x1b[A\x1b[B\x1b[D\x1b[C", {{0, 72}, {0, 80}, {0, 75}, {0, 77}}},
        ConsoleCase{"ApplicationArrows", "\x1bOA\x1bOB", {{0, 72}, {0, 80}}},
        ConsoleCase{"Paging", "\x1b[5~\x1b[6~", {{0, 73}, {0, 81}}},
        ConsoleCase{"HomeEnd", "\x1b[H\x1b[F\x1b[1~\x1b[4~", {{0, 71}, {0, 79}, {0, 71}, {0, 79}}},
        ConsoleCase{"InsertDelete", "\x1b[2~\x1b[3~", {{0, 82}, {0, 83}}},
        ConsoleCase{"FunctionKeys",
                    "\x1bOP\x1bOQ\x1bOR\x1bOS\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
                    {{0, 59},
                     {0, 60},
                     {0, 61},
                     {0, 62},
                     {0, 63},
                     {0, 64},
                     {0, 65},
                     {0, 66},
                     {0, 67},
                     {0, 68}}},
        ConsoleCase{"CtrlLetter", "\x01", {{1, 0x1E}}},
        // As on the PC: Ctrl+J is code 10, not Enter, in either form.
        ConsoleCase{"CtrlJ", "\n\x1b[106;5u", {{10, 0x24}, {10, 0x24}}},
        ConsoleCase{"AltLetter", "\x1bx", {{0, 0x2D}}},
        ConsoleCase{"ShiftTab", "\x1b[Z", {{0, 0x0F}}},
        ConsoleCase{"CtrlUp", "\x1b[1;5A", {{0, 0x8D}}},
        ConsoleCase{"ShiftF1", "\x1b[1;2P", {{0, 0x54}}},
        ConsoleCase{
            "KittyFormsToo", "\x1b[27u\x1b[13u\x1b[97;2u", {{27, 1}, {13, 28}, {'A', 0x1E}}},
        // Shift with a key and no text: the character a US keyboard types.
        ConsoleCase{"KittyShiftedPunctuation",
                    "\x1b[39;2u\x1b[49;2u\x1b[96;2u\x1b[92;2u",
                    {{'"', 0x28}, {'!', 0x02}, {'~', 0x29}, {'|', 0x2B}}},
        ConsoleCase{"ShiftedPunctuation", "\"~|", {{'"', 0x28}, {'~', 0x29}, {'|', 0x2B}}},
        ConsoleCase{"KittyTextThatIsNoCharacterIsIgnored",
                    "\x1b[97;;55741u\x1b[97;;1114112u",
                    {{'a', 0x1E}, {'a', 0x1E}}},
        ConsoleCase{"ReleasesGiveNoKey", "\x1b[27;1:3u\x1b[1;1:3A", {}},
        ConsoleCase{"RepeatsAreKeys", "\x1b[1;1:2B", {{0, 80}}},
        ConsoleCase{"AccentedLetterAsCp437", "\xc3\xa9\xc3\x87", {{0x82, 0}, {0x80, 0}}},
        ConsoleCase{"BoxDrawingAsCp437", "\xe2\x95\x94", {{0xC9, 0}}},
        ConsoleCase{"NoCp437FormNoKey", "\xe2\x82\xac", {}},  // the euro sign
        ConsoleCase{"RepliesGiveNoKey", "\x1b[?62;c\x1b[?0u\x1b[?2026;2$y", {}}),
    [](const ::testing::TestParamInfo<ConsoleCase>& info) { return std::string(info.param.name); });

// A character that is no Unicode scalar value is refused in every form it
// can come in: UTF-8, the kitty form's text and xterm's CSI 27;mods;code ~.
// The first is what fuzzing found: a surrogate typed as text.
TEST(TerminalInput, NoCharacterThatIsNoScalarValueIsTyped) {
    // The values sit on the borders: 55296 and 57343 are the first and last surrogates, D800h and
    // DFFFh, and 1114112 is 110000h, one past the highest code point. The two byte strings are
    // D800h and 110000h written as UTF-8.
    const std::string forms[] = {
        "\x1b[27;5;55555;55~", "\x1b[27;1;55296~", "\x1b[27;1;57343~", "\x1b[27;2;1114112~",
        "\x1b[27;1;99999999~", "\xed\xa0\x80",     "\xf4\x90\x80\x80",
    };
    for (const std::string& bytes : forms) {
        // Names the failing form in the output, with its control bytes printed as escapes.
        SCOPED_TRACE(::testing::PrintToString(bytes));
        // The added "x" shows that the reader drops the bad form and no more, and goes on with the
        // next byte.
        std::vector<TermToken> tokens = TokensOf(bytes + "x");
        std::vector<std::uint32_t> texts;
        for (const TermToken& t : tokens)
            if (t.kind == TermTokenKind::Key) texts.push_back(t.text);
        // A refused form must give no key token whatever: even one with text 0 would add an entry
        // and fail here.
        EXPECT_EQ(texts, std::vector<std::uint32_t>{'x'});
    }
    // The largest scalar value on either side of the surrogates still is one.
    const std::pair<const char*, std::uint32_t> edges[] = {{"\x1b[27;1;55295~", 0xD7FF},
                                                           {"\x1b[27;1;57344~", 0xE000}};
    // 55295 and 57344 are the direct neighbours of the surrogate range, so a range check that is
    // off by one at either end fails here.
    for (const auto& [bytes, text] : edges) {
        std::vector<TermToken> tokens = TokensOf(bytes);
        ASSERT_EQ(tokens.size(), 1u) << bytes;
        EXPECT_EQ(tokens[0].text, text);
    }
}

TEST(TerminalInput, CtrlCIsBreakInEitherForm) {
    for (const std::string& bytes : {std::string("\x03"), std::string("\x1b[99;5u")}) {
        std::vector<TermToken> tokens = TokensOf(bytes);
        ASSERT_EQ(tokens.size(), 1u);
        EXPECT_TRUE(IsBreakToken(tokens[0]));
    }
    // Each of these misses one condition: "c" has no Control, the second is the release of Ctrl+C,
    // and 04h is Ctrl+D. If the release counted, one Ctrl+C under the kitty protocol would break
    // twice.
    for (const std::string& bytes :
         {std::string("c"), std::string("\x1b[99;5:3u"), std::string("\x04")}) {
        std::vector<TermToken> tokens = TokensOf(bytes);
        ASSERT_EQ(tokens.size(), 1u);
        EXPECT_FALSE(IsBreakToken(tokens[0])) << bytes;
    }
}

// ---- Set-1 scan codes -------------------------------------------------------------

struct ScanCase {
    std::uint32_t key;
    std::vector<std::uint8_t> make;
    // The make code with 80h added to its last byte; an E0h in front stays as it is. Down is E0 50
    // when pressed and E0 D0 when released.
    std::vector<std::uint8_t> release;
};

class ScanCodes : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanCodes, MakeAndBreak) {
    const ScanCase& c = GetParam();
    std::uint8_t b[4];
    int n = ScanBytesFor(c.key, false, b);
    // Only the first n bytes are filled in. With n = 0 the range is empty, which is how a key
    // without a scan code is matched. The comparison has to come before the next call, which
    // writes to the same buffer.
    EXPECT_EQ(std::vector<std::uint8_t>(b, b + n), c.make);
    n = ScanBytesFor(c.key, true, b);
    EXPECT_EQ(std::vector<std::uint8_t>(b, b + n), c.release);
}

// The E0h prefix alone separates some keys: Up is E0 48 and the keypad's Up is 48, and the two
// Enter keys differ in the same way. Function keys and keypad digits are numbered in a row, so
// KeyF1 + 2 is F3 and KeyKeypad0 + 2 is the keypad's 2, which shares 50h with Down.
INSTANTIATE_TEST_SUITE_P(
    Terminal, ScanCodes,
    ::testing::Values(ScanCase{KeyUp, {0xE0, 0x48}, {0xE0, 0xC8}},
                      ScanCase{KeyDown, {0xE0, 0x50}, {0xE0, 0xD0}},
                      ScanCase{KeyPageUp, {0xE0, 0x49}, {0xE0, 0xC9}},
                      ScanCase{KeyPageDown, {0xE0, 0x51}, {0xE0, 0xD1}},
                      ScanCase{KeyHome, {0xE0, 0x47}, {0xE0, 0xC7}},
                      ScanCase{KeyEnd, {0xE0, 0x4F}, {0xE0, 0xCF}},
                      ScanCase{KeyF1 + 2, {0x3D}, {0xBD}}, ScanCase{KeyF1 + 3, {0x3E}, {0xBE}},
                      ScanCase{KeyEscape, {0x01}, {0x81}}, ScanCase{KeyEnter, {0x1C}, {0x9C}},
                      ScanCase{KeyKeypadEnter, {0xE0, 0x1C}, {0xE0, 0x9C}},
                      ScanCase{KeyKeypadUp, {0x48}, {0xC8}},  // the keypad's twin of Up
                      ScanCase{KeyKeypad0 + 2, {0x50}, {0xD0}}, ScanCase{'c', {0x2E}, {0xAE}},
                      ScanCase{KeyLeftShift, {0x2A}, {0xAA}},
                      ScanCase{KeyRightControl, {0xE0, 0x1D}, {0xE0, 0x9D}},
                      ScanCase{0xE9, {}, {}}));  // no key of its own

}  // namespace
