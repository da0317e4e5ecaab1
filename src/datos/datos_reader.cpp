#include "datos/datos_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <istream>
#include <limits>
#include <optional>
#include <utility>

#include "frame/data_file_texts.hpp"
#include "textio/cp437.hpp"
#include "textio/decimal_value.hpp"

namespace portico::datos {

DatosError::DatosError(int line, std::string expected)
    : std::runtime_error("line " + std::to_string(line) + ": expected " + expected),
      line_(line),
      expected_(std::move(expected)) {}

std::string datosErrorText(std::string_view shown, const DatosError& error) {
  std::string text(shown);
  text += ':';
  text += std::to_string(error.line());
  text += ": expected ";
  text += error.expected();
  return text;
}

namespace {

struct Line {
  std::string_view text;
  int number = 0;         // from 1
  bool complete = true;  // false for a last line that lacks its line end
};

// The lines of the input, one at a time: a line ends at LF, and a CR before it
// belongs to the line end. The input is a string held by the caller or a
// stream read in pieces; either way no more than kMaxDatosBytes are taken.
// The text of a line stays valid until the next one is asked for.
class LineSource {
 public:
  explicit LineSource(std::string_view bytes) : chunk_(bytes) {}
  explicit LineSource(std::istream& in) : stream_(&in) {}

  // The next line, or false at the end of the input.
  bool next(Line& line) {
    pending_.clear();
    bool inPending = false;
    for (;;) {
      const std::string_view rest = chunk_.substr(pos_);
      const std::size_t end = rest.find('\n');
      if (end != std::string_view::npos) {
        std::string_view text = rest.substr(0, end);
        pos_ += end + 1;
        count(text.size() + 1);
        if (inPending) {
          pending_.append(text);
          text = pending_;
        }
        deliver(line, text, true);
        return true;
      }
      count(rest.size());
      if (!rest.empty()) {
        pending_.append(rest);
        inPending = true;
      }
      pos_ = chunk_.size();
      if (!refill()) {
        if (!inPending) return false;
        deliver(line, pending_, false);
        return true;
      }
    }
  }

 private:
  void count(std::size_t bytes) {
    taken_ += bytes;
    if (taken_ > kMaxDatosBytes) {
      throw DatosError(number_ + 1,
                       "a DATOS file of at most " + std::to_string(kMaxDatosBytes) +
                           " bytes: the input is larger than any that portico writes");
    }
  }

  void deliver(Line& line, std::string_view text, bool complete) {
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    line = {text, ++number_, complete};
  }

  bool refill() {
    if (stream_ == nullptr) return false;
    storage_.resize(kPiece);
    stream_->read(storage_.data(), static_cast<std::streamsize>(storage_.size()));
    const auto got = static_cast<std::size_t>(stream_->gcount());
    if (stream_->bad()) throw DatosInputError("the input cannot be read");
    storage_.resize(got);
    chunk_ = storage_;
    pos_ = 0;
    return got > 0;
  }

  static constexpr std::size_t kPiece = 1 << 16;
  std::istream* stream_ = nullptr;
  std::string storage_;
  std::string_view chunk_;
  std::size_t pos_ = 0;
  std::string pending_;  // a line that spans pieces
  std::size_t taken_ = 0;
  int number_ = 0;
};

// The value of a number text as portico writes it: an optional minus, digits
// with at most one point, and an exponent part "E+020" where there is one.
// Every value of the file is a 16-bit count or a binary32 real, so nothing
// beyond the binary32 range is a value.
bool parseNumber(std::string_view text, double& value) {
  double read = 0;
  if (!decimalValue(text, read) || !(std::fabs(read) <= std::numeric_limits<float>::max())) {
    return false;
  }
  value = read;
  return true;
}

enum class Outcome { Matched, Short, Mismatch };

struct FieldValue {
  double value = 0;
  std::size_t column = 0;  // from 1
};

// Reads the records of one line from left to right. A record is described as
// the writer's template describes it: a run of "#" with at most one "." is a
// numeric field, anything else literal text. A field holds its number
// right-aligned in its columns, or the overflow mark "%" and the value's
// free-format text with its trailing blank, however long. At the end of a whole
// line, blanks that an editor may have trimmed count as present. Running out of
// a line that the file cuts short gives Short.
class LineScanner {
 public:
  explicit LineScanner(const Line& line) : line_(line) {}

