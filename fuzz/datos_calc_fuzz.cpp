// Fuzzes the analysis of the frame of any bytes. A DatosError answers a file
// that is not a DATOS and a StructureError a frame that cannot be solved; any
// other exception, a crash, a sanitizer report or a broken check is a fault.
// Every frame that is solved gives finite results, one line of the report for
// every node, support and bar, and a JSON whose numbers read back as the
// results; and diagrams that are well-formed XML (libxml2) of a size in
// proportion to the frame. On the smaller frames, the first natural modes:
// finite periods, longest first, effective masses that are fractions and add
// up to no more than the whole, shapes at every node scaled to a largest
// translation of 1.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "calc/analysis.hpp"
#include "calc/diagrams_svg.hpp"
#include "calc/modal.hpp"
#include "calc/results_text.hpp"
#include "datos/datos_reader.hpp"
#include "xml_check.hpp"

namespace {

using namespace portico;

void check(bool ok, const char* what) { fuzz::check(ok, "datos/calc", what); }

std::size_t lines(const std::string& text) {
  std::size_t n = 0;
  for (const char c : text) n += c == '\n';
  return n;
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
  } catch (const datos::DatosError&) {
    return 0;
  }
  calc::Analysis a;
  try {
    a = calc::analyse(d);
  } catch (const calc::StructureError& e) {
    check(*e.what() != '\0' && std::string_view(e.what()).find('\n') == std::string_view::npos,
          "a reason that is not one line");
    return 0;
  }
  check(d.notes.empty(), "a frame from which the file left something out analysed");
  check(a.nodes.size() == d.abscisas.size() && a.bars.size() == d.barras.size() &&
            a.reactions.size() == d.apoyos.size(),
        "results of another frame");
  const auto finite = [](std::initializer_list<double> values) {
    for (const double v : values) {
      if (!std::isfinite(v)) return false;
    }
    return true;
  };
  for (const calc::NodeDisplacement& n : a.nodes) check(finite({n.ux, n.uy, n.rz}), "a displacement not finite");
  for (const calc::Reaction& r : a.reactions) check(finite({r.fx, r.fy, r.mz}), "a reaction not finite");
  for (const calc::BarEndForces& b : a.bars) {
    check(finite({b.N1, b.V1, b.M1, b.N2, b.V2, b.M2}), "an end force not finite");
  }
  check(std::isfinite(a.residual), "a residual not finite");

  const std::string report = calc::reportText(d, a);
  check(lines(report) >= a.nodes.size() + a.reactions.size() + a.bars.size(), "a report without every line");
  const std::string json = calc::resultsJson(d, a);
  if (!a.nodes.empty()) {
    const std::size_t at = json.find("\"ux\":");
    check(at != std::string::npos, "no displacement in the JSON");
    check(std::strtod(json.c_str() + at + 5, nullptr) == a.nodes[0].ux, "a number that reads back otherwise");
  }
  const std::string diagrams = calc::diagramsSvg(d, a);
  check(fuzz::wellFormedXml(diagrams), "diagrams that are not well-formed");
  check(diagrams.size() <= 16384 + 4096 * (a.bars.size() + a.reactions.size() + d.notes.size()) + 2 * d.titulo.size(),
        "diagrams out of proportion to the frame");

  if (d.barras.size() > 64) return 0;  // the modes cost more than the fuzzer's time allows
  calc::ModalAnalysis modal;
  try {
    modal = calc::naturalModes(d, 3);
  } catch (const calc::StructureError& e) {
    check(*e.what() != '\0', "a modal failure without a reason");
    return 0;
  }
  check(std::isfinite(modal.mass) && modal.mass >= 0, "a total mass not finite");
  check(modal.modes.size() <= 3 && (modal.mass > 0 || modal.modes.empty()), "modes of another count");
  double sumX = 0, sumY = 0, previous = INFINITY;
  for (const calc::NaturalMode& mode : modal.modes) {
    check(std::isfinite(mode.period) && mode.period > 0 && mode.period <= previous * (1 + 1e-9),
          "periods not finite, positive and longest first");
    previous = mode.period;
    check(mode.massX >= 0 && mode.massY >= 0, "a negative effective mass");
    sumX += mode.massX;
    sumY += mode.massY;
    check(mode.shape.size() == d.abscisas.size(), "a shape of another frame");
    double largest = 0;
    for (const calc::NodeDisplacement& p : mode.shape) {
      check(finite({p.ux, p.uy, p.rz}), "a shape not finite");
      largest = std::max({largest, std::fabs(p.ux), std::fabs(p.uy)});
    }
    check(largest == 0 || std::fabs(largest - 1) < 1e-6, "a shape not scaled to 1");
  }
  check(sumX <= 1 + 1e-6 && sumY <= 1 + 1e-6, "effective masses beyond the total");
  return 0;
}
