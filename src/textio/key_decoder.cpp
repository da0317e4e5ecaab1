#include "textio/key_decoder.hpp"

#include <cstdint>

#include "textio/cp437.hpp"

namespace portico {

namespace {

constexpr std::uint8_t kEsc = 27;
constexpr std::size_t kLongestSequence = 32;
// Below this the code page's glyphs stand at the positions of control codes.
constexpr std::uint8_t kFirstGlyph = 32;

std::uint8_t byteAt(const std::string& s, std::size_t i) {
  return static_cast<std::uint8_t>(s[i]);
}

// "row;col" with one to four digits each, neither zero.
std::optional<CursorPosition> parseReport(std::string_view params) {
  auto semicolon = params.find(';');
  if (semicolon == std::string_view::npos) return std::nullopt;
  auto number = [](std::string_view digits) -> int {
    if (digits.empty() || digits.size() > 4) return 0;
    int value = 0;
    for (char d : digits) {
      if (d < '0' || d > '9') return 0;
      value = value * 10 + (d - '0');
    }
    return value;
  };
  int row = number(params.substr(0, semicolon));
  int column = number(params.substr(semicolon + 1));
  if (row == 0 || column == 0) return std::nullopt;
  return CursorPosition{row, column};
}

}  // namespace

Key keyForCharacter(char32_t codePoint) {
  if (codePoint < 0x80) return Key::character(static_cast<std::uint8_t>(codePoint));
  // The code page's nearest character stands for one that it lacks, so that
  // what is stored is what the screen shows (never a byte 0). A glyph that the
  // code page has only at a control position cannot be stored as text, and is
  // a "?" too: it never edits the answer nor acts on the screen.
  const std::uint8_t byte = cp437Nearest(codePoint);
  return Key::character(byte >= kFirstGlyph ? byte : static_cast<std::uint8_t>('?'));
}

void KeyDecoder::feed(std::string_view bytes) {
  if (pos_ > 0) {
    buffer_.erase(0, pos_);
    pos_ = 0;
  }
  buffer_.append(bytes);
  burstEnded_ = false;
}

void KeyDecoder::clear() {
  buffer_.clear();
  pos_ = 0;
  burstEnded_ = false;
  afterCr_ = false;
  inLine_ = false;
}

void KeyDecoder::endOfInput() {
  burstEnded_ = true;
  inputEnded_ = true;
}

std::optional<CursorPosition> KeyDecoder::takeCursorReport() {
  auto report = report_;
  report_.reset();
  return report;
}

std::optional<Key> KeyDecoder::next() {
  if (auto key = decodeNext()) {
    inLine_ = !(key->kind == Key::Kind::Character && key->code == 13);
    return key;
  }
  if (finalEnterDue() && pos_ >= buffer_.size()) {
    inLine_ = false;
    return Key::character(13);
  }
  return std::nullopt;
}

std::optional<Key> KeyDecoder::decodeNext() {
  for (;;) {
    if (pos_ >= buffer_.size()) {
      buffer_.clear();
      pos_ = 0;
      burstEnded_ = false;
      return std::nullopt;
    }
    std::uint8_t b = byteAt(buffer_, pos_);
    Key key;
    if (afterCr_) {
      afterCr_ = false;
      if (b == 10 && crLf_ == CrLf::Together) {  // the LF of a CR LF
        ++pos_;
        continue;
      }
    }
    if (b == 13 || b == 10) {
      afterCr_ = b == 13;
      ++pos_;
      return Key::character(13);
    }
    if (b == kEsc && source_ == Source::Terminal) {
      Step step = decodeEscape(key);
      if (step == Step::Key) return key;
      if (step == Step::Wait) return std::nullopt;
      continue;
    }
    if (b == 8 || b == 127) {
      ++pos_;
      return Key::character(8);
    }
    if (b < 0x80) {
      ++pos_;
      return Key::character(b);
    }
    if (decodeUtf8(key) == Step::Wait) return std::nullopt;
    return key;
  }
}

KeyDecoder::Step KeyDecoder::decodeUtf8(Key& key) {
  const Utf8Character c = decodeUtf8Character(std::string_view(buffer_).substr(pos_));
  if (c.cutOff && !burstEnded_) return Step::Wait;
  if (c.length == 0) {
    key = Key::character(byteAt(buffer_, pos_));
    ++pos_;
    return Step::Key;
  }
  pos_ += c.length;
  key = keyForCharacter(c.codePoint);
  return Step::Key;
}

KeyDecoder::Step KeyDecoder::decodeEscape(Key& key) {
  const std::size_t size = buffer_.size();
  const std::size_t second = pos_ + 1;
  if (second >= size) {
    if (!burstEnded_) return Step::Wait;
    ++pos_;
    key = Key::character(kEsc);
    return Step::Key;
  }
  std::uint8_t introducer = byteAt(buffer_, second);
  if (introducer != '[' && introducer != 'O') {
    // Esc typed just before another key: Esc, then that key on its own.
    ++pos_;
    key = Key::character(kEsc);
    return Step::Key;
  }
  key = Key::noCharacter();
  std::size_t j = second + 1;
  bool consoleKey = introducer == '[' && j < size && byteAt(buffer_, j) == '[';
  if (consoleKey) ++j;
  const std::size_t paramStart = j;
  for (; j < size && j - pos_ < kLongestSequence; ++j) {
    std::uint8_t d = byteAt(buffer_, j);
    if (d >= 0x40 && d <= 0x7E) {
      std::string_view params(buffer_.data() + paramStart, j - paramStart);
      pos_ = j + 1;
      if (!consoleKey && introducer == '[' && d == 'R' && expectingReport_) {
        if (auto report = parseReport(params)) {
          report_ = report;
          expectingReport_ = false;
          return Step::NoKey;
        }
      }
      if (!consoleKey && d == 'D' && (params.empty() || params == "1")) key = Key::left();
      return Step::Key;
    }
    if (consoleKey || d < 0x20 || d > 0x3F) {
      // Not a sequence after all: what came so far is one key, the byte
      // that broke it is read on its own.
      pos_ = j;
      return Step::Key;
    }
  }
  if (j - pos_ >= kLongestSequence || burstEnded_) {
    pos_ = j;
    return Step::Key;
  }
  return Step::Wait;
}

}  // namespace portico
