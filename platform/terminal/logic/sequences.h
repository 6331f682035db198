// What each complete sequence a terminal sends means: the key (with its
// modifiers and event type) or the reply it names, in every dialect at once
// (xterm's CSI and SS3 keys, rxvt's and the Linux console's, the kitty
// protocol's CSI code ; mods : event u, the answers to the start-up
// questions). Where one sequence ends, and how long to wait for it, is the
// reader's business (input.cpp).
//
// Private to the reader; the host sees input.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/terminal/logic/input.h"

namespace reading {

// What a look at the input comes to: wait for more bytes, a token, or bytes
// that mean nothing and are dropped.
enum class Step : std::uint8_t { Wait, Token, Skip };

// A Unicode scalar value: a code point that is not a surrogate. Whatever
// form a character comes in, only these are characters.
bool IsScalarValue(long c);

// A character typed as itself: its key is the unshifted key that types it
// on a US layout, with Shift where it takes Shift.
void KeyOfCharacter(std::uint32_t c, TermToken* token);
// A byte below 0x20, or DEL, as the key that sends it.
void KeyOfControl(std::uint8_t b, TermToken* token);

// A complete CSI sequence: marker (one of < = > ? or 0), parameters,
// intermediates and the final byte. Token or Skip.
Step InterpretCsi(char marker, std::string_view params, std::string_view intermediates, char final,
                  TermToken* token);
// A complete SS3 sequence: parameters and the final byte. Token or Skip.
Step InterpretSs3(std::string_view params, char final, TermToken* token);

}  // namespace reading