  std::size_t column() const { return pos_ + 1; }
  bool atEnd() const { return pos_ >= line_.text.size(); }

  // n blanks (or the end of a whole line).
  Outcome blanks(std::size_t n) {
    const std::string_view rest = line_.text.substr(std::min(pos_, line_.text.size()));
    const std::size_t have = std::min(n, rest.size());
    if (rest.substr(0, have).find_first_not_of(' ') != std::string_view::npos) {
      return Outcome::Mismatch;
    }
    if (have < n && !line_.complete) return Outcome::Short;
    pos_ += have;
    return Outcome::Matched;
  }

  // One record; its field values are appended to values. On a mismatch the
  // scanner stands where the record differs.
  Outcome record(std::string_view pattern, std::vector<FieldValue>& values) {
    const std::size_t start = pos_;
    std::size_t i = 0;
    while (i < pattern.size()) {
      const bool fieldStart =
          pattern[i] == '#' ||
          (pattern[i] == '.' && i + 1 < pattern.size() && pattern[i + 1] == '#');
      if (!fieldStart) {
        const Outcome literal = literalChar(pattern[i]);
        if (literal != Outcome::Matched) return fail(literal, start);
        ++i;
        continue;
      }
      std::size_t width = 0;
      std::size_t decimals = 0;
      bool point = false;
      while (i < pattern.size() && (pattern[i] == '#' || (pattern[i] == '.' && !point))) {
        if (pattern[i] == '.') {
          point = true;
        } else if (point) {
          ++decimals;
        }
        ++width;
        ++i;
      }
      FieldValue value{0, pos_ + 1};
      const Outcome field = numericField(width, decimals, value.value);
      if (field != Outcome::Matched) return fail(field, start);
      values.push_back(value);
    }
    return Outcome::Matched;
  }

 private:
  Outcome fail(Outcome outcome, std::size_t start) {
    if (outcome == Outcome::Short) pos_ = start;
    return outcome;
  }

  Outcome literalChar(char c) {
    if (pos_ < line_.text.size()) {
      if (line_.text[pos_] != c) return Outcome::Mismatch;
      ++pos_;
      return Outcome::Matched;
    }
    if (!line_.complete) return Outcome::Short;
    return c == ' ' ? Outcome::Matched : Outcome::Mismatch;
  }

  Outcome numericField(std::size_t width, std::size_t decimals, double& value) {
    const std::string_view text = line_.text;
    if (pos_ < text.size() && text[pos_] == '%') {
      std::size_t blank = text.find(' ', pos_ + 1);
      if (blank == std::string_view::npos) {
        if (!line_.complete) return Outcome::Short;
        blank = text.size();
      }
      if (!parseNumber(text.substr(pos_ + 1, blank - pos_ - 1), value)) return Outcome::Mismatch;
      pos_ = std::min(blank + 1, text.size());
      return Outcome::Matched;
    }
    if (pos_ + width > text.size()) {
      const std::string_view rest = text.substr(std::min(pos_, text.size()));
      if (line_.complete || !fitsStart(rest)) return Outcome::Mismatch;
      return Outcome::Short;
    }
    const std::string_view field = text.substr(pos_, width);
    // Blanks, an optional minus, the integer digits, then the point and exactly
    // the field's decimals.
    std::size_t k = field.find_first_not_of(' ');
    if (k == std::string_view::npos) return Outcome::Mismatch;
    const std::size_t numberStart = k;
    if (field[k] == '-') ++k;
    const std::size_t digits = k;
    while (k < field.size() && field[k] >= '0' && field[k] <= '9') ++k;
    const std::size_t integerDigits = k - digits;
    const std::size_t integerPositions = width - decimals - (decimals > 0 ? 1 : 0);
    if (integerPositions > 0 && integerDigits == 0) return Outcome::Mismatch;
    if (decimals > 0) {
      if (k >= field.size() || field[k] != '.') return Outcome::Mismatch;
      ++k;
      for (std::size_t d = 0; d < decimals; ++d, ++k) {
        if (k >= field.size() || field[k] < '0' || field[k] > '9') return Outcome::Mismatch;
      }
    }
    if (k != field.size() || !parseNumber(field.substr(numberStart), value)) {
      return Outcome::Mismatch;
    }
    pos_ += width;
    return Outcome::Matched;
  }

