#include "datos/datos_reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "frame/data_file_texts.hpp"

namespace portico::datos {

DatosError::DatosError(int line, std::string expected)
    : std::runtime_error("line " + std::to_string(line) + ": expected " + expected),
      line_(line),
      expected_(std::move(expected)) {}

namespace {

struct Line {
  std::string_view text;
  int number = 0;         // from 1
  bool complete = true;  // false for a last line that lacks its line end
};

// Lines end at LF; a CR before it belongs to the line end.
std::vector<Line> splitLines(std::string_view bytes) {
  std::vector<Line> lines;
  std::size_t start = 0;
  int number = 1;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    const bool complete = end != std::string_view::npos;
    if (!complete) end = bytes.size();
    std::string_view text = bytes.substr(start, end - start);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    lines.push_back({text, number++, complete});
    start = complete ? end + 1 : end;
  }
  return lines;
}

// The value of a number text as portico writes it: an optional minus, digits
// with at most one point, and an exponent part "E+020" where there is one.
// Every value of the file is a 16-bit count or a binary32 real, so nothing
// beyond the binary32 range is a value.
bool parseNumber(std::string_view text, double& value) {
  if (text.empty() || text.front() == '+') return false;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && std::fabs(value) <= std::numeric_limits<float>::max();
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

using namespace datos;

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

class Reader {
 public:
  explicit Reader(std::string_view bytes) : lines_(splitLines(bytes)) {}

  Datos read() {
    if (lines_.empty()) fail(1, "the title line: the file is empty");
    datos_.titulo = std::string(take().text);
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
    }
    return std::move(datos_);
  }

 private:
  struct EndOfFile {};  // the file runs out: what was read is kept

  [[noreturn]] static void fail(int line, std::string expected) {
    throw DatosError(line, std::move(expected));
  }

  int endLineNumber() const {
    if (lines_.empty()) return 1;
    const Line& last = lines_.back();
    return last.complete ? last.number + 1 : last.number;
  }

  const Line& take() {
    if (next_ >= lines_.size()) throw EndOfFile{};
    return lines_[next_++];
  }

  void expectEmpty(const std::string& what) {
    const Line& line = take();
    if (!line.text.empty()) fail(line.number, what);
  }

  void heading(std::string_view name) {
    section_ = name;
    inBody_ = false;
    expectEmpty("an empty line before the heading " + quoted(name));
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

  // A node number of the record that is item `index` (from 0) of its kind.
  int node(const FieldValue& field, const Line& line, const char* kind, std::size_t index) {
    const int n = wholeNumber(field, line, "a whole node number");
    if (n < 1 || n > datos_.numNudos) {
      fail(line.number, "a node from 1 to " + std::to_string(datos_.numNudos) + atColumn(field.column) +
                            ", but " + kind + " " + std::to_string(index + 1) + " names node " +
                            std::to_string(n) + ", which does not exist");
    }
    return n;
  }

  int nextLineNumber() const { return next_ < lines_.size() ? lines_[next_].number : endLineNumber(); }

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
    const int value = std::stoi(std::string(text.substr(1, k - 1))) * (text[0] == '-' ? -1 : 1);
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
        onRecord(values, line);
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
               [&](const std::vector<FieldValue>& v, const Line&) { out.push_back(v[0].value); });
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
    const double types = numbers.empty() ? 0 : numbers[0];
    if (types < 1 || types != std::floor(types) || numbers.size() != 1 + 2 * static_cast<std::size_t>(types)) {
      fail(line.number, "the count of bar types and two values for each type");
    }
    for (std::size_t t = 0; t < static_cast<std::size_t>(types); ++t) {
      datos_.tiposBarra.push_back({numbers[1 + 2 * t], numbers[2 + 2 * t]});
    }
  }

  // The slots of a level line: at each node a beam slot (all but the last node)
  // and a column slot.
  std::size_t slotsPerLevel() const {
    return datos_.nudosPorPiso > 0 ? 2 * static_cast<std::size_t>(datos_.nudosPorPiso) - 1 : 0;
  }
  bool isBeamSlot(std::size_t slot) const {
    return slot % 2 == 0 && slot + 1 < slotsPerLevel();
  }
  std::size_t levelCount() const {
    if (datos_.numNudos <= 0 || datos_.nudosPorPiso <= 0) return 0;
    return static_cast<std::size_t>((datos_.numNudos + datos_.nudosPorPiso - 1) / datos_.nudosPorPiso);
  }

