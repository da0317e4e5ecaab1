// Fuzzes the reader of DATOS and the drawer of its picture with any bytes. A
// DatosError is the answer to a file that is not a DATOS; any other exception,
// a crash, a sanitizer report or a broken check is a fault. Every frame that
// is read must hold only what can be drawn (bars, loads and supports of nodes
// the file holds), read the same from a stream, and its picture must be
// well-formed XML (libxml2) of a size in proportion to the input.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "datos/datos_reader.hpp"
#include "xml_check.hpp"
#include "svg/frame_svg.hpp"

namespace {

using namespace portico;

void check(bool ok, const char* what) { fuzz::check(ok, "datos/svg", what); }

bool sameFrame(const datos::Datos& a, const datos::Datos& b) {
  return a.titulo == b.titulo && a.abscisas == b.abscisas && a.ordenadas == b.ordenadas &&
         a.barras.size() == b.barras.size() && a.cargasNudos.size() == b.cargasNudos.size() &&
         a.cargasBarras.size() == b.cargasBarras.size() && a.apoyos.size() == b.apoyos.size() &&
         a.notes == b.notes && a.endsIn == b.endsIn && a.endsInsideSection == b.endsInsideSection;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietXmlErrors();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  datos::Datos d;
  try {
    d = datos::readDatos(bytes);
  } catch (const datos::DatosError& e) {
    check(e.line() >= 1, "an error before the first line");
    std::istringstream stream{std::string(bytes)};
    bool alsoFromStream = false;
    try {
      datos::readDatos(stream);
    } catch (const datos::DatosError& again) {
      alsoFromStream = again.line() == e.line() && again.message() == e.message();
    }
    check(alsoFromStream, "a stream of the same bytes is read otherwise");
    return 0;
  }
  std::istringstream stream{std::string(bytes)};
  check(sameFrame(d, datos::readDatos(stream)), "a stream of the same bytes gives another frame");

  const auto held = [&](int node) {
    return node >= 1 && static_cast<std::size_t>(node) <= d.abscisas.size() &&
           static_cast<std::size_t>(node) <= d.ordenadas.size();
  };
  for (const datos::DatosBar& bar : d.barras) {
    check(held(bar.from) && held(bar.to), "a bar of a node the file does not hold");
    check(bar.type >= 1 && static_cast<std::size_t>(bar.type) <= d.tiposBarra.size(), "a bar of no type");
  }
  for (const datos::DatosNodalLoad& load : d.cargasNudos) check(held(load.node), "a nodal load at no node");
  for (const datos::DatosSupport& support : d.apoyos) check(held(support.node), "a support at no node");
  for (const datos::DatosBeamLoad& load : d.cargasBarras) check(load.bar < d.barras.size(), "a load on no bar");
  check(d.abscisas.size() <= 32767 && d.tiposBarra.size() <= size, "more records than the input can hold");

  const std::string svg = svg::frameSvg(d);
  check(fuzz::wellFormedXml(svg), "a picture that is not well-formed XML");
  // A fixed part (the style sheet, the symbols, the notes) and a share of every byte.
  check(svg.size() <= 16384 + 200 * size, "a picture out of proportion to its file");
  return 0;
}
