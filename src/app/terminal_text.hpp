#pragma once
// Text from the network made safe to show in a terminal, and its width there.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/terminal.hpp"

namespace lf {

// Every byte that is not part of valid UTF-8, every C0 and C1 control
// character, DEL, every bidirectional control (embeddings, overrides,
// isolates and marks) and the Unicode line and paragraph separators become
// U+FFFD, so nothing a device sends can move the cursor, change colours,
// end the line or reorder what follows it.
std::string terminalSafe(std::string_view text);

// Columns that terminal-safe text takes up, as current terminals count
// them: two for East Asian wide and full-width characters, none for
// combining marks, zero-width characters, the Hangul vowels and final
// consonants that join a syllable, and tags; an emoji sequence (a picture
// with its skin tone, VS16, or further pictures after zero-width joiners) is
// one picture of two columns; one column for everything else.
std::size_t displayWidth(std::string_view safeText);

// Terminal-safe text in the character set its reader shows. Under ASCII the
// program's own "·", "’" and the replacement character become "-", "'" and
// "?", and every other character beyond ASCII "?" (one column each), so
// nothing arrives as bytes the terminal would show as something else.
std::string consoleText(std::string_view safeText, charset text);

// Leading and trailing spaces removed (ASCII and the Unicode space characters).
std::string_view trimSpaces(std::string_view text);

}  // namespace lf