  // Whether a cut-off field could still become a number.
  static bool fitsStart(std::string_view rest) {
    return rest.find_first_not_of(" -.0123456789") == std::string_view::npos;
  }

  const Line& line_;
  std::size_t pos_ = 0;
};

// A bar of either type: its type read as a field.
constexpr std::string_view kBarRecord = " ### ### #";
constexpr std::size_t kBarSlot = kBarSlotBlanks.size();
constexpr std::size_t kBeamLoadSlot = kBeamLoadSlotBlanks.size();
constexpr std::size_t kColumnMarkerSlot = kColumnMarkerBlanks.size();

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string atColumn(std::size_t column) { return " at column " + std::to_string(column); }

std::int16_t low16(std::size_t count) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(count));
}

// A count of the file agrees with its records when it is their number in 16
// bits (the largest frame's 65016 bars are counted -520), or when it is
// negative and there are none: a negative count writes no record.
bool countAgrees(int count, std::size_t records) {
  return low16(records) == count || (records == 0 && count < 0);
}

// The title as code page 437 bytes: a file that an editor saved as UTF-8 (it
// begins with a byte order mark) has its title in UTF-8; a character that the
// code page lacks, or a byte that is no UTF-8, becomes "?".
std::string cp437Title(std::string_view utf8) {
  std::string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const Utf8Character c = decodeUtf8Character(utf8.substr(i));
    const std::optional<std::uint8_t> byte = c.length > 0 ? cp437FromCodePoint(c.codePoint) : std::nullopt;
    out.push_back(byte ? static_cast<char>(*byte) : '?');
    i += c.length > 0 ? c.length : 1;
  }
  return out;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

class Reader {
 public:
  explicit Reader(LineSource& source) : source_(source) {}

  Datos read() {
    const Line* title = next();
    if (title == nullptr) fail(1, "the title line: the file is empty");
    if (title->text.starts_with(kByteOrderMark)) {
      datos_.titulo = cp437Title(title->text.substr(kByteOrderMark.size()));
    } else {
      datos_.titulo = std::string(title->text);
    }
    try {
      readGeneralData();
    } catch (const EndOfFile&) {
      fail(endLineNumber(), "the section " + quoted(kDatosGenerales) +
                                " with the general data line: the file ends before it");
    }
    try {
      readCoordinates(kAbscisas, datos_.abscisas);
      readCoordinates(kOrdenadas, datos_.ordenadas);
      readBarrasTipo();
      readDefinicionBarras();
      readCargasNudos();
      readCargasBarras();
      readApoyos();
      readFin();
    } catch (const EndOfFile&) {
      datos_.endsIn = std::string(section_);
      datos_.endsInsideSection = inBody_;
      settleBars();
    }
    return std::move(datos_);
  }

 private:
  struct EndOfFile {};  // the file runs out: what was read is kept

  // An error found before the file shows whether its counts wrapped.
  struct Deferred {
    int line = 0;
    std::string expected;
  };

  [[noreturn]] static void fail(int line, std::string expected) {
    throw DatosError(line, std::move(expected));
  }

  const Line* next() {
    if (ended_ || !source_.next(line_)) {
      ended_ = true;
      return nullptr;
    }
    return &line_;
  }

  int endLineNumber() const {
    if (line_.number == 0) return 1;
    return line_.complete ? line_.number + 1 : line_.number;
  }

  const Line& take() {
    const Line* line = next();
    if (line == nullptr) throw EndOfFile{};
    return *line;
  }

