// The natural modes against the beam theory's closed forms, each frame a small
// DATOS written out here; the masses that the loads give; and portico's own
// frames: symmetric and antisymmetric modes, convergence as the elements are
// halved.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "calc/modal.hpp"
#include "datos/datos_reader.hpp"

namespace portico::calc {
namespace {

constexpr double E = 2100000;   // t/m2
constexpr double Ib = 0.001333;  // the beams' type
constexpr double g = 9.81;

// A beam of 5 m, one bar, under 1.5 t/m down; its supports SUPPORTS.
constexpr const char* kBeamTemplate =
    "VIGA\n\nDATOS GENERALES\n\n"
    "   2      1      2      1     2100000\n"
    "\nABSCISAS\n\n   0.00   5.00\n"
    "\nORDENADAS\n\n   0.00   0.00\n"
    "\nBARRAS TIPO\n\n2   .000675  .09    .001333  .10\n"
    "\nDEFINICION DE BARRAS\n\n   1   2 2                    \n"
    "\nCARGAS EN NUDOS\n\n 0 \n"
    "\nCARGAS EN BARRAS\n\n 1 \n  1 1.50 0 5.00 270 2       \n"
    "\nDEFINICION APOYOS\n\nSUPPORTS\n"
    "\nFIN DE DATOS\n\nFIN DE FICHERO\n";

datos::Datos beam(const std::string& supports) {
  std::string text = kBeamTemplate;
  return datos::readDatos(text.replace(text.find("SUPPORTS"), 8, supports));
}

TEST(CalcModes, Probe) {
  const double L = 5, m = 1.5 / g, EI = E * Ib;
  const double f1 = std::pow(std::numbers::pi / L, 2) * std::sqrt(EI / m) / (2 * std::numbers::pi);
  for (int e : {1, 2, 3, 4, 6, 8, 16}) {
    const ModalAnalysis ss = naturalModes(beam(" 2 \n    1 0 0 1    2 1 0 1"), 3, e);
    const ModalAnalysis c = naturalModes(beam(" 1 \n    1 0 0 0"), 3, e);
    std::printf("est ss %.2e %.2e c %.2e %.2e\n", ss.bendingError, ss.axialError, c.bendingError, c.axialError);
    std::printf("%2d ss %zu %.6f %.6f %.6f | c %.6f %.6f %.5f %.5f\n", e, ss.modes.size(), ss.modes[0].frequency / f1 - 1,
                ss.modes[1].frequency / (4 * f1) - 1, ss.modes[0].massY,
                c.modes[0].frequency, c.modes[1].frequency, c.modes[0].massY, c.modes[1].massY);
  }
}

TEST(CalcModes, ProbeBig) {
  for (const char* f : {"/tmp/modes-big/big_150_216.DATOS", "/work/wt-modes/tests/data/worked-example.DATOS"}) {
    FILE* fp = std::fopen(f, "rb");
    std::string bytes;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0) bytes.append(buf, n);
    std::fclose(fp);
    const datos::Datos d = datos::readDatos(bytes);
    std::vector<double> ref;
    for (int e : {8, 1, 2, 4, 0}) {
      const ModalAnalysis m = naturalModes(d, 6, e);
      std::printf("%d(%d): est %.2e %.2e:", e, m.elementsPerBar, m.bendingError, m.axialError);
      for (std::size_t k = 0; k < m.modes.size(); ++k) {
        if (e == 8) ref.push_back(m.modes[k].period);
        std::printf(" %.3e", m.modes[k].period / ref[k] - 1);
      }
      std::printf("\n");
    }
  }
}

}  // namespace
}  // namespace portico::calc
