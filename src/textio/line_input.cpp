#include "textio/line_input.hpp"

#include <chrono>

#include "runframe/stop.hpp"

namespace portico {

namespace {

constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kEscape = 27;
// On the screen a removed byte is taken back as: cursor left, a blank, cursor left.
constexpr std::string_view kEraseEcho = "\x1d \x1d";

constexpr auto kKeyWait = std::chrono::milliseconds(50);

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The value of a digit of the radix form: 0-9, then A-Z in either case.
int radixDigit(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return -1;
}

// The exponent's digits are read while their number stays at or below this.
constexpr int kMaxExponent = 324;
constexpr int kMaxDigits = 18;

}  // namespace

LineInput::LineInput(Console& console, KeyboardHost& keyboard)
    : console_(console), keyboard_(keyboard) {}

void LineInput::readAnswer(std::string_view prompt) {
  console_.writeText(prompt);
  answer_.clear();
  readPos_ = 0;
  console_.showCursor();
  for (;;) {
    const Key key = waitForKey();
    if (key.kind == Key::Kind::Left) {
      eraseLast();
      continue;
    }
    if (key.kind == Key::Kind::Character) {
      if (key.code == kEnter) break;
      if (key.code == kBackspace) {
        eraseLast();
        continue;
      }
      if (key.code == kEscape) {
        while (!answer_.empty()) eraseLast();
        continue;
      }
    }
    // A full answer takes no more keys: no echo, no sound.
    if (answer_.size() >= kMaxAnswer) continue;
    // A key without a character of its own is the byte 0, shown as a blank cell.
    // Control characters are kept and their echo acts on the screen.
    answer_ += static_cast<char>(key.kind == Key::Kind::NoCharacter ? 0 : key.code);
    console_.writeText(std::string_view(answer_).substr(answer_.size() - 1));
  }
  console_.hideCursor();
  readPos_ = 0;
  console_.newLine();
}

Key LineInput::waitForKey() {
  for (;;) {
    console_.pollBreak();
    if (const auto key = keyboard_.nextKey(kKeyWait)) return *key;
  }
}

void LineInput::eraseLast() {
  // With nothing typed the key does nothing: the prompt is never erased.
  if (answer_.empty()) return;
  answer_.pop_back();
  console_.writeText(kEraseEcho);
}

bool LineInput::atBlank() const {
  if (readPos_ >= answer_.size()) return false;
  const char c = answer_[readPos_];
  return c == ' ' || c == '\t' || c == '\n';
}

void LineInput::skipBlanks() {
  while (atBlank()) ++readPos_;
}

Extended LineInput::nextNumber() {
  skipBlanks();
  const bool radix = readPos_ < answer_.size() && answer_[readPos_] == '&';
  const Extended value = radix ? readRadix() : readDecimal();
  skipBlanks();
  if (readPos_ < answer_.size() && answer_[readPos_] == ',') {
    ++readPos_;
    skipBlanks();
  }
  return value;
}

Extended LineInput::readDecimal() {
  const std::string& a = answer_;
  std::size_t p = readPos_;
  auto more = [&] { return p < a.size(); };

  bool negative = false;
  if (more() && (a[p] == '+' || a[p] == '-')) {
    negative = a[p] == '-';
    ++p;
  }
  std::uint64_t digits = 0;
  int count = 0;  // every digit, leading zeros and fraction digits included
  int fraction = 0;
  auto readDigit = [&] {
    if (count < kMaxDigits) digits = digits * 10 + static_cast<std::uint64_t>(a[p] - '0');
    ++count;
    ++p;
  };
  while (more() && isDigit(a[p])) readDigit();
  if (more() && a[p] == '.') {
    ++p;
    while (more() && isDigit(a[p])) {
      readDigit();
      ++fraction;
    }
  }
  bool malformed = count == 0 || count > kMaxDigits;

  int exponent = 0;
  if (count > 0 && more() && (a[p] == 'E' || a[p] == 'e' || a[p] == 'D' || a[p] == 'd')) {
    ++p;
    bool exponentNegative = false;
    if (more() && (a[p] == '+' || a[p] == '-')) {
      exponentNegative = a[p] == '-';
      ++p;
    }
    if (!more() || !isDigit(a[p])) malformed = true;  // 12e, 12e+
    while (more() && isDigit(a[p])) {
      const int next = exponent * 10 + (a[p] - '0');
      if (next > kMaxExponent) {
        malformed = true;
        break;
      }
      exponent = next;
      ++p;
    }
    if (exponentNegative) exponent = -exponent;
  }
  readPos_ = p;
  const int scale = exponent - fraction;
  if (malformed || scale < -kMaxDecimalScale || scale > kMaxDecimalScale) return Extended{};
  return decimalToExtended(negative, digits, scale);
}

Extended LineInput::readRadix() {
  const std::string& a = answer_;
  std::size_t p = readPos_ + 1;  // after the ampersand
  int radix = 8;
  if (p < a.size()) {
    switch (a[p]) {
      case 'H':
      case 'h':
        radix = 16;
        ++p;
        break;
      case 'O':
      case 'o':
      case 'Q':
      case 'q':
        ++p;
        break;
      case 'B':
      case 'b':
        radix = 2;
        ++p;
        break;
      default:  // no letter: octal, and this byte is the first digit
        break;
    }
  }
  std::uint32_t value = 0;
  bool any = false;
  bool tooLarge = false;
  while (p < a.size()) {
    const int d = radixDigit(a[p]);
    if (d < 0 || d >= radix) break;
    any = true;
    if (!tooLarge) {
      value = value * static_cast<std::uint32_t>(radix) + static_cast<std::uint32_t>(d);
      tooLarge = value > 65535;
    }
    ++p;
  }
  readPos_ = p;
  if (!any || tooLarge) return Extended{};
  // The 16 bits as a signed number: &HFFFF is -1.
  const std::int64_t signedValue =
      value >= 32768 ? static_cast<std::int64_t>(value) - 65536 : value;
  return extendedFromInteger(signedValue);
}

std::string LineInput::nextText() {
  skipBlanks();
  const std::string& a = answer_;
  if (readPos_ >= a.size()) return {};
  std::string text;
  if (a[readPos_] == '"') {
    // Between quotes commas and blanks belong to the text; without a closing
    // quote the text is the rest of the answer.
    const std::size_t start = readPos_ + 1;
    const std::size_t close = a.find('"', start);
    if (close == std::string::npos) {
      text = a.substr(start);
      readPos_ = a.size();
    } else {
      text = a.substr(start, close - start);
      readPos_ = close + 1;
    }
    skipBlanks();
  } else {
    // Up to the first comma; blanks at the end stay, a quote inside is a character.
    const std::size_t comma = a.find(',', readPos_);
    const std::size_t end = comma == std::string::npos ? a.size() : comma;
    text = a.substr(readPos_, end - readPos_);
    readPos_ = end;
  }
  if (readPos_ < a.size() && a[readPos_] == ',') ++readPos_;
  return text;
}

std::int16_t toInt16(const Extended& value, Location where) {
  const auto stored = roundToInt16(value);
  if (!stored) raiseError(6, where);
  return *stored;
}

float toSingle(const Extended& value, Location where) {
  const auto stored = roundToSingle(value);
  if (!stored) raiseError(6, where);
  return *stored;
}

}  // namespace portico
