// The critical load factors and the second-order analysis of frames whose
// beam-column theory has a closed form, each a small DATOS written out here.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "calc/analysis.hpp"
#include "calc/bar_diagrams.hpp"
#include "calc/beam_column.hpp"
#include "calc/calc_command.hpp"
#include "calc/diagrams_svg.hpp"
#include "datos/datos_reader.hpp"
#include "support/file_test_support.hpp"
#include "support/json_numbers.hpp"
#include "support/whole_data_file.hpp"
#include "support/worked_example.hpp"

namespace portico::calc {
namespace {

const double kPi = std::acos(-1.0);
constexpr double E = 2100000;               // t/m2
constexpr double Ic = 0.000675;             // the column's type

// A column 3 m high from node 1 at its base to node 2 at its top, which two
// brackets 2 m long carry (nodes 3 and 4, one on each side) under 5 t/m each:
// 20 t down the column, no moment at its top. The brackets carry no axial
// force, so they hold nothing: the column's top is free, or held as TOP says.
// TYPES is the bar types' line (the column's type first).
struct Column {
  std::string base = "    1 0 0 0";
  std::string top;                     // a second support record, or none
  std::string nodalLoads = " 0 \n";    // " 1 \n   2  2.00 0 0\n": 2 t to the right at the top
  std::string types = "2   .000675  .09    .001333  .10";
  double bottom = 0, head = 3;         // the ordinates of the base and of the top
  std::string columnLoad = "0";        // the column's load entry: 0, or 1 and q, a, L, angle, 2
};
std::string columnFile(const Column& c) {
  char ordinates[64];
  std::snprintf(ordinates, sizeof ordinates, "%7.2f%7.2f%7.2f%7.2f", c.bottom, c.head, c.head, c.head);
  return "COLUMNA\n\nDATOS GENERALES\n\n"
         "   4      3      2      1     2100000\n"
         "\nABSCISAS\n\n   0.00   0.00  -2.00   2.00\n"
         "\nORDENADAS\n\n" + std::string(ordinates) + "\n"
         "\nBARRAS TIPO\n\n" + c.types + "\n"
         "\nDEFINICION DE BARRAS\n\n   3   2 2   1   2 1          \n   2   4 2                    \n"
         "\nCARGAS EN NUDOS\n\n" + c.nodalLoads +
         "\nCARGAS EN BARRAS\n\n " + (c.columnLoad == "0" ? "2" : "3") + " \n  1 5.00 0 2.00 270 2   " +
         c.columnLoad + "   \n  1 5.00 0 2.00 270 2       \n"
         "\nDEFINICION APOYOS\n\n" + (c.top.empty() ? " 1 \n" + c.base : " 2 \n" + c.base + c.top) + "\n"
         "\nFIN DE DATOS\n\nFIN DE FICHERO\n";
}
constexpr double kColumnP = 20, kColumnL = 3;

// A portal 5 m wide, columns 3 m high fixed at their bases, its beam a
// million times stiffer than they in bending, under 8 t/m: 20 t down each
// column. The columns are 10,000 times stiffer axially than the worked
// example's, so that their shortening lets the beam turn by nothing that
// shows (with A = 0.09 m2 it lowers alpha_1 by 0.24 %).
constexpr const char* kStiffPortal =
    "PORTICO RIGIDO\n\nDATOS GENERALES\n\n"
    "   4      3      2      1     2100000\n"
    "\nABSCISAS\n\n   0.00   5.00   0.00   5.00\n"
    "\nORDENADAS\n\n   0.00   0.00   3.00   3.00\n"
    "\nBARRAS TIPO\n\n2   .000675  900.0  675.0  .10\n"
    "\nDEFINICION DE BARRAS\n\n             1   3 1   2   4 1\n   3   4 2                    \n"
    "\nCARGAS EN NUDOS\n\n 0 \n"
    "\nCARGAS EN BARRAS\n\n 1 \n                        0  0\n  1 8.00 0 5.00 270 2       \n"
    "\nDEFINICION APOYOS\n\n 2 \n    1 0 0 0    2 0 0 0\n"
    "\nFIN DE DATOS\n\nFIN DE FICHERO\n";

double eulerLoad(double EI, double effectiveLength) { return kPi * kPi * EI / (effectiveLength * effectiveLength); }

// Closed forms of the beam-column theory, alpha_k against the exact value.
TEST(CalcStability, CriticalLoadFactorsOfClosedForms) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<double> alpha;
  };
  const double EI = E * Ic;
  Column pinned;
  pinned.base = "    1 0 0 1";
  pinned.top = "    2 0 1 1";
  const double cantilever = eulerLoad(EI, 2 * kColumnL) / kColumnP;
  const double pinnedPinned = eulerLoad(EI, kColumnL) / kColumnP;
  const Case cases[] = {
      // (2k - 1)^2 pi^2 EI / (4 L^2): a quarter, three quarters and five
      // quarters of a sine wave.
      {"cantilever", columnFile(Column{}), {cantilever, 9 * cantilever, 25 * cantilever}},
      // k^2 pi^2 EI / L^2.
      {"pinned-pinned", columnFile(pinned), {pinnedPinned, 4 * pinnedPinned, 9 * pinnedPinned}},
      // Each column sways with both its ends held against turning: pi^2 EI / h^2.
      {"stiff-beam portal", kStiffPortal, {eulerLoad(EI, 3) / 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Stability s = stability(datos::readDatos(c.file));
    EXPECT_TRUE(s.compressed);
    ASSERT_GE(s.modes.size(), c.alpha.size());
    for (std::size_t k = 0; k < c.alpha.size(); ++k) {
      EXPECT_NEAR(s.modes[k].alpha / c.alpha[k], 1, 1e-4) << "alpha " << k + 1 << " = " << s.modes[k].alpha;
    }
    for (std::size_t k = 1; k < s.modes.size(); ++k) EXPECT_LE(s.modes[k - 1].alpha, s.modes[k].alpha);
  }
}

// With one element a bar the cantilever's elements alone are the textbook's
// two-unknown problem, det(K - P K_G) = 0 in lambda = P L^2 / EI:
// 0.15 lambda^2 - 5.2 lambda + 12 = 0, lambda_1 = 2.4860, 0.75 % above the
// exact pi^2 / 4 = 2.4674. Their mode, taken to the beam-column's own
// stiffness, gives the exact load to 2e-5; so few unknowns take the dense
// solution.
TEST(CalcStability, OneElementABarStillGivesTheBeamColumnsLoad) {
  const Stability s = stability(datos::readDatos(columnFile(Column{})), 1);
  ASSERT_FALSE(s.modes.empty());
  EXPECT_EQ(s.elementsPerBar, 1);
  const double EI = E * Ic;
  const double elements = (5.2 - std::sqrt(5.2 * 5.2 - 4 * 0.15 * 12)) / (2 * 0.15) * EI / (kColumnL * kColumnL) / kColumnP;
  const double exact = eulerLoad(EI, 2 * kColumnL) / kColumnP;
  EXPECT_NEAR(s.modes[0].alpha / exact, 1, 2e-5);
  EXPECT_GT(elements / exact, 1.007);
}

// The largest |ux| or |uy| at the file's nodes, with its sign.
double largestTranslation(const std::vector<NodeDisplacement>& shape) {
  double largest = 0;
  for (const NodeDisplacement& d : shape) {
    for (const double v : {d.ux, d.uy}) {
      if (std::fabs(v) > std::fabs(largest)) largest = v;
    }
  }
  return largest;
}

// A mode's shape at the file's nodes, its largest translation +1: the tips of
// the cantilever's brackets, which rise and fall by 2 m times the top's turn.
// The cantilever sways as 1 - cos(pi x / 2L): its top turns by pi / 2L per
// unit of sway, clockwise for a sway to +x; the pinned column bows as
// sin(pi x / L) between ends that do not move and turn by pi / L, opposite
// ways.
TEST(CalcStability, ModeShapesAreScaledAtTheFilesNodes) {
  const Stability cantilever = stability(datos::readDatos(columnFile(Column{})));
  ASSERT_FALSE(cantilever.modes.empty());
  const std::vector<NodeDisplacement>& shape = cantilever.modes[0].shape;
  ASSERT_EQ(shape.size(), 4u);
  EXPECT_DOUBLE_EQ(largestTranslation(shape), 1);
  EXPECT_EQ(shape[0].ux, 0);
  EXPECT_EQ(shape[0].rz, 0);
  EXPECT_NEAR(shape[1].uy, 0, 1e-9);
  EXPECT_NEAR(shape[1].rz / shape[1].ux, -kPi / (2 * kColumnL), 1e-4);
  EXPECT_NEAR(std::fabs(shape[2].uy), 2 * std::fabs(shape[1].rz), 1e-4);

  Column pinned;
  pinned.base = "    1 0 0 1";
  pinned.top = "    2 0 1 1";
  const Stability held = stability(datos::readDatos(columnFile(pinned)));
  ASSERT_FALSE(held.modes.empty());
  const std::vector<NodeDisplacement>& half = held.modes[0].shape;
  EXPECT_DOUBLE_EQ(largestTranslation(half), 1);
  EXPECT_NEAR(half[0].ux, 0, 1e-12);
  EXPECT_NEAR(half[1].ux, 0, 1e-12);
  EXPECT_NEAR(half[0].rz / half[1].rz, -1, 1e-6);
}

// The second-order state of the cantilever column under P = 20 t down and
// H = 2 t to the right at its top, against the beam-column formulas with
// k^2 = P / EI: the tip sways H (tan kL - kL) / (k P), turns by
// H (1 - cos kL) / (P cos kL), and the base holds H tan(kL) / k.
TEST(CalcStability, SecondOrderCantileverColumn) {
  Column loaded;
  loaded.nodalLoads = " 1 \n   2  2.00 0 0\n";
  const datos::Datos d = datos::readDatos(columnFile(loaded));
  const Model model = buildModel(d);
  const BeamColumnFrame frame = beamColumnFrame(model, analyse(d), elementsPerBarFor(model));
  const SecondOrder second = secondOrder(frame, stability(frame));
  const double H = 2, P = kColumnP, L = kColumnL, EI = E * Ic;
  const double k = std::sqrt(P / EI);
  const double sway = H * (std::tan(k * L) - k * L) / (k * P);
  const double turn = H * (1 - std::cos(k * L)) / (P * std::cos(k * L));
  const double baseMoment = H * std::tan(k * L) / k;
  const Analysis& a = second.analysis;
  ASSERT_EQ(a.nodes.size(), 4u);
  EXPECT_NEAR(a.nodes[1].ux / sway, 1, 1e-6);
  EXPECT_NEAR(a.nodes[1].rz / -turn, 1, 1e-6);
  ASSERT_EQ(a.reactions.size(), 1u);
  EXPECT_NEAR(a.reactions[0].mz / baseMoment, 1, 1e-6);
  EXPECT_NEAR(a.reactions[0].fx, -H, 1e-9);
  EXPECT_NEAR(a.reactions[0].fy, P, 1e-9);
  // The column's end forces: the base moment at its end 1, nothing at its top.
  const BarEndForces& column = a.bars[1];
  EXPECT_NEAR(column.M1 / baseMoment, 1, 1e-6);
  EXPECT_NEAR(column.M2, 0, 1e-6 * baseMoment);
  EXPECT_NEAR(column.N1, P, 1e-6 * P);
  // The first order: H L^3 / 3EI; the amplification is the ratio of the two.
  EXPECT_NEAR(second.firstOrder.nodes[1].ux / (H * L * L * L / (3 * EI)), 1, 1e-9);
  EXPECT_NEAR(second.swayAmplification, sway / (H * L * L * L / (3 * EI)), 1e-6);
}

struct CalcRun {
  int status = 0;
  std::string out, err;
};
CalcRun calc(const std::string& file, std::vector<std::string> args) {
  args.insert(args.begin(), "-");
  std::istringstream in(file);
  std::ostringstream out, err;
  const int status = runCalcCommand(args, in, out, err);
  return {status, out.str(), err.str()};
}

// A frame of the column, its second-order state, and its bars along them.
struct Bent {
  datos::Datos datos;
  SecondOrder second;
  std::vector<BarLine> lines;  // the column is lines[1]
};
Bent secondOrderOf(const std::string& file) {
  Bent b{datos::readDatos(file), {}, {}};
  const Model model = buildModel(b.datos);
  const BeamColumnFrame frame = beamColumnFrame(model, analyse(b.datos), elementsPerBarFor(model));
  b.second = secondOrder(frame, stability(frame));
  b.lines = barLines(b.datos, b.second.analysis);
  return b;
}

// The column pinned at both ends (the top held in x only), I = 1e-4 m4, under
// P = 20 t along it and q = 0.5 t/m across it, to +x: standing on its base,
// in compression, and hanging from its top, in tension. With x from node i,
// w the deflection towards the load and m the moment that stretches the
// column's face away from the load, k^2 = P / EI:
//   m = q x (L - x) / 2 + P w in compression (- P w in tension), EI w'' = -m,
// so m'' + k^2 m = -q (m'' - k^2 m = -q), and with m(0) = m(L) = 0
//   m = (q / k^2) (cos kx + tan(kL/2) sin kx - 1), m(L/2) = (q / k^2) (sec(kL/2) - 1),
//   m = (q / k^2) (1 - cosh kx + tanh(kL/2) sinh kx), m(L/2) = (q / k^2) (1 - sech(kL/2));
// w(L/2) = (m(L/2) - q L^2 / 8) / P (its opposite in tension), and the shear
// across the bent section at node i, m'(0) = (q / k) tan(kL/2) (tanh), where
// the end force across the unbent bar is the support's q L / 2. In the bar's
// axes the standing column's y' is -x: the load is qy' = -q, v = -w and
// M = +m; the hanging one runs down, y' is +x, v = +w and M = -m.
// Here kL/2 = 0.463: P-delta adds 9.8 % to the first-order q L^2 / 8, and
// tension takes 8.1 % off it.
TEST(CalcStability, SecondOrderMomentAlongAPinnedColumn) {
  const double q = 0.5, P = kColumnP, L = kColumnL, EI = E * 0.0001;
  const double k = std::sqrt(P / EI);
  struct Case {
    const char* name;
    double bottom, head;
    double s;  // +1 standing, -1 hanging
  };
  for (const Case& c : {Case{"standing, in compression", 0, 3, 1}, Case{"hanging, in tension", 3, 0, -1}}) {
    SCOPED_TRACE(c.name);
    Column column;
    column.base = "    1 0 0 1";
    column.top = "    2 0 1 1";
    column.types = "2   .0001  .09    .001333  .10";
    column.bottom = c.bottom;
    column.head = c.head;
    column.columnLoad = "1 0.50 0 3.00 0 2";
    const bool compressed = c.s > 0;
    const auto m = [&](double x) {
      return compressed ? q / (k * k) * (std::cos(k * x) + std::tan(k * L / 2) * std::sin(k * x) - 1)
                        : q / (k * k) * (1 - std::cosh(k * x) + std::tanh(k * L / 2) * std::sinh(k * x));
    };
    const double midspan = m(L / 2);
    const double w = (compressed ? 1 : -1) * (midspan - q * L * L / 8) / P;
    const double shear = q / k * (compressed ? std::tan(k * L / 2) : std::tanh(k * L / 2));

    const Bent bent = secondOrderOf(columnFile(column));
    const BarLine& bar = bent.lines[1];
    ASSERT_FALSE(bar.elements.empty());
    for (const double x : {0.4, 1.0, 1.5, 2.3, 2.9}) {
      EXPECT_NEAR(bendingMoment(bar, x) / (c.s * m(x)), 1, 1e-5) << "x = " << x;
    }
    const Extremes moments = momentExtremes(bar);
    const Extreme& largest = compressed ? moments.greatest : moments.least;
    EXPECT_NEAR(largest.value / (c.s * midspan), 1, 1e-5);
    EXPECT_NEAR(largest.x, L / 2, 1e-6);
    EXPECT_GT(std::fabs(largest.value / (c.s * q * L * L / 8) - 1), 0.05);
    EXPECT_NEAR(displacement(bar, L / 2).v / (-c.s * w), 1, 1e-4);
    EXPECT_NEAR(shearForce(bar, 0) / (c.s * shear), 1, 1e-5);
    EXPECT_NEAR(bar.V1 / (c.s * q * L / 2), 1, 1e-6);
    // The moment along the bar closes on its end forces.
    EXPECT_NEAR(bendingMoment(bar, 0), -bar.M1, 1e-9);
    EXPECT_NEAR(bendingMoment(bar, L), bar.M2, 1e-9);
    EXPECT_NEAR(bar.M2, 0, 1e-9);
  }
}

// The number after "key": in the JSON object of bar `bar`.
double barJsonValue(const std::string& json, int bar, const std::string& key) {
  const std::size_t at = json.find("{\"bar\":" + std::to_string(bar) + ",");
  if (at == std::string::npos) return NAN;
  const std::size_t value = json.find("\"" + key + "\":", at);
  if (value == std::string::npos) return NAN;
  return std::strtod(json.c_str() + value + key.size() + 3, nullptr);
}

// The report and the JSON take the largest moment along a bar from the
// second-order state when asked for it, and from the first-order one
// otherwise: the pinned column above, standing, against (q / k^2)
// (sec(kL/2) - 1) and q L^2 / 8, both at mid-span.
TEST(CalcStability, LargestMomentAlongABarFollowsTheAnalysis) {
  Column column;
  column.base = "    1 0 0 1";
  column.top = "    2 0 1 1";
  column.types = "2   .0001  .09    .001333  .10";
  column.columnLoad = "1 0.50 0 3.00 0 2";
  const std::string file = columnFile(column);
  const double q = 0.5, P = kColumnP, L = kColumnL, EI = E * 0.0001;
  const double k = std::sqrt(P / EI);
  const CalcRun second = calc(file, {"--second-order", "--json"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NEAR(barJsonValue(second.out, 2, "Mmax") / (q / (k * k) * (1 / std::cos(k * L / 2) - 1)), 1, 1e-5);
  EXPECT_NEAR(barJsonValue(second.out, 2, "xMmax"), L / 2, 1e-6);
  const CalcRun first = calc(file, {"--json"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NEAR(barJsonValue(first.out, 2, "Mmax") / (q * L * L / 8), 1, 1e-9);
  EXPECT_NEAR(barJsonValue(first.out, 2, "xMmax"), L / 2, 1e-9);
  // The report's table shows the same, to its three decimals.
  const CalcRun report = calc(file, {"--second-order"});
  ASSERT_EQ(report.status, 0);
  char largest[32];
  std::snprintf(largest, sizeof largest, "%13.3f%13.3f", q / (k * k) * (1 / std::cos(k * L / 2) - 1), L / 2);
  EXPECT_NE(report.out.find(largest), std::string::npos) << largest << "\n" << report.out;
}

// The cantilever column under P and H at its top (above), along it. With x
// from the base, w the deflection towards H, delta = w(L) and m the moment
// that stretches the column's face away from H:
//   m = H (L - x) + P (delta - w), EI w'' = m, so m'' + k^2 m = 0, with
//   m(L) = 0 and m'(0) = -H - P w'(0) = -H: m = H sin(k(L - x)) / (k cos kL),
// H tan(kL) / k at the base; w = delta - (m - H (L - x)) / P, and the shear
// across the bent section, -m' = H cos(k(L - x)) / cos kL: H at the base,
// H / cos kL at the top, where the end force across the unbent column is H.
// In the bar's axes (up; y' is -x, against H) M = -m, v = -w and
// V = dM/dx = -m'. The first-order state is M = -H (L - x), as before.
TEST(CalcStability, SecondOrderMomentAlongTheCantilever) {
  Column loaded;
  loaded.nodalLoads = " 1 \n   2  2.00 0 0\n";
  const double H = 2, P = kColumnP, L = kColumnL, EI = E * Ic;
  const double k = std::sqrt(P / EI);
  const double delta = H * (std::tan(k * L) - k * L) / (k * P);
  const auto m = [&](double x) { return H * std::sin(k * (L - x)) / (k * std::cos(k * L)); };
  const auto w = [&](double x) { return delta - (m(x) - H * (L - x)) / P; };
  const Bent bent = secondOrderOf(columnFile(loaded));
  const BarLine& bar = bent.lines[1];
  for (const double x : {0.0, 0.7, 1.5, 2.2, 2.95}) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(bendingMoment(bar, x) / -m(x), 1, 1e-5);
    EXPECT_NEAR(shearForce(bar, x) / (H * std::cos(k * (L - x)) / std::cos(k * L)), 1, 1e-5);
    if (x > 0) {
      EXPECT_NEAR(displacement(bar, x).v / -w(x), 1, 1e-5);
    }
  }
  EXPECT_NEAR(bendingMoment(bar, L), 0, 1e-9 * m(0));
  const Extremes moments = momentExtremes(bar);
  EXPECT_NEAR(moments.least.value / -m(0), 1, 1e-5);
  EXPECT_EQ(moments.least.x, 0);
  EXPECT_NEAR(moments.greatest.x, L, 1e-9);
  EXPECT_NEAR(bar.V2, -H, 1e-6 * H);

  const std::vector<BarLine> first = barLines(bent.datos, bent.second.firstOrder);
  EXPECT_TRUE(first[1].elements.empty());
  for (const double x : {0.0, 1.1, 3.0}) EXPECT_NEAR(bendingMoment(first[1], x), -H * (L - x), 1e-9);
  EXPECT_DOUBLE_EQ(momentExtremes(first[1]).least.value, bendingMoment(first[1], 0));
}

// Halving the elements' length changes alpha_1 by less than 1e-4 on
// portico's own frames, with the elements per bar that the largest frames get
// (one) and with those a small frame gets.
TEST(CalcStability, CriticalLoadFactorConverges) {
  struct Case {
    const char* name;
    std::string file;
    int elements;
  };
  const Case cases[] = {
      {"worked example", testing::kExampleFile, 0},
      {"worked example, 1 element", testing::kExampleFile, 1},
      {"20 floors of 7 bays, 1 element", testing::wholeFileOf(testing::regularFrame(20, 7)), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const datos::Datos d = datos::readDatos(c.file);
    const int m = c.elements > 0 ? c.elements : elementsPerBarFor(buildModel(d));
    const Stability coarse = stability(d, m);
    const Stability fine = stability(d, 2 * m);
    ASSERT_FALSE(coarse.modes.empty());
    ASSERT_FALSE(fine.modes.empty());
    EXPECT_LT(std::fabs(coarse.modes[0].alpha / fine.modes[0].alpha - 1), 1e-4);
  }
}

// Loads past the critical ones: --stability gives alpha_cr < 1 and its
// verdict; --second-order refuses the frame with one line giving alpha_cr.
// A column with I = 1e-5 m4: alpha_cr = pi^2 E I / (4 L^2) / P = 0.28786.
TEST(CalcStability, LoadsPastTheCriticalOnesAreRefusedInSecondOrder) {
  Column slender;
  slender.types = "2   .00001  .09    .001333  .10";
  const std::string file = columnFile(slender);
  const CalcRun stable = calc(file, {"--stability"});
  EXPECT_EQ(stable.status, 0);
  EXPECT_NE(stable.out.find("       1       0.2879\n"), std::string::npos) << stable.out;
  EXPECT_NE(stable.out.find("α_cr ≤ 1: el pórtico es inestable bajo sus cargas."), std::string::npos);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--second-order"},
                                                {"--second-order", "--stability", "--json"}}) {
    const CalcRun refused = calc(file, args);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    // The last line (the reader may add notes on this hand-made file before it).
    const std::size_t last = refused.err.rfind('\n', refused.err.size() - 2);
    EXPECT_EQ(refused.err.substr(last == std::string::npos ? 0 : last + 1),
              "portico-calc: standard input: las cargas alcanzan o superan la carga crítica del pórtico (α_cr = 0.2879): "
              "no tiene equilibrio en segundo orden\n");
  }
}

// A column 3 m high, fixed at its base, under 259 t down and H across at its
// top, stayed there by a bar to a pin 3 m to the other side at the base's
// level (I = 1e-8 m4, A = 2e-4 m2: a spring of about 100 t/m along it). H
// sways the top away from the stay's foot and stretches the stay, whose
// pull adds to the column's compression, which softens the column, so that
// it sways more: the axial forces that each step of the iteration gives
// grow the next step's sway. Its steps creep (H = 700 t: 116 iterations;
// 900 t: 172); from about 1000 t they do not settle in 200, while alpha_cr
// of the first-order forces is still above 1 (1.143 at 1300 t): refused,
// with alpha_cr in the line. (The sway is metres by then: the case is there
// for the iteration, not as a frame.)
TEST(CalcStability, SecondOrderThatDoesNotConvergeIsRefused) {
  const std::string file =
      "TIRANTE\n\nDATOS GENERALES\n\n   4      3      2      1     2100000\n"
      "\nABSCISAS\n\n   0.00   0.00  -3.00   2.00\n"
      "\nORDENADAS\n\n   0.00   3.00   0.00   3.00\n"
      "\nBARRAS TIPO\n\n2   .000675  .09    .00000001  .0002\n"
      "\nDEFINICION DE BARRAS\n\n   3   2 2   1   2 1          \n   2   4 2                    \n"
      "\nCARGAS EN NUDOS\n\n 1 \n   2  1300.00  -259.00 0\n"
      "\nCARGAS EN BARRAS\n\n 0 \n  0   0   \n  0       \n"
      "\nDEFINICION APOYOS\n\n 2 \n    1 0 0 0    3 0 0 1\n"
      "\nFIN DE DATOS\n\nFIN DE FICHERO\n";
  const Stability s = stability(datos::readDatos(file));
  ASSERT_FALSE(s.modes.empty());
  EXPECT_GT(s.modes[0].alpha, 1);
  const CalcRun stable = calc(file, {"--stability"});
  EXPECT_EQ(stable.status, 0) << stable.err;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--second-order"},
                                                {"--second-order", "--json", "--stability"}}) {
    const CalcRun refused = calc(file, args);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "portico-calc: standard input: el análisis en segundo orden no converge en 200 iteraciones "
              "(α_cr = 1.143)\n");
  }
  // At 700 t the same frame converges.
  std::string lighter = file;
  lighter.replace(lighter.find("1300.00"), 7, " 700.00");
  const CalcRun converged = calc(lighter, {"--second-order"});
  EXPECT_EQ(converged.status, 0) << converged.err;
  const std::size_t steps = converged.out.find("  Iteraciones ");
  ASSERT_NE(steps, std::string::npos) << converged.out;
  const long iterations = std::strtol(converged.out.c_str() + steps + 14, nullptr, 10);
  EXPECT_GT(iterations, 100);
  EXPECT_LT(iterations, 200);
}

// A column hanging from a fixed support at its top, its brackets at the
// bottom: every bar in tension or carrying none, no critical load.
TEST(CalcStability, FrameInTensionHasNoCriticalLoad) {
  Column hanging;
  hanging.bottom = 3;
  hanging.head = 0;
  const std::string file = columnFile(hanging);
  const Stability s = stability(datos::readDatos(file));
  EXPECT_FALSE(s.compressed);
  EXPECT_TRUE(s.modes.empty());
  const CalcRun report = calc(file, {"--stability"});
  EXPECT_EQ(report.status, 0);
  EXPECT_NE(report.out.find("Ninguna barra está comprimida: el pórtico no tiene carga crítica."), std::string::npos);
  const CalcRun json = calc(file, {"--stability", "--json"});
  EXPECT_EQ(json.status, 0);
  EXPECT_NE(json.out.find(",\"analysis\":\"first_order\",\"stability\":{\"alpha\":[],\"modes\":[],\"amplification\":null}}\n"),
            std::string::npos)
      << json.out;
  // In second order it hangs a little stiffer, and converges.
  const CalcRun second = calc(file, {"--second-order"});
  EXPECT_EQ(second.status, 0) << second.err;
}

// Without the options the outputs are those of before; with them the report
// gains its sections and the JSON its keys, whatever the order of the options.
TEST(CalcStability, OptionsAddSectionsAndKeys) {
  const std::string file = testing::kExampleFile;
  const CalcRun plain = calc(file, {});
  const CalcRun plainJson = calc(file, {"--json"});
  EXPECT_EQ(plain.out.find("Estabilidad"), std::string::npos);
  EXPECT_EQ(plainJson.out.find("\"analysis\""), std::string::npos);
  const CalcRun withStability = calc(file, {"--stability"});
  ASSERT_EQ(withStability.status, 0);
  EXPECT_EQ(withStability.out.substr(0, plain.out.size()), plain.out);
  EXPECT_NE(withStability.out.find("\nEstabilidad ("), std::string::npos);
  const CalcRun both = calc(file, {"--second-order", "--json", "--stability"});
  ASSERT_EQ(both.status, 0) << both.err;
  EXPECT_NE(both.out.find(",\"analysis\":\"second_order\",\"stability\":{\"alpha\":["), std::string::npos);
  const CalcRun second = calc(file, {"--second-order"});
  EXPECT_NE(second.out.find("Cálculo elástico en segundo orden del pórtico plano"), std::string::npos);
  EXPECT_NE(second.out.find("\nAnálisis en segundo orden ("), std::string::npos);
  EXPECT_NE(second.out, plain.out);
}

// With --svg, --stability draws the first buckling mode as a fifth view, its
// alpha in the heading; --second-order heads the diagrams as such.
TEST(CalcStability, DiagramsDrawTheBucklingMode) {
  testing::TempWorkingDir dir;
  const auto drawn = [&](const std::vector<std::string>& options) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-o", "out.txt", "--svg", "out.svg"});
    EXPECT_EQ(calc(testing::kExampleFile, args).status, 0);
    return testing::readWholeFile("out.svg");
  };
  const std::string plain = drawn({});
  EXPECT_EQ(plain.find("buckling-view"), std::string::npos);
  EXPECT_EQ(plain.find("segundo orden"), std::string::npos);
  const std::string buckling = drawn({"--stability"});
  const std::size_t view = buckling.find("<g class=\"view\" id=\"buckling-view\">");
  ASSERT_NE(view, std::string::npos);
  EXPECT_NE(buckling.find("Primer modo de pandeo, α₁ = 130.25 (su mayor desplazamiento, 1 m): dibujada ", view),
            std::string::npos);
  // Its curves: one path a bar, no values and no reactions.
  const std::string rest = buckling.substr(view);
  const std::size_t curves = rest.find("<g class=\"deformed\">");
  ASSERT_NE(curves, std::string::npos);
  const std::string group = rest.substr(curves, rest.find("</g>", curves) - curves);
  std::size_t paths = 0;
  for (std::size_t at = group.find("<path"); at != std::string::npos; at = group.find("<path", at + 1)) ++paths;
  EXPECT_EQ(paths, 14u);
  EXPECT_EQ(rest.find("class=\"reaction\""), std::string::npos);
  const std::string second = drawn({"--second-order"});
  EXPECT_NE(second.find("PORTICO DE PRUEBA - segundo orden"), std::string::npos);
  EXPECT_EQ(second.find("buckling-view"), std::string::npos);
}

