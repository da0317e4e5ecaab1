#pragma once
// Code page 437: the glyph of every byte, and the byte of a typed character.
// Every byte has a glyph, the control codes included: 1 is ☺, 2 ☻, ..., 31 ▼,
// 127 ⌂, 128 Ç ... 254 ■, 255 a no-break space; 0 shows as a blank.
// And UTF-8, which the glyphs are shown in and typed characters come in.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace portico {

// The Unicode code point that shows the byte's glyph (0 gives U+0020).
char32_t cp437CodePoint(std::uint8_t byte);

// The glyph of the byte as UTF-8 (1 to 3 bytes).
std::string_view cp437Glyph(std::uint8_t byte);

// Appends the glyphs of the bytes to out as UTF-8.
void appendCp437AsUtf8(std::string& out, std::string_view bytes);

// The byte whose glyph is the code point. Code points below 128 are their own
// byte (the ASCII control codes as well); U+0020 is 32, never 0. A character
// that the code page lacks gives nothing.
std::optional<std::uint8_t> cp437FromCodePoint(char32_t codePoint);

// The byte nearest to a character: its own byte when the code page has it,
// else the letter without its accent or stroke when the character is one of
// the Latin letters U+00C0 to U+017F (Á A, Ł L, ő o), else '?' (€, Œ, 中).
std::uint8_t cp437Nearest(char32_t codePoint);

// Appends the code point as UTF-8 (code points up to U+10FFFF).
void appendUtf8(std::string& out, char32_t codePoint);

// The character that UTF-8 bytes start with, checked: its code point and its
// length in bytes. A byte that starts no character (80 to C1, F5 to FF), a
// byte that does not continue it, an overlong form (C0 80, E0 80 80), a
// surrogate (ED A0 80) or a code point above U+10FFFF is no character: length
// 0. Bytes that start a character rightly but end before it does are no
// character either, and are cut off: more bytes may complete it.
struct Utf8Character {
  char32_t codePoint = 0;
  std::size_t length = 0;  // 0: no character
  bool cutOff = false;
};
Utf8Character decodeUtf8Character(std::string_view bytes);

}  // namespace portico
