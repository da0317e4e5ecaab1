#include "textio/numeric_template.hpp"

#include <array>

#include "runframe/stop.hpp"
#include "textio/number_text.hpp"

namespace portico {
namespace {

constexpr std::size_t kMaxTemplate = 255;

bool isFieldChar(char c) {
  switch (c) {
    case '#':
    case '.':
    case '+':
    case '-':
    case '*':
    case '$':
    case ',':
    case '^':
      return true;
    default:
      return false;
  }
}

bool isStringMark(char c) {
  return c == '!' || c == '&' || c == '\\';
}

// A "." opens a field only when a digit position follows it; every other field
// character opens one by itself.
bool isFieldStart(std::string_view text, std::size_t at) {
  const char c = text[at];
  if (c == '.') return at + 1 < text.size() && text[at + 1] == '#';
  return isFieldChar(c);
}

// A run of literal text: where it stops, how many characters it writes, and
// whether it stopped at a string-field mark.
struct LiteralRun {
  std::size_t end = 0;
  std::size_t length = 0;
  bool atMark = false;
};

// "_" makes the next character literal, whatever it is, and is not written
// itself; a "_" at the very end writes nothing.
LiteralRun scanLiteral(std::string_view text, std::size_t from) {
  LiteralRun run;
  std::size_t i = from;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '_') {
      if (i + 1 < text.size()) ++run.length;
      i += 2;
      continue;
    }
    if (isStringMark(c)) {
      run.atMark = true;
      break;
    }
    if (isFieldStart(text, i)) break;
    ++run.length;
    ++i;
  }
  run.end = i < text.size() ? i : text.size();
  return run;
}

void appendLiteral(std::string_view text, std::size_t from, std::size_t end, std::string& out) {
  for (std::size_t i = from; i < end; ++i) {
    if (text[i] == '_') {
      ++i;
      if (i >= end) break;
    }
    out.push_back(text[i]);
  }
}

struct Field {
  int width = 0;
  int integers = 0;  // P
  int decimals = 0;  // Q
  bool point = false;
  bool leadingPlus = false;
  char trailingSign = 0;  // 0, '+' or '-'
  char fill = ' ';
  bool currency = false;
  bool grouping = false;
  bool exponent = false;
};

// Reads the field that starts at from; returns the index just after it. A second
// "." in a field only widens it, like a "," after the point; of two trailing
// signs the last one counts.
std::size_t readField(std::string_view text, std::size_t from, Field& field) {
  std::size_t i = from;
  for (; i < text.size() && isFieldChar(text[i]); ++i) {
    ++field.width;
    switch (text[i]) {
      case '#':
        if (field.point) {
          ++field.decimals;
        } else {
          ++field.integers;
        }
        break;
      case '.':
        field.point = true;
        break;
      case '+':
        if (field.integers == 0 && !field.point) {
          field.leadingPlus = true;
        } else {
          field.trailingSign = '+';
        }
        break;
      case '-':
        if (field.integers > 0 || field.point) field.trailingSign = '-';
        break;
      case '*':
        field.fill = '*';
        ++field.integers;
        break;
      case '$':
        field.currency = true;
        ++field.integers;
        break;
      case ',':
        if (!field.point) {
          field.grouping = true;
          ++field.integers;
        }
        break;
      default:  // '^'
        field.exponent = true;
        break;
    }
  }
  return i;
}

// The digits of a value while it is laid out: D with A digits before the point
// and F after it, and the exponent X. Long enough for the zeros that a field of
// 255 decimals or a value near the double range appends.
struct Digits {
  std::array<char, 1024> d;  // only the first length are meaningful
  int length = 0;
  int before = 0;    // A
  int after = 0;     // F
  int exponent = 0;  // X
  bool negative = false;
};

Digits readParts(std::string_view text) {
  Digits parts;
  parts.negative = text[0] == '-';
  bool seenPoint = false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ') break;
    if (c == 'E') {
      const bool minus = text[i + 1] == '-';
      int x = 0;
      for (std::size_t k = i + 2; k < text.size() && text[k] != ' '; ++k)
        x = x * 10 + (text[k] - '0');
      parts.exponent = minus ? -x : x;
      break;
    }
    if (c == '.') {
      seenPoint = true;
      continue;
    }
    parts.d[parts.length++] = c;
    if (seenPoint) {
      ++parts.after;
    } else {
      ++parts.before;
    }
  }
  return parts;
}

void prependZeros(Digits& v, int count) {
  for (int i = v.length - 1; i >= 0; --i) v.d[i + count] = v.d[i];
  for (int i = 0; i < count; ++i) v.d[i] = '0';
  v.length += count;
}

