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

TEST(Cp437, NearestByteOfACharacter) {
  struct Case {
    char32_t codePoint;
    std::uint8_t byte;
  };
  const Case cases[] = {
      // The code page's own characters, accented ones and control glyphs too.
      {U'a', 'a'}, {U'é', 0x82}, {U'É', 0x90}, {U'Ñ', 0xA5}, {U'ñ', 0xA4}, {U'á', 0xA0},
      {U'Ä', 0x8E}, {U'ÿ', 0x98}, {U'ß', 0xE1}, {U'Æ', 0x92}, {U'♪', 0x0D}, {U'÷', 0xF6},
      // Accented capitals that only their bare letter stands for.
      {U'Á', 'A'}, {U'Í', 'I'}, {U'Ó', 'O'}, {U'Ú', 'U'}, {U'À', 'A'}, {U'È', 'E'},
      {U'Ì', 'I'}, {U'Ò', 'O'}, {U'Ù', 'U'}, {U'Â', 'A'}, {U'Ê', 'E'}, {U'Ô', 'O'},
      {U'Û', 'U'}, {U'Ã', 'A'}, {U'Õ', 'O'}, {U'Ë', 'E'}, {U'Ï', 'I'}, {U'Ý', 'Y'},
      // Small letters and the rest of the Latin range, its first and last letter.
      {U'ã', 'a'}, {U'õ', 'o'}, {U'ý', 'y'}, {U'Ø', 'O'}, {U'ø', 'o'}, {U'Ð', 'D'},
      {U'ð', 'd'}, {U'Ā', 'A'}, {U'ā', 'a'}, {U'Č', 'C'}, {U'đ', 'd'}, {U'ę', 'e'},
      {U'ğ', 'g'}, {U'İ', 'I'}, {U'ı', 'i'}, {U'Ł', 'L'}, {U'ł', 'l'}, {U'ń', 'n'},
      {U'Ő', 'O'}, {U'ő', 'o'}, {U'ř', 'r'}, {U'Ş', 'S'}, {U'š', 's'}, {U'ţ', 't'},
      {U'ů', 'u'}, {U'ű', 'u'}, {U'Ÿ', 'Y'}, {U'Ž', 'Z'}, {U'ž', 'z'},
      // No bare letter, no letter at all, or outside the Latin letters.
      {U'Þ', '?'}, {U'þ', '?'}, {U'×', '?'}, {U'Œ', '?'}, {U'œ', '?'}, {U'Ĳ', '?'},
      {U'ŉ', '?'}, {U'ſ', '?'}, {U'€', '?'}, {U'©', '?'}, {U'¿', 0xA8}, {U'¾', '?'},
      {char32_t{0xBF}, 0xA8}, {char32_t{0x180}, '?'}, {char32_t{0x301}, '?'}, {U'Ω', 0xEA},
      {U'ω', '?'}, {U'中', '?'}, {U'\U0001F600', '?'}, {char32_t{0x80}, '?'},
      {char32_t{0x9F}, '?'}, {char32_t{0x10FFFF}, '?'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp437Nearest(c.codePoint), c.byte) << std::hex << std::uint32_t(c.codePoint);
  }
  // Every letter of the range is either the code page's own or a bare ASCII
  // letter or '?': never a control code, never a byte 0.
  for (char32_t cp = 0xC0; cp < 0x180; ++cp) {
    const std::uint8_t b = cp437Nearest(cp);
    const bool own = cp437FromCodePoint(cp) == b;
    const bool bare = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '?';
    EXPECT_TRUE(own || bare) << std::hex << std::uint32_t(cp) << " gives " << int(b);
    EXPECT_GE(b, 32) << std::hex << std::uint32_t(cp);
  }
}

TEST(Cp437, TextAsUtf8) {
  std::string out;
  appendCp437AsUtf8(out, "N\xA3m. pisos = \x01\x7F");
  EXPECT_EQ(out, "Núm. pisos = ☺⌂");
}

}  // namespace
}  // namespace portico
