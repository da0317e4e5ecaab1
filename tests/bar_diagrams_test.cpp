// The forces and the deflected shape along a bar, on closed-form cases whose
// end forces and end displacements are written here by hand.

#include "calc/bar_diagrams.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace portico::calc {
namespace {

constexpr double kE = 2100000;      // t/m^2
constexpr double kInercia = 0.001333;  // m^4
constexpr double kArea = 0.10;         // m^2
constexpr double kEI = kE * kInercia;
constexpr double kEA = kE * kArea;

// One bar from (x0, y0) to (x1, y1) between nodes 1 and 2, of one type.
datos::Datos oneBar(double x0, double y0, double x1, double y1) {
  datos::Datos d;
  d.modElast = kE;
  d.abscisas = {x0, x1};
  d.ordenadas = {y0, y1};
  d.tiposBarra = {{kInercia, kArea}};
  d.barras = {{1, 2, 1}};
  return d;
}

Analysis withEnds(const BarEndForces& forces, const NodeDisplacement& i = {1, 0, 0, 0},
                  const NodeDisplacement& j = {2, 0, 0, 0}) {
  Analysis a;
  a.nodes = {i, j};
  a.bars = {forces};
  return a;
}

void expectNear(double actual, double expected, double scale) {
  EXPECT_NEAR(actual, expected, 1e-10 * std::fabs(scale)) << "expected " << expected;
}

// A fixed-fixed beam of 6 m under 1.5 t/m downwards: end moments qL^2/12,
// hogging; qL^2/24 sagging at mid-span; deflection qL^4/384EI there.
TEST(BarDiagrams, FixedFixedBeamUnderUniformLoad) {
  const double q = 1.5, l = 6;
  datos::Datos d = oneBar(0, 0, l, 0);
  d.cargasBarras = {{0, q, 0, l, 270}};
  const double v = q * l / 2, m = q * l * l / 12;
  const std::vector<BarLine> lines = barLines(d, withEnds({1, 1, 2, 0, v, m, 0, v, -m}));
  ASSERT_EQ(lines.size(), 1u);
  const BarLine& bar = lines[0];
  ASSERT_EQ(bar.loads.size(), 1u);
  expectNear(bar.loads[0].qx, 0, q);
  expectNear(bar.loads[0].qy, -q, q);

  const double sagging = q * l * l / 24;
  expectNear(bendingMoment(bar, 0), -m, m);
  expectNear(bendingMoment(bar, l / 2), sagging, m);
  expectNear(bendingMoment(bar, l), -m, m);
  expectNear(shearForce(bar, 0), v, v);
  expectNear(shearForce(bar, l / 2), 0, v);
  expectNear(shearForce(bar, l), -v, v);
  expectNear(axialForce(bar, l / 3), 0, v);

  const double deflection = q * l * l * l * l / (384 * kEI);
  expectNear(displacement(bar, l / 2).v, -deflection, deflection);
  expectNear(displacement(bar, l / 2).u, 0, deflection);
  expectNear(displacement(bar, l).v, 0, deflection);
  expectNear(slope(bar, l / 2), 0, deflection);
  expectNear(slope(bar, l), 0, deflection);
  // The quarter point of a clamped beam: q x^2 (L - x)^2 / 24EI.
  expectNear(displacement(bar, l / 4).v, -q * std::pow(l / 4, 2) * std::pow(3 * l / 4, 2) / (24 * kEI), deflection);

  const Extremes moments = momentExtremes(bar);
  expectNear(moments.greatest.x, l / 2, l);
  expectNear(moments.greatest.value, sagging, m);
  EXPECT_EQ(moments.least.x, 0);
  expectNear(moments.least.value, -m, m);
  const Extremes shears = shearExtremes(bar);
  EXPECT_EQ(shears.greatest.x, 0);
  EXPECT_EQ(shears.least.x, l);
  const Extreme most = largestDisplacement(bar);
  expectNear(most.x, l / 2, 1e3 * l);  // a flat maximum: found to a few digits
  expectNear(most.value, deflection, deflection);
}

// A cantilever column of 3 m with a horizontal load P at its free top: the
// tip moves PL^3/3EI and turns PL^2/2EI clockwise; the base moment PL puts
// the left fibres (+y' of a column drawn upwards) in tension.
TEST(BarDiagrams, CantileverColumnUnderTipLoad) {
  const double p = 2, h = 3;
  const datos::Datos d = oneBar(0, 0, 0, h);
  const double tip = p * h * h * h / (3 * kEI);
  const double turn = -p * h * h / (2 * kEI);
  const std::vector<BarLine> lines =
      barLines(d, withEnds({1, 1, 2, 0, p, p * h, 0, -p, 0}, {1, 0, 0, 0}, {2, tip, 0, turn}));
  const BarLine& bar = lines[0];
  expectNear(bar.cosine, 0, 1);
  expectNear(bar.sine, 1, 1);
  expectNear(bar.v2, -tip, tip);  // +x global is -y' of the column
  expectNear(bar.u2, 0, tip);
  EXPECT_EQ(bar.r2, turn);

  expectNear(bendingMoment(bar, 0), -p * h, p * h);
  expectNear(bendingMoment(bar, h / 3), -2 * p * h / 3, p * h);
  expectNear(bendingMoment(bar, h), 0, p * h);
  for (const double x : {0.0, 1.0, 3.0}) expectNear(shearForce(bar, x), p, p);
  expectNear(displacement(bar, h / 2).v, -5 * p * h * h * h / (48 * kEI), tip);
  expectNear(slope(bar, h), turn, turn);

  const Extremes moments = momentExtremes(bar);
  EXPECT_EQ(moments.least.x, 0);
  EXPECT_EQ(moments.greatest.x, h);
  const Extreme most = largestDisplacement(bar);
  EXPECT_EQ(most.x, h);
  expectNear(most.value, tip, tip);
}

// A simply supported beam of 6 m with 2 t/m from 1 m over 3 m: reactions
// 3.5 and 2.5 t; the shear vanishes at 1 + 3.5/2 = 2.75 m, where the moment
// is 3.5 * 1 + 3.5^2 / (2 * 2) = 6.5625 t m.
TEST(BarDiagrams, SimplySupportedBeamUnderPartialLoad) {
  const double q = 2, l = 6, a = 1, s = 3, b = a + s;
  const double r1 = 3.5, r2 = 2.5;
  // The deflection by direct integration of M/EI from node i, with the
  // end rotations that make it vanish at both supports.
  const auto mac = [](double t, int n) { return t > 0 ? std::pow(t, n) : 0.0; };
  const auto integral = [&](double x) { return (r1 * x * x * x / 6 - q * (mac(x - a, 4) - mac(x - b, 4)) / 24) / kEI; };
  const auto integralSlope = [&](double x) { return (r1 * x * x / 2 - q * (mac(x - a, 3) - mac(x - b, 3)) / 6) / kEI; };
  const double turn1 = -integral(l) / l;
  const double turn2 = turn1 + integralSlope(l);

  datos::Datos d = oneBar(0, 0, l, 0);
  d.cargasBarras = {{0, q, a, s, 270}};
  const std::vector<BarLine> lines =
      barLines(d, withEnds({1, 1, 2, 0, r1, 0, 0, r2, 0}, {1, 0, 0, turn1}, {2, 0, 0, turn2}));
  const BarLine& bar = lines[0];
  EXPECT_EQ(breakpoints(bar), (std::vector<double>{0, a, b, l}));

  expectNear(shearForce(bar, l), -r2, r1);
  expectNear(bendingMoment(bar, l), 0, r1);
  const Extremes moments = momentExtremes(bar);
  expectNear(moments.greatest.x, 2.75, l);
  expectNear(moments.greatest.value, 6.5625, 6.5625);
  expectNear(moments.least.value, 0, r1);

  const double scale = std::fabs(integral(l / 2) + turn1 * l / 2);
  for (const double x : {0.5, 1.0, 2.0, 2.75, 3.5, 4.0, 5.5}) {
    SCOPED_TRACE(x);
    expectNear(displacement(bar, x).v, turn1 * x + integral(x), scale);
    expectNear(slope(bar, x), turn1 + integralSlope(x), std::fabs(turn1));
  }
}

// A bar from (0, 0) to (3, 4) clamped at both ends under 1 t/m straight down:
// across it 0.6 t/m, along it 0.8 t/m towards node i, shared by both ends, so
// the lower half is compressed and the upper half stretched.
TEST(BarDiagrams, InclinedBarUnderVerticalLoad) {
  const double l = 5;
  datos::Datos d = oneBar(0, 0, 3, 4);
  d.cargasBarras = {{0, 1, 0, l, 270}};
  const double nEnd = 0.8 * l / 2, vEnd = 0.6 * l / 2, mEnd = 0.6 * l * l / 12;
  const std::vector<BarLine> lines = barLines(d, withEnds({1, 1, 2, nEnd, vEnd, mEnd, nEnd, vEnd, -mEnd}));
  const BarLine& bar = lines[0];
  ASSERT_EQ(bar.loads.size(), 1u);
  expectNear(bar.length, l, l);
  expectNear(bar.loads[0].qx, -0.8, 1);
  expectNear(bar.loads[0].qy, -0.6, 1);

  const Extremes axial = axialExtremes(bar);
  EXPECT_EQ(axial.least.x, 0);
  expectNear(axial.least.value, -nEnd, nEnd);
  EXPECT_EQ(axial.greatest.x, l);
  expectNear(axial.greatest.value, nEnd, nEnd);
  expectNear(axialForce(bar, l / 2), 0, nEnd);
  // EA u'' = -qx' with u = 0 at both ends: u(L/2) = qx' L^2 / 8EA.
  expectNear(displacement(bar, l / 2).u, -0.8 * l * l / (8 * kEA), 1 / kEA);
  expectNear(displacement(bar, l / 2).v, -0.6 * l * l * l * l / (384 * kEI), 1 / kEI);
}

// Directions of a load: 0 degrees pushes a column upwards drawn towards its
// -y' side; 90 degrees lifts a beam; a negative value turns the load round.
TEST(BarDiagrams, LoadDirectionsInLocalAxes) {
  struct Case {
    double x1, y1, value, angle, qx, qy;
  };
  const Case cases[] = {
      {0, 3, 1, 0, 0, -1},    // column, load to the right
      {0, 3, 1, 270, -1, 0},  // column, load downwards along it
      {4, 0, 2, 90, 0, 2},    // beam, load upwards
      {4, 0, -2, 270, 0, 2},  // beam, a negative downward load
      {-4, 0, 1, 270, 0, 1},  // beam drawn from right to left: y' points down
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    datos::Datos d = oneBar(0, 0, c.x1, c.y1);
    d.cargasBarras = {{0, c.value, 0, std::hypot(c.x1, c.y1), c.angle}};
    const BarLine bar = barLines(d, withEnds({}))[0];
    ASSERT_EQ(bar.loads.size(), 1u);
    EXPECT_NEAR(bar.loads[0].qx, c.qx, 1e-12);
    EXPECT_NEAR(bar.loads[0].qy, c.qy, 1e-12);
  }
}

// A load that reaches past the end of its bar is cut at the end; one that
// starts past it loads nothing.
TEST(BarDiagrams, LoadsCutAtTheBarsEnds) {
  datos::Datos d = oneBar(0, 0, 4, 0);
  d.cargasBarras = {{0, 1, 3, 5, 270}, {0, 1, 6, 1, 270}};
  const BarLine bar = barLines(d, withEnds({}))[0];
  ASSERT_EQ(bar.loads.size(), 1u);
  EXPECT_EQ(bar.loads[0].from, 3);
  EXPECT_EQ(bar.loads[0].to, 4);
  EXPECT_EQ(breakpoints(bar), (std::vector<double>{0, 3, 4}));
}

TEST(BarDiagrams, AnalysisThatMissesBarsOrNodesIsRefused) {
  const datos::Datos d = oneBar(0, 0, 4, 0);
  Analysis noBars = withEnds({});
  noBars.bars.clear();
  EXPECT_THROW(barLines(d, noBars), std::invalid_argument);
  Analysis oneNode = withEnds({});
  oneNode.nodes.pop_back();
  EXPECT_THROW(barLines(d, oneNode), std::invalid_argument);
}

}  // namespace
}  // namespace portico::calc
