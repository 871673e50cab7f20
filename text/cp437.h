// Code page 437: the console's character set, and its Unicode counterparts.
#pragma once

#include <string>
#include <string_view>

namespace qm {

// The Unicode character that code page 437 shows for a code (0 to 255).
// Codes 1 to 31 and 127 are given their graphic glyphs; 0 is U+0020.
char32_t cp437_to_unicode(unsigned char code);

// The code page 437 code of a Unicode character, or -1 when it has none.
// ASCII (control characters included) maps to itself; other characters map
// only to codes 127 to 255, so that the glyphs of the control codes, typed
// or pasted, never arrive as control keys.
int unicode_to_cp437(char32_t c);

// A code page 437 text as UTF-8 (ASCII unchanged).
std::string cp437_to_utf8(std::string_view text);

// Appends the UTF-8 form of one character.
void append_utf8(std::string& out, char32_t c);

}  // namespace qm
