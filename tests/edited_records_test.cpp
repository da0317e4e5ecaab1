// Records that an engineer edits by hand, read back and analysed: each small
// frame against its results worked out by hand; the files that disagree with
// themselves refused, and portico's own wrapped files refused by the analysis
// in one line.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "calc/analysis.hpp"
#include "calc/calc_command.hpp"
#include "datos/datos_reader.hpp"
#include "support/refused_datos.hpp"
#include "support/whole_data_file.hpp"
#include "support/worked_example.hpp"

namespace portico::calc {
namespace {

constexpr double E = 2100000;      // t/m2
constexpr double Ic = 0.000675;    // the columns' type, m4
constexpr double Ib = 0.001333;    // the beams' type, m4

void expectClose(double actual, double expected, double scale = 1) {
  EXPECT_NEAR(actual, expected, 1e-9 * std::max(std::fabs(expected), scale));
}

// A DATOS of the given sections' bodies; each body ends in its line end.
std::string datos(const std::string& general, const std::string& x, const std::string& y, const std::string& bars,
                  const std::string& nodalLoads, const std::string& barLoads, const std::string& supports) {
  return "EDITADO\n\nDATOS GENERALES\n\n" + general + "\nABSCISAS\n\n" + x + "\nORDENADAS\n\n" + y +
         "\nBARRAS TIPO\n\n2   .000675  .09    .001333  .10\n\nDEFINICION DE BARRAS\n\n" + bars +
         "\nCARGAS EN NUDOS\n\n" + nodalLoads + "\nCARGAS EN BARRAS\n\n" + barLoads + "\nDEFINICION APOYOS\n\n" +
         supports + "\nFIN DE DATOS\n\nFIN DE FICHERO\n";
}

// A beam of 5 m along x, node 1 at x = 0, with one load record and the
// supports given.
std::string beam(const std::string& load, const std::string& supports) {
  return datos("   2      1      2      1     2100000\n", "   0.00   5.00\n", "   0.00   0.00\n",
               "   1   2 2                    \n", " 0 \n", " 1 \n" + load + "\n", " 2 \n" + supports + "\n");
}

// A column of 3 m, fixed at its base (node 1), with its nodal loads and the
// entry of its bar in CARGAS EN BARRAS.
std::string column(const std::string& nodalLoads, const std::string& barEntry, int barLoads) {
  return datos("   2      1      1      1     2100000\n", "   0.00   0.00\n", "   0.00   3.00\n",
               "             1   2 1\n          \n", nodalLoads, " " + std::to_string(barLoads) + " \n" + barEntry + "\n   \n",
               " 1 \n    1 0 0 0\n");
}

// A propped cantilever, fixed at node 1 and on a roller at node 2, under 2
// t/m down from 1 m over 3 m. Fixed at both ends the load gives the end
// moments (w / L^2) times the integrals of x (L - x)^2 and x^2 (L - x) from 1
// to 4, 2 / 25 * 41.25 = 3.3 each; freeing the moment at node 2 carries half
// of it over: M1 = 3.3 + 1.65 = 4.95. Moments about node 1: R2 = (6 * 2.5 -
// 4.95) / 5 = 2.01, and R1 = 6 - 2.01 = 3.99.
TEST(EditedRecords, ProppedCantileverUnderAPartialLoad) {
  for (const char* load : {"  1 2.00 1 3.00 270 2       ", "  1 2 1 3 270 2", "  1    2.0    1.00    3.0   270   2"}) {
    SCOPED_TRACE(load);
    const datos::Datos d = datos::readDatos(beam(load, "    1 0 0 0    2 1 0 1"));
    ASSERT_EQ(d.cargasBarras.size(), 1u);
    EXPECT_EQ(d.cargasBarras[0].start, 1);
    EXPECT_EQ(d.cargasBarras[0].span, 3);
    const Analysis a = analyse(d);
    expectClose(a.reactions[0].fy, 3.99);
    expectClose(a.reactions[0].mz, 4.95);
    expectClose(a.reactions[1].fy, 2.01);
    expectClose(a.reactions[0].fx, 0);
  }
}

// 1.5 t/m at 300 degrees over a 5 m beam, pinned at node 1 and on a roller at
// node 2: 1.5 cos 300 = 0.75 t/m along the beam, which the pin takes whole
// (-3.75 t), and 1.5 sin 300 = -1.299 t/m across it, shared by the two
// supports (3.2476 t each). The load from 1.25 m over 3 m, written with its
// values wider than portico writes them, puts 2.25 t on the pin and splits
// 3.8971 t in the ratio of its centre at 2.75 m.
TEST(EditedRecords, InclinedLoadResolvedIntoItsComponents) {
  const double down = 1.5 * std::sin(60 * std::acos(-1.0) / 180);
  struct Case {
    const char* load;
    double fx1, fy1, fy2;
  };
  const Case cases[] = {
      {"  1 1.50 0 5.00 300 2       ", -3.75, down * 5 / 2, down * 5 / 2},
      {"  1 1.50 1.25 3.00 300 2", -2.25, down * 3 * (5 - 2.75) / 5, down * 3 * 2.75 / 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.load);
    const datos::Datos d = datos::readDatos(beam(c.load, "    1 0 0 1    2 1 0 1"));
    ASSERT_EQ(d.cargasBarras.size(), 1u);
    EXPECT_EQ(d.cargasBarras[0].angle, 300);
    const Analysis a = analyse(d);
    expectClose(a.reactions[0].fx, c.fx1);
    expectClose(a.reactions[0].fy, c.fy1);
    expectClose(a.reactions[1].fy, c.fy2);
  }
}

// A load upward, by its sign or by its angle, on the beam fixed at both ends:
// each end pulls down with q L / 2 = 3.75 t and the end moments are q L^2 / 12
// = 3.125 t·m the other way round.
TEST(EditedRecords, UpwardLoadOnAFixedBeam) {
  for (const char* load : {"  1 %-1.5  0 5.00 270 2       ", "  1 -1.5 0 5 270 2", "  1 1.50 0 5.00 90 2"}) {
    SCOPED_TRACE(load);
    const Analysis a = analyse(datos::readDatos(beam(load, "    1 0 0 0    2 0 0 0")));
    expectClose(a.reactions[0].fy, -3.75);
    expectClose(a.reactions[1].fy, -3.75);
    expectClose(a.reactions[0].mz, -3.125);
    expectClose(a.reactions[1].mz, 3.125);
  }
}

// The column of 3 m under loads at its top, node 2: 2 t to the right and 1 t
// up, as one record or as two that add up, give the base -2 t, -1 t and
// 2 * 3 = 6 t·m, and bend it over by P h^3 / (3 E I), turning its top
// clockwise by P h^2 / (2 E I); a moment of 2 t·m at the top turns it by M h / (E I) and
// moves it sideways by M h^2 / (2 E I), and the base takes -2 t·m.
TEST(EditedRecords, NodalForcesAndMomentOnACantilever) {
  const double EI = E * Ic;
  struct Case {
    const char* loads;
    double fx, fy, mz, ux, rz;
  };
  const Case cases[] = {
      {" 1 \n   2  2.00 1 0\n", -2, -1, 6, 2 * 27 / (3 * EI), -2 * 9 / (2 * EI)},
      {" 2 \n   2  2.00 0 0   2  0.00 1 0\n", -2, -1, 6, 2 * 27 / (3 * EI), -2 * 9 / (2 * EI)},
      {" 1 \n   2 0 0 2\n", 0, 0, -2, -2 * 9 / (2 * EI), 2 * 3 / EI},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loads);
    const Analysis a = analyse(datos::readDatos(column(c.loads, "  0", 0)));
    expectClose(a.reactions[0].fx, c.fx);
    expectClose(a.reactions[0].fy, c.fy);
    expectClose(a.reactions[0].mz, c.mz);
    expectClose(a.nodes[1].ux, c.ux, 1e-6);
    expectClose(a.nodes[1].rz, c.rz, 1e-6);
  }
}

// A uniform load of 0.5 t/m to the right along the column: the base takes
// -1.5 t and w h^2 / 2 = 2.25 t·m, and the top moves w h^4 / (8 E I).
TEST(EditedRecords, LoadOnAColumn) {
  const datos::Datos d = datos::readDatos(column(" 0 \n", "  1 0.50 0 3.00 0 2", 1));
  ASSERT_EQ(d.cargasBarras.size(), 1u);
  EXPECT_EQ(d.cargasBarras[0].bar, 0u);
  const Analysis a = analyse(d);
  expectClose(a.reactions[0].fx, -1.5);
  expectClose(a.reactions[0].fy, 0);
  expectClose(a.reactions[0].mz, 2.25);
  expectClose(a.nodes[1].ux, 0.5 * 81 / (8 * E * Ic), 1e-6);
}

// The file rounds lengths to two decimals: a load may end up to 0.015 m past
// its bar, no further.
TEST(EditedRecords, LoadPastTheEndOfItsBar) {
  const std::string fixed = "    1 0 0 0    2 0 0 0";
  EXPECT_NO_THROW(analyse(datos::readDatos(beam("  1 1.50 0 5.01 270 2", fixed))));
  EXPECT_NO_THROW(analyse(datos::readDatos(beam("  1 1.50 2 3.015 270 2", fixed))));
  for (const char* load : {"  1 1.50 0 5.02 270 2", "  1 1.50 4.9 0.15 270 2", "  1 1.50 -0.5 1 270 2"}) {
    SCOPED_TRACE(load);
    EXPECT_THROW(analyse(datos::readDatos(beam(load, fixed))), StructureError);
  }
}

// A cantilever beam written by hand, its two nodes on one level: its counts
// are its own, no 16-bit remainder of anything.
TEST(EditedRecords, HandWrittenCantileverHasNoNote) {
  const std::string text = datos("   2      1      2      1     2100000\n", "   0.00   3.00\n", "   0.00   0.00\n",
                                 "   1   2 2\n", " 1 \n   2  0.00 -1 0\n", " 0 \n  0\n", " 1 \n    1 0 0 0\n");
  const datos::Datos d = datos::readDatos(text);
  EXPECT_TRUE(d.notes.empty()) << d.notes.front();
  const Analysis a = analyse(d);
  expectClose(a.reactions[0].fy, 1);
  expectClose(a.reactions[0].mz, 3);
  expectClose(a.nodes[1].uy, -27 / (3 * E * Ib), 1e-6);
}

// A record that names a node the file does not hold is an error where the
// counts are the file's own, also after an edit of one of portico's files
// whose counts wrapped.
TEST(EditedRecords, RecordsOfMissingNodesAreRefused) {
  const std::string example = testing::kExampleFile;
  std::string addedLoad = example;
  addedLoad.replace(addedLoad.find("\r\n 2 \r\n   5  2.00 0 0   9  2.00 0 0"), 35,
                    "\r\n 3 \r\n   5  2.00 0 0   9  2.00 0 0  13  1.00 0 0");
  std::string wrapped = testing::wholeFileOf(testing::regularFrame(-1, 3));
  wrapped.replace(wrapped.find("\r\n 4 \r\n    1 0 0 0"), 20, "\r\n 5 \r\n    5 0 0 0    1 0 0 0");
  const testing::RefusedDatos cases[] = {
      {addedLoad, 30, "la carga en nudo 3 nombra, en la columna 31, el nudo 13, que no existe"},
      {wrapped, 31, "el apoyo 1 nombra, en la columna 5, el nudo 5, que no existe: el fichero no tiene nudos"},
  };
  for (const testing::RefusedDatos& c : cases) testing::expectRefused(c);
}

// portico's own file of a frame whose counts wrapped is read with notes, and
// the analysis refuses it in one line that says what was left out.
TEST(EditedRecords, AnalysisRefusesAFrameWithPartsLeftOut) {
  const std::string file = testing::wholeFileOf(testing::regularFrame(-1, 3));
  const datos::Datos d = datos::readDatos(file);
  ASSERT_FALSE(d.notes.empty());
  try {
    analyse(d);
    ADD_FAILURE() << "analysed";
  } catch (const StructureError& e) {
    EXPECT_EQ(std::string(e.what()),
              "no se calcula un pórtico del que el fichero deja fuera una parte: 4 apoyos nombran nudos que el "
              "fichero no tiene: se omiten");
  }
  std::istringstream in(file);
  std::ostringstream out, err;
  EXPECT_EQ(runCalcCommand({"-"}, in, out, err), 1);
  EXPECT_EQ(err.str(),
            "portico-calc: standard input: no se calcula un pórtico del que el fichero deja fuera una parte: 4 apoyos "
            "nombran nudos que el fichero no tiene: se omiten\n");
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace portico::calc