  void expectEmpty(const std::string& what) {
    const Line& line = take();
    if (!line.text.empty()) fail(line.number, what);
  }

  void heading(std::string_view name) {
    section_ = name;
    inBody_ = false;
    // A level of fewer nodes than a full one has no line end of its own: the
    // empty line before the heading ends it.
    if (!headingFollowsDirectly_) expectEmpty("an empty line before the heading " + quoted(name));
    headingFollowsDirectly_ = false;
    const Line& line = take();
    if (line.text != name) {
      if (!line.complete && name.starts_with(line.text)) throw EndOfFile{};
      fail(line.number, "the heading " + quoted(name));
    }
    inBody_ = true;
    expectEmpty("an empty line after the heading " + quoted(name));
  }

  // A record at the scanner: Short ends the reading, a mismatch fails.
  template <typename What>
  void record(LineScanner& scanner, const Line& line, std::string_view pattern, What what,
              std::vector<FieldValue>& values) {
    values.clear();
    const std::size_t start = scanner.column();
    const Outcome outcome = scanner.record(pattern, values);
    if (outcome == Outcome::Short) throw EndOfFile{};
    if (outcome == Outcome::Mismatch) fail(line.number, std::string(what()) + atColumn(start));
  }

  void endOfLine(const LineScanner& scanner, const Line& line, const std::string& after) {
    if (!scanner.atEnd()) fail(line.number, "the end of the line after " + after + atColumn(scanner.column()));
  }

  static int wholeNumber(const FieldValue& field, const Line& line, const std::string& what) {
    const double v = field.value;
    if (v != std::floor(v) || v < -32768 || v > 32767) {
      fail(line.number, what + atColumn(field.column));
    }
    return static_cast<int>(v);
  }

  // Whether the counts agree with each other: as many nodes as the floors and
  // the nodes per level make, no count wrapped. Unknown (false) until the
  // count of floors is read, with the nodal loads.
  bool countsAgree() const {
    if (!floors_) return false;
    const long long perLevel = datos_.nudosPorPiso;
    return perLevel >= 1 && *floors_ >= 0 && perLevel * (*floors_ + 1) == datos_.numNudos;
  }

  // The node of a record that is item `index` (from 0) of its kind, or nothing
  // for a node that the file does not hold; that is an error in a file whose
  // counts agree, and later, when it is not known yet, deferred.
  std::optional<int> node(const FieldValue& field, const Line& line, const char* kind, std::size_t index,
                          std::optional<Deferred>* deferred = nullptr) {
    const int n = wholeNumber(field, line, "a whole node number");
    if (n >= 1 && n <= datos_.numNudos) return n;
    Deferred error{line.number, "a node from 1 to " + std::to_string(datos_.numNudos) + atColumn(field.column) +
                                    ", but " + kind + " " + std::to_string(index + 1) + " names node " +
                                    std::to_string(n) + ", which does not exist"};
    if (deferred != nullptr) {
      if (!*deferred) *deferred = std::move(error);
    } else if (countsAgree()) {
      fail(error.line, std::move(error.expected));
    }
    return std::nullopt;
  }

  int countLine(const std::string& what) {
    const Line& line = take();
    const std::string_view text = line.text;
    std::size_t k = 1;
    while (k < text.size() && text[k] >= '0' && text[k] <= '9') ++k;
    const bool signOk = !text.empty() && (text[0] == ' ' || text[0] == '-');
    const bool digitsOk = k > 1 && k <= 6;
    if (!line.complete && (text.empty() || signOk) && k >= text.size()) throw EndOfFile{};
    const bool endOk = k == text.size() || (k + 1 == text.size() && text[k] == ' ');
    if (!signOk || !digitsOk || !endOk) fail(line.number, what + " (a sign position, digits, a blank)");
    int value = 0;
    std::from_chars(text.data() + 1, text.data() + k, value);
    if (text[0] == '-') value = -value;
    if (value < -32768 || value > 32767) fail(line.number, what + " from -32768 to 32767");
    return value;
  }

