#pragma once
// Reading a data file DATOS back: the sections by their headings, with CR LF
// or LF line ends, a UTF-8 byte order mark before the title and empty lines
// after the last one allowed. The values of a record are read as the numbers
// they are: in the columns that portico writes them in, where a value that did
// not fit carries the overflow mark "%" and its free-format text and lengthens
// its line, or separated by blanks where an edit made a value wider or
// narrower. Every value is a 16-bit count or a single-precision real. What it
// reads is checked: the counts against the records, the node numbers against
// the nodes, the bars against the bar types, the codes of the supports, the
// type of the bar loads. A file that ends early (a run that was stopped) gives
// what it holds and the section it stops in.
//
// The counts of a file are 16-bit values. When a frame has more nodes than 16
// bits count, the node count of the file wraps (to a negative count, or to a
// smaller one), the file holds the coordinates of only as many nodes as it
// counts, and its bars, loads and supports name nodes beyond them; a frame of
// -1 floors has no node but its supports. A file whose counts are exactly the
// 16-bit remainders that portico writes for such a frame is read as it is:
// what names a node that the file does not hold is left out, and notes say
// so. In any other file, a count that disagrees with its records or a record
// that names a node the file does not hold is an error; of two faults, the
// one earlier in the file is reported.
//
// The input is read as a stream, line by line; more bytes than any DATOS can
// have (kMaxDatosBytes) are refused.

#include <cstddef>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace portico::datos {

struct DatosBar {
  int from = 0;  // node numbers, from 1
  int to = 0;
  int type = 0;  // 1 for the columns, 2 for the beams, in portico's files
};

// The section values of a bar type.
struct DatosBarType {
  double inercia = 0;  // moment of inertia I, in m^4
  double area = 0;     // area A, in m^2
};

// A load at a node, in global axes: x to the right, y up, moments
// counter-clockwise.
struct DatosNodalLoad {
  int node = 0;
  double fx = 0;  // in t; portico writes the horizontal load of a floor here
  double fy = 0;  // in t
  double mz = 0;  // in t m
};

// One uniform load along a bar.
struct DatosBeamLoad {
  std::size_t bar = 0;  // index into barras
  double value = 0;     // uniform, in t/m
  double start = 0;     // where it begins, from the bar's first node, in m
  double span = 0;      // the loaded length, in m
  double angle = 270;   // its direction, in degrees counter-clockwise from +x (270: down)
};

// A support: for x, y and the rotation, whether the node is held (code 0) or
// free (code 1).
struct DatosSupport {
  int node = 0;
  bool fixedX = true;
  bool fixedY = true;
  bool fixedRotation = true;
};

struct Datos {
  std::string titulo;  // code page 437 bytes
  int numNudos = 0;    // the counts of the general data line, as written
  int numBarras = 0;
  int nudosPorPiso = 0;
  int numHipotesis = 0;
  double modElast = 0;
  std::vector<double> abscisas;  // node n at index n - 1, as many as the file holds
  std::vector<double> ordenadas;
  std::vector<DatosBarType> tiposBarra;  // type t at index t - 1
  std::vector<DatosBar> barras;
  std::vector<DatosNodalLoad> cargasNudos;
  std::vector<DatosBeamLoad> cargasBarras;
  std::vector<DatosSupport> apoyos;

  // Where the file disagrees with itself because its 16-bit counts wrapped,
  // and what was left out for that: one sentence each (Spanish, UTF-8), in
  // file order. Empty for every file whose counts did not wrap.
  std::vector<std::string> notes;

  // For a file that ends early: the heading of the section it stops in or
  // before, and whether some of that section is there. Empty for a whole file.
  std::string endsIn;
  bool endsInsideSection = false;
};

// A file that is not a DATOS: the line (from 1) and what is wrong there, in
// Spanish (UTF-8): which value, in which column, and why.
class DatosError : public std::runtime_error {
 public:
  DatosError(int line, std::string message);
  int line() const { return line_; }
  const std::string& message() const { return message_; }

 private:
  int line_;
  std::string message_;
};

// The error as a program shows it, after the name the input is shown by:
// "DATOS:12: el tipo de carga de la barra 5 ...".
std::string datosErrorText(std::string_view shown, const DatosError& error);

// More than any DATOS that portico writes can hold (the largest are near 6 MB).
inline constexpr std::size_t kMaxDatosBytes = std::size_t{16} << 20;

// The frame that the bytes of a DATOS describe. Throws DatosError.
Datos readDatos(std::string_view bytes);

// The same, read from a stream; a stream that fails while it is read throws
// DatosInputError.
Datos readDatos(std::istream& in);

// The input could not be read (not a fault of the file's content).
class DatosInputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace portico::datos