// Rounds half-up on the digit text to q decimals, or pads with zeros to them.
// Afterwards D holds A integer digits followed by q decimals.
void roundTo(Digits& v, int q) {
  if (v.after > q) {
    const int keep = v.before + q;
    const char removed = v.d[keep];
    v.length = keep;
    v.after = q;
    if (removed >= '5') {
      int i = keep - 1;
      while (i >= 0 && v.d[i] == '9') v.d[i--] = '0';
      if (i >= 0) {
        ++v.d[i];
      } else {
        prependZeros(v, 1);
        v.d[0] = '1';
        ++v.before;
      }
    }
  } else if (v.after < q) {
    for (int i = v.after; i < q; ++i) v.d[v.length++] = '0';
    v.after = q;
  }
}

// The field's own text, or false when the value does not fit the field.
bool layOut(const Field& field, const Digits& v, std::string& out) {
  if (v.before > field.integers) return false;
  std::array<char, 1200> text;
  int n = 0;
  if (field.currency) text[n++] = '$';
  if (field.trailingSign == 0) {
    if (v.negative) {
      text[n++] = '-';
    } else if (field.leadingPlus) {
      text[n++] = '+';
    }
  }
  if (v.before == 0) {
    if (field.integers > 0) text[n++] = '0';
  } else {
    for (int i = 0; i < v.before; ++i) {
      if (field.grouping && i > 0 && (v.before - i) % 3 == 0) text[n++] = ',';
      text[n++] = v.d[i];
    }
  }
  if (field.decimals > 0) {
    text[n++] = '.';
    for (int i = 0; i < field.decimals; ++i) text[n++] = v.d[v.before + i];
  }
  if (field.exponent) {
    // Two exponent digits, three for a magnitude of 100 or more: the field is
    // then one character wider than its template and may overflow. No binary32
    // value shifted by its 16 digits comes near that.
    text[n++] = 'E';
    text[n++] = v.exponent < 0 ? '-' : '+';
    const int power = v.exponent < 0 ? -v.exponent : v.exponent;
    if (power >= 100) text[n++] = static_cast<char>('0' + power / 100);
    text[n++] = static_cast<char>('0' + power / 10 % 10);
    text[n++] = static_cast<char>('0' + power % 10);
  }
  if (field.trailingSign != 0) {
    text[n++] = v.negative ? '-' : (field.trailingSign == '+' ? '+' : ' ');
  }
  if (n > field.width) return false;
  out.append(static_cast<std::size_t>(field.width - n), field.fill);
  out.append(text.data(), static_cast<std::size_t>(n));
  return true;
}

void formatField(const Field& field, double value, std::string& out) {
  const NumberTextChars number = numberTextChars(value);
  Digits v = readParts(number.view());
  if (!field.exponent) {
    if (v.exponent < -36) {
      v.length = 1;
      v.d[0] = '0';
      v.before = 1;
      v.after = 0;
      v.exponent = 0;
      v.negative = false;
    } else {
      v.before += v.exponent;
      v.after -= v.exponent;
      if (v.before < 0) {
        prependZeros(v, -v.before);
        v.before = 0;
      }
    }
  } else {
    if (v.before > field.integers) {
      const int moved = v.before - field.integers;
      v.exponent += moved;
      v.after += moved;
      v.before = field.integers;
    }
    // A negative value leaves a position for its minus sign.
    if (v.negative && field.integers > 0 && !field.leadingPlus && v.before == field.integers) {
      --v.before;
      ++v.after;
      ++v.exponent;
    }
  }
  roundTo(v, field.decimals);

  const std::size_t start = out.size();
  if (!layOut(field, v, out)) {
    out.resize(start);
    out.push_back('%');
    const std::string_view shown = number.view();
    out.append(shown[0] == ' ' ? shown.substr(1) : shown);
  }
}

}  // namespace

void NumericTemplate::setTemplate(std::string_view text) {
  if (text.size() > kMaxTemplate) raiseError(5, Location::SetTemplate);
  text_.assign(text);
  scan_ = 0;
}

std::string NumericTemplate::formatNext(double value) {
  const std::string_view text = text_;
  const LiteralRun leading = scanLiteral(text, scan_);
  if (leading.atMark) raiseError(13, Location::FormatNext);

  Field field;
  const std::size_t fieldEnd = readField(text, leading.end, field);
  LiteralRun trailing;
  trailing.end = fieldEnd;
  if (fieldEnd < text.size()) trailing = scanLiteral(text, fieldEnd);

  std::string piece;
  piece.reserve(leading.length + static_cast<std::size_t>(field.width) + trailing.length);
  appendLiteral(text, scan_, leading.end, piece);
  formatField(field, value, piece);
  appendLiteral(text, fieldEnd, trailing.end, piece);

  scan_ = trailing.end < text.size() ? trailing.end : 0;
  return piece;
}

}  // namespace portico