  // count records, perLine to a line; countSource says who gave the count.
  template <typename OnRecord>
  void recordList(int count, std::size_t perLine, std::string_view pattern, const std::string& what,
                  const std::string& countSource, OnRecord onRecord) {
    const std::size_t total = count > 0 ? static_cast<std::size_t>(count) : 0;
    std::vector<FieldValue> values;
    std::size_t done = 0;
    while (done < total) {
      const Line& line = take();
      LineScanner scanner(line);
      const std::size_t onLine = std::min(perLine, total - done);
      for (std::size_t r = 0; r < onLine; ++r, ++done) {
        const auto which = [&] {
          return what + " " + std::to_string(done + 1) + " of " + std::to_string(total) + ", as " +
                 countSource + " counts,";
        };
        if (scanner.atEnd() && line.complete) fail(line.number, which() + atColumn(scanner.column()));
        record(scanner, line, pattern, which, values);
        onRecord(values, line, done);
      }
      endOfLine(scanner, line,
                std::to_string(onLine) + " " + what + (onLine == 1 ? "" : "s") + ", as " +
                    countSource + " counts,");
    }
  }

  void readGeneralData() {
    heading(kDatosGenerales);
    const Line& line = take();
    LineScanner scanner(line);
    std::vector<FieldValue> values;
    record(scanner, line, kGeneralRecord, [] {
      return "the general data line (node count, bar count, nodes per level, load cases, modulus)";
    }, values);
    endOfLine(scanner, line, "the general data");
    datos_.numNudos = wholeNumber(values[0], line, "a whole node count");
    datos_.numBarras = wholeNumber(values[1], line, "a whole bar count");
    datos_.nudosPorPiso = wholeNumber(values[2], line, "a whole count of nodes per level");
    datos_.numHipotesis = wholeNumber(values[3], line, "a whole count of load cases");
    datos_.modElast = values[4].value;
    generalLine_ = line.number;
  }

  void readCoordinates(std::string_view name, std::vector<double>& out) {
    heading(name);
    out.reserve(static_cast<std::size_t>(std::max(datos_.numNudos, 0)));
    recordList(datos_.numNudos, kCoordinatesPerLine, kCoordinateRecord, "coordinate",
               "the general data line (line " + std::to_string(generalLine_) + ")",
               [&](const std::vector<FieldValue>& v, const Line&, std::size_t) { out.push_back(v[0].value); });
  }

  // The count of bar types, then a value pair for each type.
  void readBarrasTipo() {
    heading(kBarrasTipo);
    const Line& line = take();
    if (!line.complete) throw EndOfFile{};
    std::vector<double> numbers;
    std::size_t pos = 0;
    const std::string_view text = line.text;
    while (pos < text.size()) {
      if (text[pos] == ' ') {
        ++pos;
        continue;
      }
      const std::size_t end = std::min(text.find(' ', pos), text.size());
      double value = 0;
      if (!parseNumber(text.substr(pos, end - pos), value)) {
        fail(line.number, "a number" + atColumn(pos + 1));
      }
      numbers.push_back(value);
      pos = end;
    }
    // The count is compared with the values there are before it is used.
    const double types = numbers.empty() ? 0 : numbers[0];
    const std::size_t pairs = numbers.empty() ? 0 : (numbers.size() - 1) / 2;
    if (numbers.size() % 2 == 0 || types < 1 || types != static_cast<double>(pairs)) {
      fail(line.number, "the count of bar types and two values for each type");
    }
    for (std::size_t t = 0; t < pairs; ++t) {
      datos_.tiposBarra.push_back({numbers[1 + 2 * t], numbers[2 + 2 * t]});
    }
  }

