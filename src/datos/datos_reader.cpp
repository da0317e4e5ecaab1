#include "datos/datos_reader.hpp"

#include <algorithm>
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

DatosError::DatosError(int line, std::string message)
    : std::runtime_error("línea " + std::to_string(line) + ": " + message), line_(line), message_(std::move(message)) {}

std::string datosErrorText(std::string_view shown, const DatosError& error) {
  return std::string(shown) + ":" + std::to_string(error.line()) + ": " + error.message();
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
      throw DatosError(number_ + 1, "el fichero pasa de " + std::to_string(kMaxDatosBytes) +
                                        " bytes, más que cualquier DATOS que escriba portico");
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

// Every value of the file is a 16-bit count or a single-precision real, so a
// value is in range when it rounds to a finite single: below the largest
// single plus half its last unit. The writer's text of the largest single
// (3.402823466385289E+038) is a little above the single itself.
constexpr double kSingleLimit =
    static_cast<double>(std::numeric_limits<float>::max()) + 0x1p103;

enum class Value { Ok, NotANumber, OutOfRange };

// The value of a number text: an optional minus, digits with at most one
// point, an optional exponent part ("E+020"); after the overflow mark "%" as
// well, where portico wrote a value too wide for its field.
Value parseNumber(std::string_view text, double& value) {
  if (text.starts_with('%')) text.remove_prefix(1);
  double read = 0;
  if (!decimalValue(text, read)) return Value::NotANumber;
  if (!(std::fabs(read) < kSingleLimit)) return Value::OutOfRange;
  value = read;
  return Value::Ok;
}

// A piece of the file as a message shows it: printable ASCII, the rest "?",
// and no longer than a message needs.
std::string shownText(std::string_view text) {
  constexpr std::size_t kLongest = 30;
  std::string out;
  for (const char c : text.substr(0, kLongest)) out.push_back(c >= ' ' && c <= '~' ? c : '?');
  if (text.size() > kLongest) out += "...";
  return out;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// "de" before a name, "del" for one that begins with "el".
std::string of(std::string_view name) {
  if (name.starts_with("el ")) return "del " + std::string(name.substr(3));
  return "de " + std::string(name);
}

std::string atColumn(std::size_t column) { return ", en la columna " + std::to_string(column) + ","; }

// A value of a record: its text and the column where it begins (from 1).
struct Token {
  std::string_view text;
  std::size_t column = 0;
};

// The values of a line, separated by blanks, read from left to right. A value
// that reaches the end of a line that the file cuts short may itself be cut.
class Tokens {
 public:
  explicit Tokens(const Line& line) : line_(line) {}

  // The column of the next value, or of the line's end.
  std::size_t column() {
    skipBlanks();
    return pos_ + 1;
  }
  bool atEnd() {
    skipBlanks();
    return pos_ >= line_.text.size();
  }
  // The next value; there must be one (atEnd() is false). It ends at a blank
  // or where the overflow mark of another begins; the overflow text of a
  // value that did not fit its field ends in a blank of its own, taken with it.
  Token next() {
    skipBlanks();
    const std::size_t start = pos_;
    const std::size_t end = line_.text.find_first_of(" %", pos_ + 1);
    pos_ = end == std::string_view::npos ? line_.text.size() : end;
    const Token token{line_.text.substr(start, pos_ - start), start + 1};
    if (line_.text[start] == '%' && pos_ < line_.text.size() && line_.text[pos_] == ' ') ++pos_;
    return token;
  }
  // Whether the value may be cut short: it runs to the end of a line that
  // lacks its line end; a value in the columns that portico writes it in is
  // whole when the line reaches the end of its field.
  bool mayBeCut(const Token& token, std::size_t fieldEnd = std::string_view::npos) const {
    const std::size_t end = token.column - 1 + token.text.size();
    if (line_.complete || end < line_.text.size()) return false;
    return token.text.starts_with('%') || end < fieldEnd;
  }
  void moveTo(std::size_t pos) { pos_ = pos; }
  std::size_t position() const { return pos_; }

 private:
  void skipBlanks() {
    while (pos_ < line_.text.size() && line_.text[pos_] == ' ') ++pos_;
  }
  const Line& line_;
  std::size_t pos_ = 0;
};

// A coordinate in the columns of "####.##" as portico writes it: blanks, an
// optional minus, the integer digits, the point and two decimals, seven
// columns in all; fields stand side by side, so a full one touches the next.
// The length of the field's text, or 0 when the columns hold no such field.
std::size_t coordinateField(std::string_view rest) {
  constexpr std::size_t kWidth = kCoordinateRecord.size();
  constexpr std::size_t kDecimals = 2;
  if (rest.size() < kWidth) return 0;
  const std::string_view field = rest.substr(0, kWidth);
  std::size_t k = field.find_first_not_of(' ');
  if (k == std::string_view::npos) return 0;
  if (field[k] == '-') ++k;
  const std::size_t digits = k;
  while (k < kWidth && field[k] >= '0' && field[k] <= '9') ++k;
  if (k == digits || k + 1 + kDecimals != kWidth || field[k] != '.') return 0;
  for (std::size_t d = k + 1; d < kWidth; ++d) {
    if (field[d] < '0' || field[d] > '9') return 0;
  }
  return kWidth;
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

std::int16_t low16(long long value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

// A count of the file agrees with its records when it is their number in 16
// bits (the largest frame's 65016 bars are counted -520), or when it is
// negative and there are none: a negative count writes no record.
bool countAgrees(int count, std::size_t records) {
  return low16(static_cast<long long>(records)) == count || (records == 0 && count < 0);
}

// "1 barra", "3 barras".
std::string counted(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The largest counts of floors and of bays that portico writes a whole file for.
constexpr long long kMostFloors = 16382;
constexpr long long kMostNodesPerLevel = 16383;

class Reader {
 public:
  explicit Reader(LineSource& source) : source_(source) {}

  Datos read() {
    const Line* title = next();
    if (title == nullptr) fail(1, "el fichero está vacío: falta hasta la línea del título");
    if (title->text.starts_with(kByteOrderMark)) {
      datos_.titulo = cp437Title(title->text.substr(kByteOrderMark.size()));
    } else {
      datos_.titulo = std::string(title->text);
    }
    try {
      readGeneralData();
    } catch (const EndOfFile&) {
      fail(endLineNumber(), "el fichero acaba antes de la línea de los datos generales, en la sección " +
                                quoted(kDatosGenerales));
    }
    try {
      readCoordinates(kAbscisas, "la abscisa", datos_.abscisas);
      readCoordinates(kOrdenadas, "la ordenada", datos_.ordenadas);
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
    settle();
    return std::move(datos_);
  }

 private:
  struct EndOfFile {};  // the file runs out: what was read is kept

  // An error that depends on whether the file's counts wrapped, which only
  // its later sections show.
  struct Doubt {
    int line = 0;
    std::string message;
  };

  // A file that is not a DATOS. A doubt on an earlier line is reported first
  // when the file cannot be one whose counts wrapped.
  [[noreturn]] void fail(int line, std::string message) {
    if (firstDoubt_ && !canBeWrapped()) throw DatosError(firstDoubt_->line, firstDoubt_->message);
    throw DatosError(line, std::move(message));
  }

  template <typename Message>
  void doubt(int line, Message message) {
    if (!firstDoubt_ || line < firstDoubt_->line) firstDoubt_ = Doubt{line, message()};
  }

  // Whether the counts of the file are those that portico writes for a frame
  // whose 16-bit counts wrapped or are negative: F floors (the count of nodal
  // loads; unknown until it is read) and P nodes a level, counted as portico
  // counts them, in 16 bits, so that the file cannot hold the whole frame.
  bool canBeWrapped() const {
    const long long perLevel = datos_.nudosPorPiso;
    if (generalLine_ == 0 || perLevel < 0 || perLevel > kMostNodesPerLevel) return false;
    const auto fits = [&](long long floors) {
      if (low16(perLevel * (floors + 1)) != datos_.numNudos) return false;
      if (low16((2 * perLevel - 1) * floors) != datos_.numBarras) return false;
      if (beamLoadCount_ && *beamLoadCount_ != low16(floors * (perLevel - 1))) return false;
      if (supportCount_ && *supportCount_ != perLevel) return false;
      return perLevel * (floors + 1) != datos_.numNudos || floors < 0 || perLevel < 1;
    };
    if (floors_) return *floors_ >= -1 && *floors_ <= kMostFloors && fits(*floors_);
    for (long long floors = -1; floors <= kMostFloors; ++floors) {
      if (fits(floors)) return true;
    }
    return false;
  }

  // Once the file is read, or ends: a file whose counts did not wrap holds
  // every node that its records name and agrees with its counts; one whose
  // counts wrapped leaves out what names a node it does not hold, with notes.
  void settle() {
    const bool wrapped = canBeWrapped();
    if (!wrapped && firstDoubt_) throw DatosError(firstDoubt_->line, firstDoubt_->message);
    std::size_t floorWrapped = 0;
    for (const PendingNodalLoad& pending : nodalLoads_) {
      if (wrapped && pending.floorWrapped) {
        ++floorWrapped;
      } else {
        datos_.cargasNudos.push_back(pending.load);
      }
    }
    if (!wrapped) return;
    const long long perLevel = datos_.nudosPorPiso;
    if (floors_ && *floors_ >= 0 && perLevel >= 1 && perLevel * (*floors_ + 1) != datos_.numNudos) {
      const long long nodes = perLevel * (*floors_ + 1);
      note("el número de nudos " + std::to_string(datos_.numNudos) + " de los datos generales (línea " +
           std::to_string(generalLine_) + ") es el resto de 16 bits de " + std::to_string(nodes) + " nudos (" +
           std::to_string(perLevel) + " por nivel, " + std::to_string(*floors_ + 1) +
           " niveles): el fichero tiene " + std::to_string(std::max(datos_.numNudos, 0)) + " de ellos");
    }
    if (barsLeftOut_ > 0) {
      note(counted(barsLeftOut_, "barra", "barras") + " de " + std::string(kDefinicionBarras) +
           (barsLeftOut_ == 1 ? " nombra un nudo que el fichero no tiene: se omite"
                              : " nombran nudos que el fichero no tiene: se omiten"));
    }
    if (barCountDisagrees_) {
      note("el número de barras " + std::to_string(datos_.numBarras) + " de los datos generales no es el de las " +
           std::to_string(barRecords_) + " barras que tiene el fichero");
    }
    if (nodalLoadsLeftOut_ > 0) {
      note(counted(nodalLoadsLeftOut_, "carga en nudo", "cargas en nudos") +
           (nodalLoadsLeftOut_ == 1 ? " nombra un nudo que el fichero no tiene: se omite"
                                    : " nombran nudos que el fichero no tiene: se omiten"));
    }
    if (floorWrapped > 0) {
      note(counted(floorWrapped, "carga en nudo", "cargas en nudos") +
           (floorWrapped == 1 ? " nombra" : " nombran") +
           " el resto de 16 bits del primer nudo de su piso, que es otro nudo: " +
           (floorWrapped == 1 ? "se omite" : "se omiten"));
    }
    if (beamLoadCountDisagrees_) {
      note("el número de cargas en barras " + std::to_string(*beamLoadCount_) + " de " +
           std::string(kCargasBarras) + " no es el de las " + std::to_string(beamLoadRecords_) +
           " cargas que tiene el fichero");
    }
    if (beamLoadsLeftOut_ > 0) {
      note(counted(beamLoadsLeftOut_, "carga en barra", "cargas en barras") +
           (beamLoadsLeftOut_ == 1 ? " es de una barra omitida: se omite" : " son de barras omitidas: se omiten"));
    }
    if (supportsLeftOut_ > 0) {
      note(counted(supportsLeftOut_, "apoyo", "apoyos") +
           (supportsLeftOut_ == 1 ? " nombra un nudo que el fichero no tiene: se omite"
                                  : " nombran nudos que el fichero no tiene: se omiten"));
    }
  }

  void note(std::string text) { datos_.notes.push_back(std::move(text)); }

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
    if (!headingFollowsDirectly_) expectEmpty("se esperaba una línea vacía antes del encabezado " + quoted(name));
    headingFollowsDirectly_ = false;
    const Line& line = take();
    if (line.text != name) {
      if (!line.complete && name.starts_with(line.text)) throw EndOfFile{};
      fail(line.number, "se esperaba el encabezado " + quoted(name));
    }
    inBody_ = true;
    expectEmpty("se esperaba una línea vacía después del encabezado " + quoted(name));
  }

  // The value of a field; name() says which field it is, for the message.
  template <typename Name>
  double real(const Token& token, const Line& line, Name name) {
    double value = 0;
    switch (parseNumber(token.text, value)) {
      case Value::Ok:
        return value;
      case Value::NotANumber:
        fail(line.number, name() + atColumn(token.column) + " no es un número: " + quoted(shownText(token.text)));
      case Value::OutOfRange:
        break;
    }
    fail(line.number, name() + atColumn(token.column) + " está fuera de rango: " + quoted(shownText(token.text)) +
                          " (los valores del fichero son de precisión simple: su magnitud no llega a 3.4028236E+38)");
  }

  template <typename Name>
  int whole(const Token& token, const Line& line, Name name) {
    // Most whole values are a few digits: read at once.
    const std::string_view text = token.text;
    if (!text.empty() && text.size() <= 4 && text.find_first_not_of("0123456789") == std::string_view::npos) {
      int digits = 0;
      for (const char c : text) digits = digits * 10 + (c - '0');
      return digits;
    }
    const double value = real(token, line, name);
    if (value != std::floor(value) || value < -32768 || value > 32767) {
      fail(line.number, name() + atColumn(token.column) + " no es un número entero de -32768 a 32767: " +
                            quoted(shownText(token.text)));
    }
    return static_cast<int>(value);
  }

  // The next value of a record, which the line must hold; a line cut short
  // ends the reading. missing() says what the line lacks.
  template <typename Missing>
  Token field(Tokens& tokens, const Line& line, Missing missing) {
    if (tokens.atEnd()) {
      if (!line.complete) throw EndOfFile{};
      fail(line.number, "la línea acaba" + atColumn(tokens.column()) + " antes " + of(missing()));
    }
    return tokens.next();
  }

  // The last value of a record: one that may be cut short ends the reading.
  template <typename Missing>
  Token lastField(Tokens& tokens, const Line& line, Missing missing) {
    const Token token = field(tokens, line, missing);
    if (tokens.mayBeCut(token)) throw EndOfFile{};
    return token;
  }

  void endOfLine(Tokens& tokens, const Line& line, const std::string& after) {
    if (!tokens.atEnd()) fail(line.number, "la línea sigue" + atColumn(tokens.column()) + " después " + of(after));
  }

  // The node that a record names, or nothing for a node that the file does
  // not hold: an error unless the file's counts wrapped.
  template <typename Name>
  std::optional<int> node(int n, const Line& line, const Token& token, Name record) {
    if (n >= 1 && n <= datos_.numNudos) return n;
    doubt(line.number, [&] {
      return record() + " nombra" + atColumn(token.column) + " el nudo " + std::to_string(n) + ", que no existe: " +
             (datos_.numNudos > 0 ? "los nudos del fichero van de 1 a " + std::to_string(datos_.numNudos)
                                  : std::string("el fichero no tiene nudos"));
    });
    return std::nullopt;
  }

  // A count line, a whole number in free format.
  int countLine(const char* what) {
    const Line& line = take();
    Tokens tokens(line);
    const Token token = lastField(tokens, line, [&] { return std::string(what); });
    const int value = whole(token, line, [&] { return std::string(what); });
    endOfLine(tokens, line, what);
    return value;
  }

  // count records of `fields` values, perLine to a line; record(k) names
  // record k (from 0), countLine is the line of their count.
  template <typename Name, typename OnRecord>
  void recordList(int count, std::size_t perLine, std::size_t fields, int countLineNumber, const char* one,
                  const char* many, Name record, OnRecord onRecord) {
    const std::size_t total = count > 0 ? static_cast<std::size_t>(count) : 0;
    std::vector<Token> values(fields);
    std::size_t done = 0;
    while (done < total) {
      const Line& line = take();
      Tokens tokens(line);
      const std::size_t onLine = std::min(perLine, total - done);
      for (std::size_t r = 0; r < onLine; ++r, ++done) {
        const auto missing = [&] {
          return record(done) + " (" + std::to_string(done + 1) + " de las " + std::to_string(total) +
                 " que cuenta la línea " + std::to_string(countLineNumber) + ", " + std::to_string(perLine) +
                 " por línea)";
        };
        for (std::size_t k = 0; k + 1 < fields; ++k) values[k] = field(tokens, line, missing);
        values[fields - 1] = lastField(tokens, line, missing);
        onRecord(values, line, done);
      }
      endOfLine(tokens, line, counted(onLine, one, many) + " (la línea " + std::to_string(countLineNumber) +
                                  " cuenta " + std::to_string(total) + ", " + std::to_string(perLine) +
                                  " por línea)");
      if (!line.complete) throw EndOfFile{};
    }
  }

  void readGeneralData() {
    heading(kDatosGenerales);
    const Line& line = take();
    Tokens tokens(line);
    static constexpr const char* kNames[] = {"el número de nudos", "el número de barras",
                                             "el número de nudos por nivel", "el número de hipótesis de carga",
                                             "el módulo de elasticidad E"};
    int counts[4] = {};
    for (std::size_t k = 0; k < 5; ++k) {
      const auto name = [&] { return std::string(kNames[k]); };
      const auto missing = [&] {
        return std::string(kNames[k]) + ", el dato " + std::to_string(k + 1) +
               " de los cinco de la línea (nudos, barras, nudos por nivel, hipótesis, módulo de elasticidad)";
      };
      const Token token = field(tokens, line, missing);
      // A general data line in portico's columns is whole without its line end.
      if (tokens.mayBeCut(token, k < 4 ? std::string_view::npos : kGeneralRecord.size())) throw EndOfFile{};
      if (k < 4) {
        counts[k] = whole(token, line, name);
      } else {
        datos_.modElast = real(token, line, name);
      }
      if (k == 2) perLevelColumn_ = token.column;
    }
    endOfLine(tokens, line, "los cinco datos generales");
    datos_.numNudos = counts[0];
    datos_.numBarras = counts[1];
    datos_.nudosPorPiso = counts[2];
    datos_.numHipotesis = counts[3];
    if (datos_.numNudos > 0 && datos_.nudosPorPiso < 1) {
      fail(line.number, "el número de nudos por nivel" + atColumn(perLevelColumn_) + " es " +
                            std::to_string(datos_.nudosPorPiso) + ", pero un fichero con nudos tiene al menos uno por nivel");
    }
    generalLine_ = line.number;
  }

  // The coordinates of the nodes, ten to a line in the columns that portico
  // writes them in; a value that an edit made wider or narrower is read up to
  // the blank that ends it.
  void readCoordinates(std::string_view name, const char* what, std::vector<double>& out) {
    heading(name);
    const std::size_t total = static_cast<std::size_t>(std::max(datos_.numNudos, 0));
    const std::size_t perLine = static_cast<std::size_t>(kCoordinatesPerLine);
    out.reserve(total);
    while (out.size() < total) {
      const Line& line = take();
      const std::string_view text = line.text;
      const std::size_t onLine = std::min(perLine, total - out.size());
      Tokens tokens(line);
      for (std::size_t r = 0; r < onLine; ++r) {
        const std::size_t n = out.size() + 1;
        const auto coordinate = [&] { return std::string(what) + " del nudo " + std::to_string(n); };
        const std::size_t pos = tokens.position();
        std::size_t width = pos < text.size() && text[pos] != '%' ? coordinateField(text.substr(pos)) : 0;
        // A field that runs on into digits is a longer value, unless the
        // digits are the next field's, as a full one touches this one.
        const std::size_t after = pos + width;
        if (width > 0 && after < text.size() && (text[after] == '.' || (text[after] >= '0' && text[after] <= '9')) &&
            coordinateField(text.substr(after)) == 0) {
          width = 0;
        }
        if (width > 0) {
          const std::string_view digits = text.substr(pos, width);
          const std::size_t first = digits.find_first_not_of(' ');
          out.push_back(real({digits.substr(first), pos + first + 1}, line, coordinate));
          tokens.moveTo(pos + width);
          continue;
        }
        const Token token = lastField(tokens, line, [&] {
          return coordinate() + " (la línea " + std::to_string(generalLine_) + " cuenta " + std::to_string(total) +
                 " nudos, " + std::to_string(perLine) + " por línea)";
        });
        out.push_back(real(token, line, coordinate));
      }
      endOfLine(tokens, line, counted(onLine, "coordenada", "coordenadas") + " (la línea " +
                                  std::to_string(generalLine_) + " cuenta " + std::to_string(total) + " nudos, " +
                                  std::to_string(perLine) + " por línea)");
      if (!line.complete && out.size() < total) throw EndOfFile{};
    }
  }

  // The count of bar types, then a value pair for each type.
  void readBarrasTipo() {
    heading(kBarrasTipo);
    const Line& line = take();
    if (!line.complete) throw EndOfFile{};
    Tokens tokens(line);
    std::vector<double> numbers;
    while (!tokens.atEnd()) {
      const Token token = tokens.next();
      const std::size_t k = numbers.size();
      numbers.push_back(real(token, line, [&] {
        if (k == 0) return std::string("el número de tipos de barra");
        const std::string type = std::to_string((k + 1) / 2);
        return k % 2 == 1 ? "el momento de inercia I del tipo " + type : "el área A del tipo " + type;
      }));
    }
    // The count is compared with the values there are before it is used.
    const double types = numbers.empty() ? 0 : numbers[0];
    const std::size_t pairs = numbers.empty() ? 0 : (numbers.size() - 1) / 2;
    if (numbers.size() % 2 == 0 || types < 1 || types != static_cast<double>(pairs)) {
      fail(line.number, "se esperaba el número de tipos de barra y dos valores (I, A) por tipo, pero la línea tiene " +
                            counted(numbers.size(), "valor", "valores"));
    }
    for (std::size_t t = 0; t < pairs; ++t) {
      datos_.tiposBarra.push_back({numbers[1 + 2 * t], numbers[2 + 2 * t]});
    }
  }

  std::size_t levelCount() const {
    if (datos_.numNudos <= 0 || datos_.nudosPorPiso <= 0) return 0;
    return static_cast<std::size_t>((datos_.numNudos + datos_.nudosPorPiso - 1) / datos_.nudosPorPiso);
  }
  bool isPartialLevel(std::size_t level) const {
    return level + 1 == levelCount() && datos_.numNudos % datos_.nudosPorPiso != 0;
  }

  static std::string barName(std::size_t record) { return "la barra " + std::to_string(record + 1); }

  // One line for each level of nodes, its bars in the order of the file: the
  // first node, the second node and the bar type of each.
  void readDefinicionBarras() {
    heading(kDefinicionBarras);
    const std::size_t levels = levelCount();
    for (std::size_t level = 0; level < levels; ++level) {
      const Line& line = take();
      definicionLines_.push_back(line.number);
      levelBars_.emplace_back();
      Tokens tokens(line);
      while (!tokens.atEnd()) {
        const std::size_t record = barRecords_;
        const auto missing = [&] {
          return "completar el registro de " + barName(record) + " (primer nudo, segundo nudo, tipo de barra)";
        };
        const Token from = field(tokens, line, missing);
        const Token to = field(tokens, line, missing);
        const Token type = lastField(tokens, line, missing);
        DatosBar bar;
        bar.from = whole(from, line, [&] { return "el primer nudo de " + barName(record); });
        bar.to = whole(to, line, [&] { return "el segundo nudo de " + barName(record); });
        bar.type = whole(type, line, [&] { return "el tipo de " + barName(record); });
        if (bar.type < 1 || bar.type > static_cast<int>(datos_.tiposBarra.size())) {
          fail(line.number, "el tipo de " + barName(record) + atColumn(type.column) + " es " +
                                std::to_string(bar.type) + ", pero los tipos de " + std::string(kBarrasTipo) +
                                " van de 1 a " + std::to_string(datos_.tiposBarra.size()));
        }
        ++barRecords_;
        const auto name = [&] { return barName(record); };
        const std::optional<int> fromNode = node(bar.from, line, from, name);
        const std::optional<int> toNode = fromNode ? node(bar.to, line, to, name) : std::nullopt;
        if (!fromNode || !toNode) {
          ++barsLeftOut_;
          levelBars_.back().push_back({record, kLeftOut});
          continue;
        }
        levelBars_.back().push_back({record, datos_.barras.size()});
        datos_.barras.push_back(bar);
      }
      if (!line.complete) throw EndOfFile{};
      headingFollowsDirectly_ = isPartialLevel(level);
    }
    if (!countAgrees(datos_.numBarras, barRecords_)) {
      barCountDisagrees_ = true;
      doubt(generalLine_, [&] {
        return "el número de barras " + std::to_string(datos_.numBarras) + " no es el de las " +
               std::to_string(barRecords_) + " barras de " + std::string(kDefinicionBarras) +
               (barRecords_ > 32767 ? " (" + std::to_string(low16(static_cast<long long>(barRecords_))) +
                                          " en 16 bits)"
                                    : std::string());
      });
    }
  }

  void readCargasNudos() {
    heading(kCargasNudos);
    const int countLineNumber = line_.number + 1;
    const int count = countLine("el número de cargas en nudos");
    // portico writes a load at the first node of every floor: the count is the floors'.
    floors_ = count;
    const auto name = [](std::size_t k) { return "la carga en nudo " + std::to_string(k + 1); };
    recordList(count, kNodalLoadsPerLine, 4, countLineNumber, "carga en nudo", "cargas en nudos", name,
               [&](const std::vector<Token>& v, const Line& line, std::size_t index) {
                 const int n = whole(v[0], line, [&] { return "el nudo " + of(name(index)); });
                 DatosNodalLoad load{n, 0, 0, 0};
                 load.fx = real(v[1], line, [&] { return "la fuerza Fx de " + name(index); });
                 load.fy = real(v[2], line, [&] { return "la fuerza Fy de " + name(index); });
                 load.mz = real(v[3], line, [&] { return "el momento Mz de " + name(index); });
                 if (!node(n, line, v[0], [&] { return name(index); })) {
                   ++nodalLoadsLeftOut_;
                   return;
                 }
                 // The load of floor f stands at its first node, f times the nodes
                 // of a level plus one; past 32767 that number wraps, and may
                 // then name a node of the file that is not the floor's.
                 const long long floorNode =
                     static_cast<long long>(datos_.nudosPorPiso) * static_cast<long long>(index + 1) + 1;
                 const bool floorWrapped = floorNode > 32767 && n == low16(floorNode);
                 nodalLoads_.push_back({load, floorWrapped});
               });
  }

  // One line for each level, in the order of its bars: for each bar 0 (no
  // load), or 1 and its load: q, where it starts a, the loaded length L, the
  // angle and the type of load, 2 (uniform).
  void readCargasBarras() {
    heading(kCargasBarras);
    const int countLineNumber = line_.number + 1;
    beamLoadCount_ = countLine("el número de cargas en barras");
    for (std::size_t level = 0; level < definicionLines_.size(); ++level) {
      const Line& line = take();
      Tokens tokens(line);
      std::size_t entries = 0;
      for (const LevelBar& bar : levelBars_[level]) {
        const auto of = [&](const char* what) {
          return std::string(what) + barName(bar.record) + " (línea " + std::to_string(definicionLines_[level]) + ")";
        };
        const auto entry = [&] {
          return of("la entrada de carga de ") + ": 0, o 1 y su carga (q, a, L, ángulo, tipo); la línea tiene " +
                 std::to_string(entries) + " de las " + std::to_string(levelBars_[level].size()) +
                 " entradas de su nivel";
        };
        const Token countToken = field(tokens, line, entry);
        if (tokens.mayBeCut(countToken)) throw EndOfFile{};
        const int loads = whole(countToken, line, [&] { return of("el número de cargas de "); });
        ++entries;
        if (loads == 0) continue;
        if (loads != 1) {
          fail(line.number, of("el número de cargas de ") + atColumn(countToken.column) + " es " +
                                std::to_string(loads) + "; solo puede ser 0 (sin carga) o 1 (una carga uniforme)");
        }
        static constexpr const char* kFields[] = {"la carga q de ", "el comienzo a de la carga de ",
                                                  "la longitud cargada L de ", "el ángulo de la carga de ",
                                                  "el tipo de carga de "};
        Token values[5];
        for (std::size_t k = 0; k < 5; ++k) {
          const auto missing = [&] { return of(kFields[k]); };
          values[k] = k < 4 ? field(tokens, line, missing) : lastField(tokens, line, missing);
        }
        DatosBeamLoad load;
        load.value = real(values[0], line, [&] { return of(kFields[0]); });
        load.start = real(values[1], line, [&] { return of(kFields[1]); });
        load.span = real(values[2], line, [&] { return of(kFields[2]); });
        load.angle = real(values[3], line, [&] { return of(kFields[3]); });
        const int type = whole(values[4], line, [&] { return of(kFields[4]); });
        if (type != 2) {
          fail(line.number, of(kFields[4]) + atColumn(values[4].column) + " es " + std::to_string(type) +
                                "; solo se conoce el 2, una carga uniforme");
        }
        ++beamLoadRecords_;
        if (bar.kept == kLeftOut) {
          ++beamLoadsLeftOut_;
          continue;
        }
        load.bar = bar.kept;
        datos_.cargasBarras.push_back(load);
      }
      endOfLine(tokens, line, "las entradas de carga de " + counted(levelBars_[level].size(), "barra", "barras") +
                                  " del nivel de la línea " + std::to_string(definicionLines_[level]));
      if (!line.complete) throw EndOfFile{};
      headingFollowsDirectly_ = isPartialLevel(level);
    }
    if (!countAgrees(*beamLoadCount_, beamLoadRecords_)) {
      beamLoadCountDisagrees_ = true;
      doubt(countLineNumber, [&] {
        return "el número de cargas en barras " + std::to_string(*beamLoadCount_) + " no es el de las " +
               std::to_string(beamLoadRecords_) + " cargas que siguen";
      });
    }
  }

  void readApoyos() {
    heading(kDefinicionApoyos);
    const int countLineNumber = line_.number + 1;
    supportCount_ = countLine("el número de apoyos");
    const auto name = [](std::size_t k) { return "el apoyo " + std::to_string(k + 1); };
    recordList(*supportCount_, kSupportsPerLine, 4, countLineNumber, "apoyo", "apoyos", name,
               [&](const std::vector<Token>& v, const Line& line, std::size_t index) {
                 static constexpr const char* kDirections[] = {"x", "y", "el giro"};
                 const int n = whole(v[0], line, [&] { return "el nudo " + of(name(index)); });
                 bool held[3] = {};
                 for (std::size_t k = 0; k < 3; ++k) {
                   const auto code = [&] { return "el código " + of(kDirections[k]) + " " + of(name(index)); };
                   const int value = whole(v[k + 1], line, code);
                   if (value != 0 && value != 1) {
                     fail(line.number, code() + atColumn(v[k + 1].column) + " es " + std::to_string(value) +
                                           "; solo puede ser 0 (fijo) o 1 (libre)");
                   }
                   held[k] = value == 0;
                 }
                 if (!node(n, line, v[0], [&] { return name(index); })) {
                   ++supportsLeftOut_;
                   return;
                 }
                 datos_.apoyos.push_back({n, held[0], held[1], held[2]});
               });
  }

  void readFin() {
    heading(kFinDatos);
    const Line& line = take();
    if (line.text != kLastLine) {
      if (!line.complete && kLastLine.starts_with(line.text)) throw EndOfFile{};
      fail(line.number, "se esperaba la línea " + quoted(kLastLine));
    }
    // Editors may add empty lines at the end.
    while (const Line* after = next()) {
      if (!after->text.empty()) {
        fail(after->number, "el fichero sigue después de " + quoted(kLastLine));
      }
    }
  }

  static constexpr std::size_t kLeftOut = std::numeric_limits<std::size_t>::max();
  // A bar of a level: its number in the file (from 0) and its index in
  // barras, or kLeftOut.
  struct LevelBar {
    std::size_t record = 0;
    std::size_t kept = 0;
  };
  // A nodal load, and whether it stands at the 16-bit remainder of its floor's first node.
  struct PendingNodalLoad {
    DatosNodalLoad load;
    bool floorWrapped = false;
  };

  LineSource& source_;
  Line line_;
  bool ended_ = false;
  Datos datos_;
  std::string_view section_ = kDatosGenerales;
  bool inBody_ = false;
  bool headingFollowsDirectly_ = false;
  int generalLine_ = 0;
  std::size_t perLevelColumn_ = 0;
  std::optional<int> floors_;
  std::optional<int> beamLoadCount_;
  std::optional<int> supportCount_;
  std::vector<int> definicionLines_;          // the line of every level of bars
  std::vector<std::vector<LevelBar>> levelBars_;  // the bars of every level
  std::vector<PendingNodalLoad> nodalLoads_;
  std::size_t barRecords_ = 0;
  std::size_t barsLeftOut_ = 0;
  bool barCountDisagrees_ = false;
  std::size_t nodalLoadsLeftOut_ = 0;
  std::size_t beamLoadRecords_ = 0;
  std::size_t beamLoadsLeftOut_ = 0;
  bool beamLoadCountDisagrees_ = false;
  std::size_t supportsLeftOut_ = 0;
  std::optional<Doubt> firstDoubt_;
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
