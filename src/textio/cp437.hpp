#pragma once
// Code page 437: the glyph of every byte, and the byte of a typed character.
// Every byte has a glyph, the control codes included: 1 is ☺, 2 ☻, ..., 31 ▼,
// 127 ⌂, 128 Ç ... 254 ■, 255 a no-break space; 0 shows as a blank.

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

}  // namespace portico
