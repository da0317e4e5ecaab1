#pragma once
// KeyDecoder: the bytes that a terminal (or a pipe of answers) sends, turned
// into the keys of the line editor.
//
// From a terminal:
// - 13 and 10 are Enter: keys typed before raw mode was set (or while the
//   program was stopped) come with the Enter that the tty turned into LF.
//   Each of them is one key press, so CR LF is two Enters, unless the decoder
//   is told that CR LF together are one (a terminal that sends CR LF for
//   Enter, see CrLf); then the LF right after a CR is dropped.
// - 8 and 127 are Backspace (code 8); every other byte below 128 is its own
//   code.
// - ESC [ D and ESC O D (no modifier) are the Left key; every other CSI or SS3
//   sequence (the cursor, editing and function keys, with or without
//   modifiers, the console's ESC [ [ A .. E) is a key without a character.
// - ESC followed by any byte other than [ or O is Esc, and that byte is read
//   as a key of its own, however fast it came (typed ahead, pasted, a slow
//   link): "9", Esc, "1", Enter is the answer 1.
// - ESC alone is Esc only once no more bytes came after it: the reader waits a
//   short time and then calls endOfBurst(). An incomplete sequence held at
//   endOfBurst() is one key without a character.
// From a pipe: CR, LF and CR LF each are one Enter; 8 and 127 are Backspace;
// ESC is Esc (no sequences are decoded); every other byte below 128 is its own
// code. When the input ends (endOfInput) after keys that no line end followed,
// one more Enter comes: a last answer saved without a final line end is still
// an answer.
// From both: a valid UTF-8 sequence is the key of that character
// (keyForCharacter: the nearest byte when the code page lacks it). A glyph of
// the code page at a control position (codes 1 to 31: ♪ 13, ◘ 8, ← 27, ◙ 10,
// • 7, ...) is the key of "?", as a character that the code page lacks: a
// pasted glyph never edits the answer nor acts on the screen, nor stores a
// byte 0. A byte that does not start or continue
// valid UTF-8 is the code page 437 byte it is. An incomplete UTF-8 sequence
// waits for more bytes; at endOfBurst() its bytes are taken one by one as code
// page 437 bytes.
//
// The keys do not depend on how the bytes are cut into feed() calls, as long
// as endOfBurst() comes only where no more bytes followed at once.
//
// While a cursor position report is expected (expectCursorReport), the first
// ESC [ row ; col R that comes is kept for takeCursorReport() and is no key.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "textio/console_host.hpp"

namespace portico {

// The key of a typed character, for every host: a code point below 128 is its
// own byte (the control keys included); any other is its code page 437 byte,
// or the nearest one when the code page lacks it (cp437Nearest: Á is A, € is
// '?'), or '?' when the code page shows it only as a glyph at a control
// position (codes 1 to 31), so that a pasted glyph never edits the answer nor
// acts on the screen.
Key keyForCharacter(char32_t codePoint);

class KeyDecoder {
 public:
  enum class Source : std::uint8_t { Terminal, Pipe };
  // Whether a CR followed by LF is one Enter (Together) or two (Apart).
  enum class CrLf : std::uint8_t { Apart, Together };

  // A pipe's CR LF is one Enter; a terminal's is two.
  explicit KeyDecoder(Source source)
      : KeyDecoder(source, source == Source::Pipe ? CrLf::Together : CrLf::Apart) {}
  KeyDecoder(Source source, CrLf crLf) : source_(source), crLf_(crLf) {}

  // More bytes came.
  void feed(std::string_view bytes);
  // The next key, or nothing when the bytes held are used up or may be the
  // start of a longer sequence (see holdsBytes()).
  std::optional<Key> next();
  // True when bytes are held (or the Enter after an unfinished last line of a
  // pipe is still to come); once next() gave nothing, they are the start of a
  // sequence that waits for more bytes (or for endOfBurst).
  bool holdsBytes() const { return pos_ < buffer_.size() || finalEnterDue(); }
  // No more bytes came for a while: the bytes held are complete as they stand.
  void endOfBurst() { burstEnded_ = true; }
  // No more bytes will ever come. The bytes held are complete; from a pipe, an
  // unfinished last line is ended by one Enter after them. From a terminal (a
  // hang-up) nothing is added: the line was never entered.
  void endOfInput();
  // Forgets every byte held.
  void clear();

  void expectCursorReport() { expectingReport_ = true; }
  bool awaitingCursorReport() const { return expectingReport_; }
  std::optional<CursorPosition> takeCursorReport();

 private:
  enum class Step : std::uint8_t { Key, NoKey, Wait };
  std::optional<Key> decodeNext();
  bool finalEnterDue() const { return source_ == Source::Pipe && inputEnded_ && inLine_; }
  Step decodeUtf8(Key& key);
  Step decodeEscape(Key& key);

  Source source_;
  CrLf crLf_;
  std::string buffer_;
  std::size_t pos_ = 0;
  bool burstEnded_ = false;
  bool afterCr_ = false;
  bool inLine_ = false;      // keys came since the last Enter
  bool inputEnded_ = false;  // endOfInput was called
  bool expectingReport_ = false;
  std::optional<CursorPosition> report_;
};

}  // namespace portico