  void readDefinicionBarras() {
    heading(kDefinicionBarras);
    std::vector<FieldValue> values;
    const std::size_t slots = slotsPerLevel();
    const std::string what = "a bar record (first node, second node, bar type) or " +
                             std::to_string(kBarSlot) + " blanks";
    for (std::size_t level = 0; level < levelCount(); ++level) {
      const Line& line = take();
      definicionLines_.push_back(line.number);
      slotBars_.emplace_back(slots, -1);
      LineScanner scanner(line);
      for (std::size_t slot = 0; slot < slots; ++slot) {
        const Outcome blank = scanner.blanks(kBarSlot);
        if (blank == Outcome::Short) throw EndOfFile{};
        if (blank == Outcome::Matched) continue;
        record(scanner, line, kBarRecord, [&] { return what; }, values);
        DatosBar bar;
        bar.from = node(values[0], line, "bar", datos_.barras.size());
        bar.to = node(values[1], line, "bar", datos_.barras.size());
        bar.type = wholeNumber(values[2], line, "a whole bar type");
        if (bar.type < 1 || bar.type > static_cast<int>(datos_.tiposBarra.size())) {
          fail(line.number, "a bar type from 1 to " + std::to_string(datos_.tiposBarra.size()) +
                                atColumn(values[2].column));
        }
        slotBars_.back()[slot] = static_cast<int>(datos_.barras.size());
        datos_.barras.push_back(bar);
      }
      endOfLine(scanner, line, "the " + std::to_string(slots) + " slots of a level");
    }
    if (!countAgrees(datos_.numBarras, datos_.barras.size())) {
      fail(generalLine_, "a bar count of " + std::to_string(low16(datos_.barras.size())) +
                             " (the " + std::to_string(datos_.barras.size()) +
                             " bars of " + std::string(kDefinicionBarras) + "), not " +
                             std::to_string(datos_.numBarras));
    }
  }

  void readCargasNudos() {
    heading(kCargasNudos);
    const int countLineNumber = nextLineNumber();
    const int count = countLine("the count of nodal loads");
    recordList(count, kNodalLoadsPerLine, kNodalLoadRecord, "nodal load (node, load)",
               "line " + std::to_string(countLineNumber),
               [&](const std::vector<FieldValue>& v, const Line& line) {
                 const int n = node(v[0], line, "nodal load", datos_.cargasNudos.size());
                 datos_.cargasNudos.push_back({n, v[1].value, 0, 0});
               });
  }

  void readCargasBarras() {
    heading(kCargasBarras);
    const int countLineNumber = nextLineNumber();
    const int count = countLine("the count of beam loads");
    std::vector<FieldValue> values;
    const std::size_t slots = slotsPerLevel();
    for (std::size_t level = 0; level < slotBars_.size(); ++level) {
      const Line& line = take();
      LineScanner scanner(line);
      for (std::size_t slot = 0; slot < slots; ++slot) {
        const bool beam = isBeamSlot(slot);
        const std::size_t width = beam ? kBeamLoadSlot : kColumnMarkerSlot;
        const int bar = slotBars_[level][slot];
        const auto barName = [&] {
          return "bar " + std::to_string(bar + 1) + " (line " +
                 std::to_string(definicionLines_[level]) + ")";
        };
        const std::size_t column = scanner.column();
        const Outcome blank = scanner.blanks(width);
        if (blank == Outcome::Short) throw EndOfFile{};
        if (blank == Outcome::Matched) {
          if (bar >= 0) fail(line.number, "the load entry of " + barName() + atColumn(column));
          continue;
        }
        if (bar < 0) {
          fail(line.number, std::to_string(width) + " blanks" + atColumn(column) +
                                ", where the level has no bar");
        }
        if (beam) {
          record(scanner, line, kBeamLoadRecord, [&] {
            return "the beam load record of " + barName() +
                   " (\"  1 \", load, \" 0 \", span, \" 270 2 \")";
          }, values);
          datos_.cargasBarras.push_back(
              {static_cast<std::size_t>(bar), values[0].value, 0, values[1].value, 270});
        } else {
          record(scanner, line, kColumnMarker,
                 [&] { return "the column marker \"  0\" of " + barName(); }, values);
        }
      }
      endOfLine(scanner, line, "the " + std::to_string(slots) + " slots of a level");
    }
    if (!countAgrees(count, datos_.cargasBarras.size())) {
      fail(countLineNumber, "a count of " + std::to_string(low16(datos_.cargasBarras.size())) +
                                " (the beam load records that follow), not " + std::to_string(count));
    }
  }

  void readApoyos() {
    heading(kDefinicionApoyos);
    const int countLineNumber = nextLineNumber();
    const int count = countLine("the count of supports");
    recordList(count, kSupportsPerLine, kSupportRecord, "support (node, three codes)",
               "line " + std::to_string(countLineNumber),
               [&](const std::vector<FieldValue>& v, const Line& line) {
                 const int n = node(v[0], line, "support", datos_.apoyos.size());
                 datos_.apoyos.push_back({n, v[1].value == 0, v[2].value == 0, v[3].value == 0});
               });
  }

  void readFin() {
    heading(kFinDatos);
    const Line& line = take();
    if (line.text != kLastLine) {
      if (!line.complete && kLastLine.starts_with(line.text)) throw EndOfFile{};
      fail(line.number, quoted(kLastLine));
    }
    if (next_ < lines_.size()) {
      fail(lines_[next_].number, "the end of the file after " + quoted(kLastLine));
    }
  }

  std::vector<Line> lines_;
  std::size_t next_ = 0;
  Datos datos_;
  std::string_view section_ = kDatosGenerales;
  bool inBody_ = false;
  int generalLine_ = 0;
  std::vector<int> definicionLines_;         // the line of every level of bars
  std::vector<std::vector<int>> slotBars_;  // per level and slot: the bar's index, or -1
};

}  // namespace

Datos readDatos(std::string_view bytes) { return Reader(bytes).read(); }

}  // namespace portico::datos
