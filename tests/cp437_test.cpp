#include "textio/cp437.hpp"

#include <gtest/gtest.h>

#include <set>

namespace portico {
namespace {

struct GlyphCase {
  std::uint8_t byte;
  const char* utf8;
};

TEST(Cp437, GlyphsOfControlCodesAndHighBytes) {
  const GlyphCase cases[] = {
      {0x00, " "},      {0x01, "☺"}, {0x02, "☻"}, {0x07, "•"}, {0x08, "◘"}, {0x09, "○"},
      {0x0A, "◙"},      {0x0D, "♪"}, {0x1B, "←"}, {0x1C, "∟"}, {0x1F, "▼"}, {0x20, " "},
      {0x41, "A"},      {0x7E, "~"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0x9B, "¢"}, {0x9E, "₧"},
      {0xA1, "í"},      {0xA2, "ó"}, {0xA3, "ú"}, {0xA4, "ñ"}, {0xB0, "░"}, {0xC5, "┼"},
      {0xDB, "█"},      {0xE1, "ß"}, {0xE6, "µ"}, {0xF9, "∙"}, {0xFA, "·"}, {0xFE, "■"},
      {0xFF, "\u00A0"},
  };
  for (const GlyphCase& c : cases) {
    EXPECT_EQ(cp437Glyph(c.byte), c.utf8) << "byte " << int(c.byte);
  }
}

TEST(Cp437, EveryByteHasOneDistinctPrintableGlyph) {
  std::set<char32_t> seen;
  for (int b = 1; b < 256; ++b) {
    char32_t cp = cp437CodePoint(static_cast<std::uint8_t>(b));
    // No glyph is a control character of its own, so none can act on a terminal.
    EXPECT_FALSE(cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) << "byte " << b;
    EXPECT_TRUE(seen.insert(cp).second) << "byte " << b << " repeats a glyph";
  }
  EXPECT_EQ(cp437CodePoint(0), U' ');
}

TEST(Cp437, ReverseMapGivesBackEveryByteButZero) {
  for (int b = 1; b < 256; ++b) {
    auto byte = static_cast<std::uint8_t>(b);
    EXPECT_EQ(cp437FromCodePoint(cp437CodePoint(byte)), byte) << "byte " << b;
  }
  EXPECT_EQ(cp437FromCodePoint(U' '), 32);
  EXPECT_EQ(cp437FromCodePoint(U'\x01'), 1);  // ASCII controls are their own byte
  EXPECT_EQ(cp437FromCodePoint(0x7F), 0x7F);
}

TEST(Cp437, CharactersTheCodePageLacks) {
  for (char32_t cp : {U'€', U'Ā', U'ő', U'中', U'\U0001F600', char32_t{0x80}, char32_t{0xA9}}) {
    EXPECT_FALSE(cp437FromCodePoint(cp).has_value()) << std::hex << uint32_t(cp);
  }
}

TEST(Cp437, TextAsUtf8) {
  std::string out;
  appendCp437AsUtf8(out, "N\xA3m. pisos = \x01\x7F");
  EXPECT_EQ(out, "Núm. pisos = ☺⌂");
}

}  // namespace
}  // namespace portico