  // The slots of a level line: at each node a beam slot (all but the last node
  // of a full level) and a column slot.
  std::size_t slotsPerLevel() const {
    return datos_.nudosPorPiso > 0 ? 2 * static_cast<std::size_t>(datos_.nudosPorPiso) - 1 : 0;
  }
  // The slots of a level: all of them, or two for each node of the last level
  // of a file whose nodes do not fill it.
  std::size_t slotsOfLevel(std::size_t level) const {
    const auto perLevel = static_cast<std::size_t>(datos_.nudosPorPiso);
    const std::size_t nodes = static_cast<std::size_t>(datos_.numNudos) - level * perLevel;
    return nodes >= perLevel ? slotsPerLevel() : 2 * nodes;
  }
  bool isBeamSlot(std::size_t slot) const {
    return slot % 2 == 0 && slot + 1 < slotsPerLevel();
  }
  std::size_t levelCount() const {
    if (datos_.numNudos <= 0 || datos_.nudosPorPiso <= 0) return 0;
    return static_cast<std::size_t>((datos_.numNudos + datos_.nudosPorPiso - 1) / datos_.nudosPorPiso);
  }

  static constexpr int kNoBar = -1;
  static constexpr int kBarLeftOut = -2;

  void readDefinicionBarras() {
    heading(kDefinicionBarras);
    std::vector<FieldValue> values;
    const std::string what = "a bar record (first node, second node, bar type) or " +
                             std::to_string(kBarSlot) + " blanks";
    const std::size_t levels = levelCount();
    slotBars_.reserve(levels * slotsPerLevel());
    for (std::size_t level = 0; level < levels; ++level) {
      const Line& line = take();
      definicionLines_.push_back(line.number);
      const std::size_t slots = slotsOfLevel(level);
      LineScanner scanner(line);
      for (std::size_t slot = 0; slot < slots; ++slot) {
        const Outcome blank = scanner.blanks(kBarSlot);
        if (blank == Outcome::Short) throw EndOfFile{};
        if (blank == Outcome::Matched) {
          slotBars_.push_back(kNoBar);
          continue;
        }
        record(scanner, line, kBarRecord, [&] { return what; }, values);
        const std::size_t index = datos_.barras.size() + barsLeftOut_;
        const std::optional<int> from = node(values[0], line, "bar", index, &badBarNode_);
        const std::optional<int> to = node(values[1], line, "bar", index, &badBarNode_);
        DatosBar bar;
        bar.type = wholeNumber(values[2], line, "a whole bar type");
        if (bar.type < 1 || bar.type > static_cast<int>(datos_.tiposBarra.size())) {
          fail(line.number, "a bar type from 1 to " + std::to_string(datos_.tiposBarra.size()) +
                                atColumn(values[2].column));
        }
        if (!from || !to) {
          ++barsLeftOut_;
          slotBars_.push_back(kBarLeftOut);
          continue;
        }
        bar.from = *from;
        bar.to = *to;
        slotBars_.push_back(static_cast<int>(datos_.barras.size()));
        datos_.barras.push_back(bar);
      }
      endOfLine(scanner, line, "the " + std::to_string(slots) + " slots of a level");
      headingFollowsDirectly_ = slots != slotsPerLevel();
    }
    const std::size_t records = datos_.barras.size() + barsLeftOut_;
    if (!countAgrees(datos_.numBarras, records)) {
      badBarCount_ = Deferred{generalLine_, "a bar count of " + std::to_string(low16(records)) + " (the " +
                                                std::to_string(records) + " bars of " +
                                                std::string(kDefinicionBarras) + "), not " +
                                                std::to_string(datos_.numBarras)};
    }
  }

  // Once the file shows whether its counts wrapped: the errors of the bars,
  // or the notes of what was left out.
  void settleBars() {
    if (barsSettled_) return;
    barsSettled_ = true;
    if (countsAgree()) {
      if (badBarNode_) fail(badBarNode_->line, badBarNode_->expected);
      if (badBarCount_) fail(badBarCount_->line, badBarCount_->expected);
    }
    if (!countsAgree() && floors_ && *floors_ >= 0 && datos_.nudosPorPiso >= 1) {
      const long long nodes = static_cast<long long>(datos_.nudosPorPiso) * (*floors_ + 1);
      note("the node count " + std::to_string(datos_.numNudos) + " of the general data (line " +
           std::to_string(generalLine_) + ") is the 16-bit remainder of " + std::to_string(nodes) +
           " nodes (" + std::to_string(datos_.nudosPorPiso) + " a level, " + std::to_string(*floors_ + 1) +
           " levels): the file holds " + std::to_string(std::max(datos_.numNudos, 0)) + " of them");
    }
    if (barsLeftOut_ > 0) {
      note(std::to_string(barsLeftOut_) + " bar" + plural(barsLeftOut_) +
           " of " + std::string(kDefinicionBarras) + " name nodes that the file does not hold: left out");
    }
    if (badBarCount_) {
      note("the bar count " + std::to_string(datos_.numBarras) + " of the general data is not the " +
           std::to_string(datos_.barras.size() + barsLeftOut_) + " bars that the file holds");
    }
  }

