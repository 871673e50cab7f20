/*
 * Checks the mapping between code page 437 bytes and Unicode in both directions, and the UTF-8
 * text built from it. Sample glyphs pin the forward table, and the reverse lookup is then run over
 * that table's own results. The two directions differ below 32, where codes have glyphs but the
 * glyphs lead to no code.
 */
#include "text/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace qm {
namespace {

TEST(Cp437Test, Glyphs) {
  struct Case {
    int code;
    char32_t unicode;
  } cases[] = {
      {0, U' '},      {1, U'\u263A'}, {13, U'\u266A'}, {31, U'\u25BC'}, {32, U' '},
      {65, U'A'},     {126, U'~'},    {127, U'\u2302'}, {128, U'\u00C7'}, {158, U'\u20A7'},
      {179, U'\u2502'}, {201, U'\u2554'}, {219, U'\u2588'}, {225, U'\u00DF'}, {227, U'\u03C0'},
      {250, U'\u00B7'}, {254, U'\u25A0'}, {255, U'\u00A0'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(cp437_to_unicode(static_cast<unsigned char>(c.code)), c.unicode);
  }
}

TEST(Cp437Test, EveryTextCodeRoundTrips) {
  // The range starts at 32 because code 0 also shows as a space, and a space goes back to 32, not
  // to 0.
  for (int code = 32; code < 256; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(static_cast<unsigned char>(code))), code);
  }
}

// A pasted arrow or note would otherwise arrive as Escape or Enter.
TEST(Cp437Test, ControlCodeGlyphsAreNoKeys) {
  for (int code = 1; code < 32; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(static_cast<unsigned char>(code))), -1);
  }
}

TEST(Cp437Test, ReverseLookup) {
  EXPECT_EQ(unicode_to_cp437(U' '), 32);
  EXPECT_EQ(unicode_to_cp437(U'\r'), 13);    // Enter passes through as a key
  EXPECT_EQ(unicode_to_cp437(U'\x1B'), 27);  // and so does Escape
  // Beta shares code 225 with the sharp s, which is the glyph 225 gives in the other direction.
  EXPECT_EQ(unicode_to_cp437(U'\u03B2'), 225);
  EXPECT_EQ(unicode_to_cp437(U'\u20AC'), -1);
  EXPECT_EQ(unicode_to_cp437(U'\u4E00'), -1);
  EXPECT_EQ(unicode_to_cp437(0x1F600), -1);
}

TEST(Cp437Test, Utf8) {
  EXPECT_EQ(cp437_to_utf8("Code: 9"), "Code: 9");
  EXPECT_EQ(cp437_to_utf8("\xFA\xFA"), "\u00B7\u00B7");
  // The length 5 keeps the final zero byte in the string; it comes out as a space.
  EXPECT_EQ(cp437_to_utf8(std::string("\xC9\xCD\xBB\x01\0", 5)), "\u2554\u2550\u2557\u263A ");
  std::string out;
  append_utf8(out, U'A');
  append_utf8(out, U'\u00E9');
  append_utf8(out, U'\u2302');
  append_utf8(out, 0x1F600);
  append_utf8(out, 0xD800);  // a lone surrogate is no character
  EXPECT_EQ(out, "A\u00E9\u2302\U0001F600\uFFFD");
}

}  // namespace
}  // namespace qm