#ifdef PORTICO_GOLDEN_DIR
// The worked example with --stability --second-order, against its golden
// files. Checked by hand once:
// - alpha_1 = 130.25 is a sway mode (the shape's first floor at 0.71 of the
//   top, both floors to the same side); the storey estimate H h / (V drift)
//   of the ground floor, 4 t * 3 m / (39 t * 2.2187 mm) = 139, is 7 % above
//   it, as that estimate leaves out the P-delta along the columns;
// - alpha_1 >= 10, so the verdict is that of negligible second-order effects
//   and no amplification is given (null in the JSON);
// - the second order sways the top 4.0265 mm against 3.9983, 1.0071 times,
//   next to 1 / (1 - 1 / alpha_1) = 1.0077;
// - the reactions still balance the loads in x and y (-4 t, 39 t); about the
//   origin they exceed the loads' moment by 0.121 t m, the loads' own moment
//   about their displaced points: 19.5 t on each floor, 2.22 mm and 3.96 mm
//   across, 19.5 * (0.00222 + 0.00396) = 0.121;
// - along the bars the largest moments take in P-delta and close on the end
//   forces: a column's M+ max is its M2, at its top (bar 1: 0.262); the top
//   floor's first beam (bar 12, 2.756 t in compression, sagging about 1.7 mm
//   from its node i at 2.145 m) gains 2.756 * 0.0017 = 0.005 t m at mid-span,
//   2.306 against the first-order law's 2.301.
TEST(CalcStability, WorkedExampleAgainstItsGoldenFiles) {
  const std::string dir = PORTICO_GOLDEN_DIR;
  const CalcRun report = calc(testing::kExampleFile, {"--stability", "--second-order"});
  ASSERT_EQ(report.status, 0) << report.err;
  const std::string expected = testing::readWholeFile(dir + "/worked_example_stability_report.txt");
  // Every line but the residual's, which is rounding, byte for byte.
  const auto withoutResidual = [](const std::string& text) {
    const std::size_t at = text.find("  Residuo de K·u = f");
    return at == std::string::npos ? text : text.substr(0, at) + text.substr(text.find('\n', at));
  };
  EXPECT_EQ(withoutResidual(report.out), withoutResidual(expected));
  const std::size_t residual = report.out.find("‖K·u − f‖/‖f‖ = ");
  ASSERT_NE(residual, std::string::npos);
  EXPECT_LT(std::strtod(report.out.c_str() + residual + std::string("‖K·u − f‖/‖f‖ = ").size(), nullptr), 1e-9);

  const CalcRun json = calc(testing::kExampleFile, {"--stability", "--second-order", "--json"});
  ASSERT_EQ(json.status, 0);
  // The held nodes of a mode shape are zeros, not negative zeros.
  EXPECT_EQ(json.out.find(":-0,"), std::string::npos);
  const auto [text, numbers] = testing::splitNumbers(json.out);
  const auto [expectedText, expectedNumbers] =
      testing::splitNumbers(testing::readWholeFile(dir + "/worked_example_stability.json"));
  EXPECT_EQ(text, expectedText);
  ASSERT_EQ(numbers.size(), expectedNumbers.size());
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    EXPECT_NEAR(numbers[k], expectedNumbers[k], 1e-7 * std::max(1e-2, std::fabs(expectedNumbers[k]))) << "number " << k;
  }
}
#endif

}  // namespace
}  // namespace portico::calc