  static std::string plural(std::size_t n) { return n == 1 ? "" : "s"; }

  void note(std::string text) { datos_.notes.push_back(std::move(text)); }

  void readCargasNudos() {
    heading(kCargasNudos);
    const int countLineNumber = line_.number + 1;
    const int count = countLine("the count of nodal loads");
    // portico writes a load at the first node of every floor: the count is the floors'.
    floors_ = count;
    settleBars();
    std::size_t leftOut = 0;
    std::size_t wrapped = 0;
    recordList(count, kNodalLoadsPerLine, kNodalLoadRecord, "nodal load (node, load)",
               "line " + std::to_string(countLineNumber),
               [&](const std::vector<FieldValue>& v, const Line& line, std::size_t index) {
                 const std::optional<int> n = node(v[0], line, "nodal load", index);
                 if (!n) {
                   ++leftOut;
                   return;
                 }
                 // The load of floor f stands at its first node, f times the nodes
                 // of a level plus one; past 32767 that number wraps, and may
                 // then name a node of the file that is not the floor's.
                 const long long floorNode =
                     static_cast<long long>(datos_.nudosPorPiso) * static_cast<long long>(index + 1) + 1;
                 if (!countsAgree() && floorNode > 32767 && *n == low16(static_cast<std::size_t>(floorNode))) {
                   ++wrapped;
                   return;
                 }
                 datos_.cargasNudos.push_back({*n, v[1].value, 0, 0});
               });
    if (leftOut > 0) {
      note(std::to_string(leftOut) + " nodal load" + plural(leftOut) +
           " name nodes that the file does not hold: left out");
    }
    if (wrapped > 0) {
      note(std::to_string(wrapped) + " nodal load" + plural(wrapped) +
           " name the 16-bit remainder of their floor's first node, another node: left out");
    }
  }

  void readCargasBarras() {
    heading(kCargasBarras);
    const int countLineNumber = line_.number + 1;
    const int count = countLine("the count of beam loads");
    std::vector<FieldValue> values;
    std::size_t leftOut = 0;
    std::size_t first = 0;  // the first slot of the level
    for (std::size_t level = 0; level < definicionLines_.size(); ++level) {
      const Line& line = take();
      LineScanner scanner(line);
      const std::size_t slots = slotsOfLevel(level);
      for (std::size_t slot = 0; slot < slots; ++slot) {
        const bool beam = isBeamSlot(slot);
        const std::size_t width = beam ? kBeamLoadSlot : kColumnMarkerSlot;
        const int bar = slotBars_[first + slot];
        const auto barName = [&] {
          const std::string number = bar >= 0 ? "bar " + std::to_string(bar + 1) : "the bar";
          return number + " (line " + std::to_string(definicionLines_[level]) + ")";
        };
        const std::size_t column = scanner.column();
        const Outcome blank = scanner.blanks(width);
        if (blank == Outcome::Short) throw EndOfFile{};
        if (blank == Outcome::Matched) {
          if (bar != kNoBar) fail(line.number, "the load entry of " + barName() + atColumn(column));
          continue;
        }
        if (bar == kNoBar) {
          fail(line.number, std::to_string(width) + " blanks" + atColumn(column) +
                                ", where the level has no bar");
        }
        if (beam) {
          record(scanner, line, kBeamLoadRecord, [&] {
            return "the beam load record of " + barName() +
                   " (\"  1 \", load, \" 0 \", span, \" 270 2 \")";
          }, values);
          if (bar == kBarLeftOut) {
            ++leftOut;
            continue;
          }
          datos_.cargasBarras.push_back(
              {static_cast<std::size_t>(bar), values[0].value, 0, values[1].value, 270});
        } else {
          record(scanner, line, kColumnMarker,
                 [&] { return "the column marker \"  0\" of " + barName(); }, values);
        }
      }
      endOfLine(scanner, line, "the " + std::to_string(slots) + " slots of a level");
      headingFollowsDirectly_ = slots != slotsPerLevel();
      first += slots;
    }
    const std::size_t records = datos_.cargasBarras.size() + leftOut;
    if (!countAgrees(count, records)) {
      if (countsAgree()) {
        fail(countLineNumber, "a count of " + std::to_string(low16(records)) +
                                  " (the beam load records that follow), not " + std::to_string(count));
      }
      note("the count " + std::to_string(count) + " of " + std::string(kCargasBarras) + " (line " +
           std::to_string(countLineNumber) + ") is not the " + std::to_string(records) +
           " beam loads that the file holds");
    }
    if (leftOut > 0) {
      note(std::to_string(leftOut) + " beam load" + plural(leftOut) + " on bars left out: left out");
    }
  }

