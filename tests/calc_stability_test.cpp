// The critical load factors and the second-order analysis of frames whose
// beam-column theory has a closed form, each a small DATOS written out here.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "calc/analysis.hpp"
#include "calc/beam_column.hpp"
#include "datos/datos_reader.hpp"

namespace portico::calc {
namespace {

const double kPi = std::acos(-1.0);
constexpr double E = 2100000;               // t/m2
constexpr double Ic = 0.000675;             // the column's type

// A column 3 m high from node 1 at its base to node 2 at its top, which two
// brackets 2 m long carry (nodes 3 and 4, one on each side) under 5 t/m each:
// 20 t down the column, no moment at its top. The brackets hold nothing
// themselves: the column's top is free, or held as TOP says. HX is a nodal
// load to the right at the top (" 0 " for none).
std::string tColumn(const std::string& base, const std::string& top, const std::string& nodalLoads) {
  return "COLUMNA\n\nDATOS GENERALES\n\n"
         "   4      3      2      1     2100000\n"
         "\nABSCISAS\n\n   0.00   0.00  -2.00   2.00\n"
         "\nORDENADAS\n\n   0.00   3.00   3.00   3.00\n"
         "\nBARRAS TIPO\n\n2   .000675  .09    .001333  .10\n"
         "\nDEFINICION DE BARRAS\n\n   3   2 2   1   2 1          \n   2   4 2                    \n"
         "\nCARGAS EN NUDOS\n\n" + nodalLoads +
         "\nCARGAS EN BARRAS\n\n 2 \n  1 5.00 0 2.00 270 2   0   \n  1 5.00 0 2.00 270 2       \n"
         "\nDEFINICION APOYOS\n\n" + (top.empty() ? " 1 \n" + base : " 2 \n" + base + top) + "\n"
         "\nFIN DE DATOS\n\nFIN DE FICHERO\n";
}
constexpr double kColumnP = 20, kColumnL = 3;

TEST(CalcStability, CantileverColumnsFirstThreeCriticalLoads) {
  const Stability s = stability(datos::readDatos(tColumn("    1 0 0 0", "", " 0 \n")));
  ASSERT_TRUE(s.compressed);
  ASSERT_EQ(s.modes.size(), 3u);
  const double base = kPi * kPi * E * Ic / (4 * kColumnL * kColumnL) / kColumnP;
  for (int k = 0; k < 3; ++k) {
    const double n = 2 * k + 1;
    EXPECT_NEAR(s.modes[static_cast<std::size_t>(k)].alpha / (n * n * base), 1, 1e-4) << "mode " << k + 1;
  }
}

}  // namespace
}  // namespace portico::calc