  void readApoyos() {
    heading(kDefinicionApoyos);
    const int countLineNumber = line_.number + 1;
    const int count = countLine("the count of supports");
    std::size_t leftOut = 0;
    recordList(count, kSupportsPerLine, kSupportRecord, "support (node, three codes)",
               "line " + std::to_string(countLineNumber),
               [&](const std::vector<FieldValue>& v, const Line& line, std::size_t index) {
                 constexpr const char* kDirections[] = {"x", "y", "the rotation"};
                 bool held[3] = {};
                 for (std::size_t k = 0; k < 3; ++k) {
                   const double code = v[k + 1].value;
                   if (code != 0 && code != 1) {
                     fail(line.number, "a support code 0 (restrained) or 1 (free) for " +
                                           std::string(kDirections[k]) + " of support " +
                                           std::to_string(index + 1) + atColumn(v[k + 1].column));
                   }
                   held[k] = code == 0;
                 }
                 const std::optional<int> n = node(v[0], line, "support", index);
                 if (!n) {
                   ++leftOut;
                   return;
                 }
                 datos_.apoyos.push_back({*n, held[0], held[1], held[2]});
               });
    if (leftOut > 0) {
      note(std::to_string(leftOut) + " support" + plural(leftOut) +
           " name nodes that the file does not hold: left out");
    }
  }

  void readFin() {
    heading(kFinDatos);
    const Line& line = take();
    if (line.text != kLastLine) {
      if (!line.complete && kLastLine.starts_with(line.text)) throw EndOfFile{};
      fail(line.number, quoted(kLastLine));
    }
    // Editors may add empty lines at the end.
    while (const Line* after = next()) {
      if (!after->text.empty()) {
        fail(after->number, "the end of the file after " + quoted(kLastLine));
      }
    }
  }

  LineSource& source_;
  Line line_;
  bool ended_ = false;
  Datos datos_;
  std::string_view section_ = kDatosGenerales;
  bool inBody_ = false;
  bool headingFollowsDirectly_ = false;
  int generalLine_ = 0;
  std::optional<int> floors_;
  std::vector<int> definicionLines_;  // the line of every level of bars
  std::vector<int> slotBars_;         // per slot of every level: the bar's index, kNoBar or kBarLeftOut
  std::size_t barsLeftOut_ = 0;
  std::optional<Deferred> badBarNode_;
  std::optional<Deferred> badBarCount_;
  bool barsSettled_ = false;
};

}  // namespace

Datos readDatos(std::string_view bytes) {
  LineSource source(bytes);
  return Reader(source).read();
}

Datos readDatos(std::istream& in) {
  LineSource source(in);
  return Reader(source).read();
}

}  // namespace portico::datos
