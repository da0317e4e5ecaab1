// The analysis of plane frames against closed-form results, each frame from a
// small DATOS written out here; the structures that cannot be solved; the
// frames of portico's own files.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calc/analysis.hpp"
#include "calc/bar_diagrams.hpp"
#include "calc/results_text.hpp"
#include "calc/stiffness_method.hpp"
#include "datos/datos_reader.hpp"
#include "support/whole_data_file.hpp"
#include "support/worked_example.hpp"

namespace portico::calc {
namespace {

constexpr double E = 2100000;  // t/m2
constexpr double Ic = 0.000675, Ac = 0.09;  // the columns' type
constexpr double Ib = 0.001333;             // the beams' type

// Within 1e-9 of the expected value, relative; an expected zero against the
// scale of the quantity.
void expectClose(double actual, double expected, double scale = 0) {
  const double tolerance = 1e-9 * std::max(std::fabs(expected), scale);
  EXPECT_NEAR(actual, expected, tolerance);
}

// Every solver the build has.
std::vector<std::unique_ptr<SparseSolver>> solvers() {
  std::vector<std::unique_ptr<SparseSolver>> all;
  all.push_back(makeSparseSolver());
  all.push_back(makeEigenSolver());
  return all;
}

// A cantilever column 3 m high, fixed at its base, 2 t to the right at its tip.
constexpr const char* kCantilever =
    "VOLADIZO\n\nDATOS GENERALES\n\n"
    "   2      1      1      1     2100000\n"
    "\nABSCISAS\n\n   0.00   0.00\n"
    "\nORDENADAS\n\n   0.00   3.00\n"
    "\nBARRAS TIPO\n\n2   .000675  .09    .001333  .10\n"
    "\nDEFINICION DE BARRAS\n\n   1   2 1\n          \n"
    "\nCARGAS EN NUDOS\n\n 1 \n   2  2.00 0 0\n"
    "\nCARGAS EN BARRAS\n\n 0 \n  0\n   \n"
    "\nDEFINICION APOYOS\n\n 1 \n    1 0 0 0\n"
    "\nFIN DE DATOS\n\nFIN DE FICHERO\n";

// A beam of 5 m in two bars of 2.5 m, fixed at both ends, 1.5 t/m down.
constexpr const char* kFixedBeam =
    "EMPOTRADA\n\nDATOS GENERALES\n\n"
    "   3      2      3      1     2100000\n"
    "\nABSCISAS\n\n   0.00   2.50   5.00\n"
    "\nORDENADAS\n\n   0.00   0.00   0.00\n"
    "\nBARRAS TIPO\n\n2   .000675  .09    .001333  .10\n"
    "\nDEFINICION DE BARRAS\n\n   1   2 2             2   3 2                    \n"
    "\nCARGAS EN NUDOS\n\n 0 \n"
    "\nCARGAS EN BARRAS\n\n 2 \n  1 1.50 0 2.50 270 2      1 1.50 0 2.50 270 2       \n"
    "\nDEFINICION APOYOS\n\n 2 \n    1 0 0 0    3 0 0 0\n"
    "\nFIN DE DATOS\n\nFIN DE FICHERO\n";

// A beam of 5 m fixed at node 1 and held only vertically at node 2, under 1.5
// t/m; the codes of the second support are SUPPORT2.
constexpr const char* kBeamTemplate =
    "VIGA\n\nDATOS GENERALES\n\n"
    "   2      1      2      1     2100000\n"
    "\nABSCISAS\n\n   0.00   5.00\n"
    "\nORDENADAS\n\n   0.00   0.00\n"
    "\nBARRAS TIPO\n\n2   .000675  .09    .001333  .10\n"
    "\nDEFINICION DE BARRAS\n\n   1   2 2                    \n"
    "\nCARGAS EN NUDOS\n\n 0 \n"
    "\nCARGAS EN BARRAS\n\n 1 \n  1 1.50 0 5.00 270 2       \n"
    "\nDEFINICION APOYOS\n\n 2 \nSUPPORTS\n"
    "\nFIN DE DATOS\n\nFIN DE FICHERO\n";

std::string beam(const std::string& supports) {
  std::string text = kBeamTemplate;
  return text.replace(text.find("SUPPORTS"), 8, supports);
}

// A portal 5 m wide and 3 m high on pinned bases, 1 t to the right at each
// top corner.
constexpr const char* kPortal =
    "PORTICO ARTICULADO\n\nDATOS GENERALES\n\n"
    "   4      3      2      1     2100000\n"
    "\nABSCISAS\n\n   0.00   5.00   0.00   5.00\n"
    "\nORDENADAS\n\n   0.00   0.00   3.00   3.00\n"
    "\nBARRAS TIPO\n\n2   .000675  .09    .001333  .10\n"
    "\nDEFINICION DE BARRAS\n\n             1   3 1   2   4 1\n   3   4 2                    \n"
    "\nCARGAS EN NUDOS\n\n 2 \n   3  1.00 0 0   4  1.00 0 0\n"
    "\nCARGAS EN BARRAS\n\n 1 \n                        0  0\n  1 0.00 0 5.00 270 2       \n"
    "\nDEFINICION APOYOS\n\n 2 \n    1 0 0 1    2 0 0 1\n"
    "\nFIN DE DATOS\n\nFIN DE FICHERO\n";

// The analysis of a DATOS, and each bar's state along it.
struct Solved {
  Analysis a;
  std::vector<BarLine> lines;
};

Solved analyseText(const std::string& text, SparseSolver& solver) {
  const datos::Datos d = datos::readDatos(text);
  Solved s{analyse(d, solver), {}};
  s.lines = barLines(d, s.a);
  return s;
}

TEST(CalcClosedForm, CantileverColumn) {
  const double P = 2, L = 3;
  for (const auto& solver : solvers()) {
    SCOPED_TRACE(solver->name());
    const auto [a, lines] = analyseText(kCantilever, *solver);
    ASSERT_EQ(a.nodes.size(), 2u);
    expectClose(a.nodes[1].ux, P * L * L * L / (3 * E * Ic));
    expectClose(a.nodes[1].rz, -P * L * L / (2 * E * Ic));  // turns clockwise
    expectClose(a.nodes[1].uy, 0, 1e-3);
    ASSERT_EQ(a.reactions.size(), 1u);
    expectClose(a.reactions[0].fx, -P);
    expectClose(a.reactions[0].fy, 0, P);
    expectClose(a.reactions[0].mz, P * L);  // the base holds the load's moment, counter-clockwise
    // Up the column, y' points to -x: the base pushes the bar by +P along y'.
    const BarEndForces& bar = a.bars[0];
    expectClose(bar.N1, 0, P);
    expectClose(bar.V1, P);
    expectClose(bar.M1, P * L);
    expectClose(bar.V2, -P);
    expectClose(bar.M2, 0, P * L);
    EXPECT_FALSE(carriesLoad(lines[0]));
    EXPECT_LT(a.residual, 1e-12);
  }
}

TEST(CalcClosedForm, FixedFixedBeamUnderUniformLoad) {
  const double q = 1.5, L = 5;
  for (const auto& solver : solvers()) {
    SCOPED_TRACE(solver->name());
    const auto [a, lines] = analyseText(kFixedBeam, *solver);
    expectClose(a.nodes[1].uy, -q * L * L * L * L / (384 * E * Ib));
    expectClose(a.nodes[1].rz, 0, q * L * L * L / (E * Ib));
    const BarEndForces& left = a.bars[0];
    const BarEndForces& right = a.bars[1];
    expectClose(left.M1, q * L * L / 12);  // hogging at the ends
    expectClose(bendingMoment(lines[0], 0), -q * L * L / 12);
    expectClose(left.M2, q * L * L / 24);  // sagging at mid-span
    expectClose(bendingMoment(lines[0], L / 2), q * L * L / 24);
    expectClose(right.M2, -q * L * L / 12);
    expectClose(left.V1, q * L / 2);
    expectClose(shearForce(lines[0], L / 2), 0, q * L);
    ASSERT_EQ(a.reactions.size(), 2u);
    expectClose(a.reactions[0].fy, q * L / 2);
    expectClose(a.reactions[1].fy, q * L / 2);
    expectClose(a.reactions[0].mz, q * L * L / 12);
    expectClose(a.reactions[1].mz, -q * L * L / 12);
    // Each half's least moment is at its fixed end, its greatest at mid-span.
    expectClose(momentExtremes(lines[0]).least.value, -q * L * L / 12);
    expectClose(momentExtremes(lines[0]).least.x, 0, L);
    expectClose(momentExtremes(lines[1]).least.x, L / 2);
    expectClose(momentExtremes(lines[0]).greatest.value, q * L * L / 24);
    expectClose(momentExtremes(lines[0]).greatest.x, L / 2);
    expectClose(momentExtremes(lines[1]).greatest.x, 0, L);
  }
}

TEST(CalcClosedForm, ProppedAndSimplySupportedBeams) {
  const double q = 1.5, L = 5, EI = E * Ib;
  for (const auto& solver : solvers()) {
    SCOPED_TRACE(solver->name());
    // Fixed at node 1, a roller (held in y only) at node 2.
    const auto [propped, proppedLines] = analyseText(beam("    1 0 0 0    2 1 0 1"), *solver);
    expectClose(propped.reactions[0].fy, 5 * q * L / 8);
    expectClose(propped.reactions[1].fy, 3 * q * L / 8);
    expectClose(propped.reactions[0].mz, q * L * L / 8);
    expectClose(propped.reactions[1].fx, 0, q * L);
    expectClose(propped.reactions[1].mz, 0, q * L * L);
    expectClose(propped.nodes[1].rz, q * L * L * L / (48 * EI));
    const BarLine& p = proppedLines[0];
    expectClose(momentExtremes(p).least.value, -q * L * L / 8);
    expectClose(momentExtremes(p).least.x, 0, L);
    expectClose(bendingMoment(p, 5 * L / 8), 9 * q * L * L / 128);  // the largest sagging moment
    expectClose(momentExtremes(p).greatest.value, 9 * q * L * L / 128);
    expectClose(momentExtremes(p).greatest.x, 5 * L / 8);
    expectClose(shearForce(p, 5 * L / 8), 0, q * L);

    // Pinned at node 1, the roller at node 2: the largest moment is inside the span.
    const auto [simple, simpleLines] = analyseText(beam("    1 0 0 1    2 1 0 1"), *solver);
    expectClose(simple.reactions[0].fy, q * L / 2);
    expectClose(simple.reactions[0].mz, 0, q * L * L);
    expectClose(simple.nodes[0].rz, -q * L * L * L / (24 * EI));
    expectClose(simple.nodes[1].rz, q * L * L * L / (24 * EI));
    expectClose(momentExtremes(simpleLines[0]).greatest.value, q * L * L / 8);
    expectClose(momentExtremes(simpleLines[0]).greatest.x, L / 2);
    expectClose(momentExtremes(simpleLines[0]).least.value, 0, q * L * L);
  }
}

TEST(CalcClosedForm, PinnedBasePortal) {
  // H / 2 at each top corner: by the antisymmetry the beam carries no axial
  // force and each column half of H; the overturning moment H h goes down the
  // columns as N = H h / L. The corners turn as the beam under the end moments
  // M = H h / 2 (M L / 6 E Ib) and as its chord, tilted by the columns'
  // lengthening and shortening (2 N h / E Ac L); the sway adds each column's
  // bending as a cantilever from the corner: (H / 2) h^3 / 3 E Ic.
  const double H = 2, h = 3, L = 5;
  const double M = H * h / 2, N = H * h / L;
  const double turn = M * L / (6 * E * Ib) + 2 * N * h / (E * Ac * L);
  const double sway = turn * h + (H / 2) * h * h * h / (3 * E * Ic);
  for (const auto& solver : solvers()) {
    SCOPED_TRACE(solver->name());
    const auto [a, lines] = analyseText(kPortal, *solver);
    expectClose(a.nodes[2].ux, sway);
    expectClose(a.nodes[3].ux, sway);
    expectClose(a.nodes[2].rz, -turn);
    expectClose(a.nodes[3].rz, -turn);
    expectClose(a.nodes[2].uy, N * h / (E * Ac));  // the left column is pulled
    expectClose(a.nodes[3].uy, -N * h / (E * Ac));
    for (const Reaction& r : a.reactions) {
      expectClose(r.fx, -H / 2);
      expectClose(r.mz, 0, M);
    }
    expectClose(a.reactions[0].fy, -N);
    expectClose(a.reactions[1].fy, N);
    // The columns (bars 1 and 2): M from 0 at the pin to H h / 2 at the corner.
    for (int column = 0; column < 2; ++column) {
      expectClose(a.bars[column].M1, 0, M);
      expectClose(a.bars[column].M2, M);
    }
    expectClose(a.bars[0].N1, -N);  // tension: the base pulls the bar down
    expectClose(a.bars[2].N1, 0, H);
    expectClose(a.bars[2].M1, -M);  // at the corner the column's and the beam's moments balance
    EXPECT_FALSE(carriesLoad(lines[2]));  // a load entry of 0 t/m
  }
}

// The fixed-end actions of a partial uniform load from a to b on a bar of
// length L, against the fixed-fixed beam's end moments summed over the load
// from those of a point load P at x, P x (L - x)^2 / L^2 and P x^2 (L - x) / L^2;
// the end forces by the bar's equilibrium.
TEST(CalcFixedEndActions, PartialLoadsAtAnyAngle) {
  struct Case {
    double a, b, angle;
  };
  const double L = 6, w = 2;
  const auto moment1 = [&](double a, double b) {
    const auto F = [&](double x) { return L * L * x * x / 2 - 2 * L * x * x * x / 3 + x * x * x * x / 4; };
    return w / (L * L) * (F(b) - F(a));
  };
  const auto moment2 = [&](double a, double b) {
    const auto G = [&](double x) { return L * x * x * x / 3 - x * x * x * x / 4; };
    return w / (L * L) * (G(b) - G(a));
  };
  for (const Case& c : {Case{0, 6, 270}, Case{1, 4, 270}, Case{0, 2, 90}, Case{3.5, 6, 300}, Case{2, 5, 0}}) {
    SCOPED_TRACE(c.a);
    ModelBar bar;
    bar.length = L;
    bar.loaded = true;
    const double radians = c.angle * std::acos(-1.0) / 180;
    bar.qx = w * std::cos(radians);
    bar.qy = w * std::sin(radians);
    bar.loadStart = c.a;
    bar.loadEnd = c.b;
    const Vector6 f = fixedEndActions(bar);
    const double transverse = bar.qy / w;  // the formulas are for w across the bar
    const double m1 = -transverse * moment1(c.a, c.b);
    const double m2 = transverse * moment2(c.a, c.b);
    expectClose(f[2], m1, w * L * L);
    expectClose(f[5], m2, w * L * L);
    // The ends balance the load: forces, and moments about end 1.
    const double span = c.b - c.a;
    expectClose(f[1] + f[4], -bar.qy * span, w * L);
    expectClose(f[0] + f[3], -bar.qx * span, w * L);
    expectClose(f[2] + f[5] + f[4] * L, -bar.qy * span * (c.a + span / 2), w * L * L);
    // An axial load is shared as a bar in tension-compression shares it.
    expectClose(f[3], -bar.qx * span * (c.a + span / 2) / L, w * L);
  }
}

// The same beam turned to any direction, its load turned with it, gives the
// same results in its own axes.
TEST(CalcClosedForm, TurnedBeamKeepsItsLocalResults) {
  const datos::Datos flat = datos::readDatos(kFixedBeam);
  const Analysis reference = analyse(flat);
  for (const double degrees : {30.0, 90.0, 135.0, 200.0, 333.0}) {
    SCOPED_TRACE(degrees);
    datos::Datos turned = flat;
    const double t = degrees * std::acos(-1.0) / 180;
    for (std::size_t k = 0; k < turned.abscisas.size(); ++k) {
      const double x = flat.abscisas[k], y = flat.ordenadas[k];
      turned.abscisas[k] = x * std::cos(t) - y * std::sin(t);
      turned.ordenadas[k] = x * std::sin(t) + y * std::cos(t);
    }
    for (datos::DatosBeamLoad& load : turned.cargasBarras) load.angle += degrees;
    const Analysis a = analyse(turned);
    for (std::size_t b = 0; b < a.bars.size(); ++b) {
      const BarEndForces& x = a.bars[b];
      const BarEndForces& r = reference.bars[b];
      for (const auto& [got, want] : {std::pair{x.N1, r.N1}, {x.V1, r.V1}, {x.M1, r.M1}, {x.N2, r.N2},
                                      {x.V2, r.V2}, {x.M2, r.M2}}) {
        EXPECT_NEAR(got, want, 1e-9 * 4);
      }
    }
    // The mid-span node moves across the beam by the same deflection.
    const double across = -a.nodes[1].ux * std::sin(t) + a.nodes[1].uy * std::cos(t);
    expectClose(across, reference.nodes[1].uy);
  }
}

// Structures that cannot be solved, each with the message that names why.
TEST(CalcBadStructures, EachNamesWhy) {
  const datos::Datos portal = datos::readDatos(kPortal);
  struct Case {
    const char* what;
    std::function<void(datos::Datos&)> edit;
    const char* message;
  };
  const double nan = std::nan("");
  const double infinity = HUGE_VAL;
  const std::vector<Case> cases = {
      {"no supports", [](datos::Datos& d) { d.apoyos.clear(); },
       "mechanism: no node has a support (DEFINICION APOYOS is empty)"},
      {"one pin", [](datos::Datos& d) { d.apoyos.pop_back(); },
       "mechanism: the frame can turn about node 1: nothing holds its rotation"},
      {"rollers only", [](datos::Datos& d) { for (auto& s : d.apoyos) s.fixedX = false; },
       "mechanism: nothing holds the frame in x"},
      {"free supports",
       [](datos::Datos& d) { for (auto& s : d.apoyos) s.fixedY = false; },
       "mechanism: nothing holds the frame in y"},
      {"pins on one vertical",
       [](datos::Datos& d) {
         d.apoyos[1].node = 3;  // nodes 1 and 3 stand on x = 0
         d.apoyos[1].fixedX = false;
       },
       "mechanism: the frame can turn about node 1: nothing holds its rotation"},
      {"a loose part",
       [](datos::Datos& d) {
         d.abscisas.push_back(9);
         d.ordenadas.push_back(0);
         d.abscisas.push_back(9);
         d.ordenadas.push_back(3);
         d.barras.push_back({5, 6, 1});
       },
       "mechanism: nothing holds the part of the frame with node 5 (2 nodes) in x"},
      {"a node of no bar",
       [](datos::Datos& d) {
         d.abscisas.push_back(9);
         d.ordenadas.push_back(0);
       },
       "mechanism: node 5 is joined to no bar and nothing holds it in x"},
      {"zero length", [](datos::Datos& d) { d.abscisas[3] = 0; },
       "bar 3 (nodes 3 and 4) has zero length: both its nodes stand at the same point"},
      {"E zero", [](datos::Datos& d) { d.modElast = 0; },
       "the modulus of elasticity E is 0: E must be positive"},
      {"I negative", [](datos::Datos& d) { d.tiposBarra[0].inercia = -0.000675; },
       "the moment of inertia I of bar type 1 (of bar 1 (nodes 1 and 3)) is -0.000675: I must be positive"},
      {"A zero", [](datos::Datos& d) { d.tiposBarra[1].area = 0; },
       "the area A of bar type 2 (of bar 3 (nodes 3 and 4)) is 0: A must be positive"},
      {"coordinate NaN", [&](datos::Datos& d) { d.ordenadas[2] = nan; },
       "the ordinate of node 3 is not a finite number"},
      {"load infinite", [&](datos::Datos& d) { d.cargasNudos[1].fx = infinity; },
       "the load Fx at node 4 is not a finite number"},
      {"E infinite", [&](datos::Datos& d) { d.modElast = infinity; },
       "the modulus of elasticity E is not a finite number"},
      {"beam load beyond the bar", [](datos::Datos& d) { d.cargasBarras[0].start = 1; },
       "the load of bar 3 (nodes 3 and 4) from 1 m over 5 m lies outside the bar, 5 m long"},
      {"file that ends early", [](datos::Datos& d) { d.endsIn = "CARGAS EN BARRAS"; },
       "the file ends early, in or before the section \"CARGAS EN BARRAS\": the frame is incomplete"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    datos::Datos d = portal;
    c.edit(d);
    try {
      analyse(d);
      ADD_FAILURE() << "solved";
    } catch (const StructureError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// The factorisation itself stops at an unknown that nothing stiffens, also
// where the model's own check was passed by: a cantilever whose base is not
// held.
TEST(CalcBadStructures, FactorisationNamesAnUnstiffenedUnknown) {
  Model model = buildModel(datos::readDatos(kCantilever));
  model.unknown = {0, 1, 2, 3, 4, 5};
  model.unknowns = 6;
  const LinearSystem system = assemble(model);
  for (const auto& solver : solvers()) {
    SCOPED_TRACE(solver->name());
    try {
      factorise(model, system, *solver);
      ADD_FAILURE() << "factorised";
    } catch (const StructureError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("mechanism: nothing stiffens the ", 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find(" of node "), std::string::npos) << e.what();
    }
  }
}

// The loads and reactions of a whole frame, in total.
struct Balance {
  double fx = 0, fy = 0, loads = 0;  // the sums, and the size of the loads
};

Balance balanceOf(const datos::Datos& d, const Analysis& a) {
  Balance b;
  for (const datos::DatosNodalLoad& load : d.cargasNudos) {
    b.fx += load.fx;
    b.fy += load.fy;
    b.loads += std::fabs(load.fx) + std::fabs(load.fy);
  }
  for (const datos::DatosBeamLoad& load : d.cargasBarras) {
    b.fy -= load.value * load.span;  // portico's loads point down
    b.loads += std::fabs(load.value * load.span);
  }
  for (const Reaction& r : a.reactions) {
    b.fx += r.fx;
    b.fy += r.fy;
  }
  return b;
}

TEST(CalcPorticoFrames, ReactionsBalanceTheLoads) {
  for (const auto& [pisos, vanos] : {std::pair<int, int>{2, 3}, {10, 5}, {1, 1}, {30, 2}}) {
    SCOPED_TRACE(std::to_string(pisos) + " x " + std::to_string(vanos));
    const datos::Datos d = datos::readDatos(
        testing::wholeFileOf(testing::regularFrame(static_cast<std::int16_t>(pisos), static_cast<std::int16_t>(vanos))));
    const Analysis a = analyse(d);
    const Balance b = balanceOf(d, a);
    EXPECT_LE(std::fabs(b.fx), 1e-9 * b.loads);
    EXPECT_LE(std::fabs(b.fy), 1e-9 * b.loads);
    EXPECT_LT(a.residual, 1e-9);
    EXPECT_EQ(a.nodes.size(), static_cast<std::size_t>((pisos + 1) * (vanos + 1)));
    EXPECT_EQ(a.reactions.size(), static_cast<std::size_t>(vanos + 1));
  }
}

// Bays of the same span and no horizontal load: the results mirror about the
// middle of the frame.
TEST(CalcPorticoFrames, SymmetricFrameGivesSymmetricResults) {
  FrameData frame = testing::regularFrame(4, 4);
  for (std::size_t i = 1; i < frame.luces.size(); ++i) frame.luces[i] = 5.0f;
  frame.cargaHorizPiso = 0;
  const datos::Datos d = datos::readDatos(testing::wholeFileOf(frame));
  const Analysis a = analyse(d);
  const std::size_t perLevel = static_cast<std::size_t>(d.nudosPorPiso);
  const double scale = std::fabs(a.nodes[perLevel].uy) + std::fabs(a.nodes[perLevel].rz);
  ASSERT_GT(scale, 0);
  for (std::size_t k = 0; k < a.nodes.size(); ++k) {
    const std::size_t mirror = (k / perLevel) * perLevel + (perLevel - 1 - k % perLevel);
    SCOPED_TRACE(k + 1);
    EXPECT_NEAR(a.nodes[k].ux, -a.nodes[mirror].ux, 1e-9 * scale);
    EXPECT_NEAR(a.nodes[k].uy, a.nodes[mirror].uy, 1e-9 * scale);
    EXPECT_NEAR(a.nodes[k].rz, -a.nodes[mirror].rz, 1e-9 * scale);
  }
  for (std::size_t k = 0; k < a.reactions.size(); ++k) {
    const Reaction& r = a.reactions[k];
    const Reaction& m = a.reactions[a.reactions.size() - 1 - k];
    EXPECT_NEAR(r.fx, -m.fx, 1e-9 * std::fabs(r.fy));
    EXPECT_NEAR(r.fy, m.fy, 1e-9 * std::fabs(r.fy));
    EXPECT_NEAR(r.mz, -m.mz, 1e-9 * std::fabs(r.fy));
  }
}

// Every bar of portico's worked example balances its end forces against its
// load, and every node balances the bars' end forces against its load and its
// support: the equilibrium that the golden report is checked by by hand.
TEST(CalcPorticoFrames, EveryBarAndNodeOfTheWorkedExampleIsInBalance) {
  const datos::Datos d = datos::readDatos(testing::kExampleFile);
  const Analysis a = analyse(d);
  const std::vector<BarLine> lines = barLines(d, a);
  const double tolerance = 1e-9 * 1.5 * 13;  // of the loads on one floor
  std::vector<double> onNodes(3 * a.nodes.size(), 0.0);
  for (std::size_t b = 0; b < a.bars.size(); ++b) {
    SCOPED_TRACE(b + 1);
    const BarEndForces& f = a.bars[b];
    const BarLine& line = lines[b];
    double px = 0, py = 0, m1 = 0;  // the load's resultant, and its moment about end 1
    for (const LocalLoad& load : line.loads) {
      const double span = load.to - load.from;
      px += load.qx * span;
      py += load.qy * span;
      m1 += load.qy * span * (load.from + span / 2);
    }
    EXPECT_NEAR(f.N1 + f.N2 + px, 0, tolerance);
    EXPECT_NEAR(f.V1 + f.V2 + py, 0, tolerance);
    EXPECT_NEAR(f.M1 + f.M2 + f.V2 * line.length + m1, 0, tolerance * 5);
    // What the bar pushes back on its nodes, in global axes.
    const double c = line.cosine, s = line.sine;
    const std::size_t i = static_cast<std::size_t>(f.i - 1), j = static_cast<std::size_t>(f.j - 1);
    onNodes[3 * i] -= c * f.N1 - s * f.V1;
    onNodes[3 * i + 1] -= s * f.N1 + c * f.V1;
    onNodes[3 * i + 2] -= f.M1;
    onNodes[3 * j] -= c * f.N2 - s * f.V2;
    onNodes[3 * j + 1] -= s * f.N2 + c * f.V2;
    onNodes[3 * j + 2] -= f.M2;
  }
  for (const datos::DatosNodalLoad& load : d.cargasNudos) {
    const std::size_t k = static_cast<std::size_t>(load.node - 1);
    onNodes[3 * k] += load.fx;
    onNodes[3 * k + 1] += load.fy;
    onNodes[3 * k + 2] += load.mz;
  }
  for (const Reaction& r : a.reactions) {
    const std::size_t k = static_cast<std::size_t>(r.node - 1);
    onNodes[3 * k] += r.fx;
    onNodes[3 * k + 1] += r.fy;
    onNodes[3 * k + 2] += r.mz;
  }
  for (std::size_t k = 0; k < onNodes.size(); ++k) EXPECT_NEAR(onNodes[k], 0, tolerance) << "node " << k / 3 + 1;
}

// A load's sign and the loads that meet at a node count as they are: an
// upward beam load (a negative q pointing down) turns every result of the
// downward one round, and two nodal loads on one node add up.
TEST(CalcLoads, AnUpwardBeamLoadAndTwoLoadsOnOneNode) {
  const double q = 1.5, L = 5;
  const datos::Datos down = datos::readDatos(beam("    1 0 0 0    2 0 0 0"));
  datos::Datos up = down;
  up.cargasBarras[0].value = -q;
  const Analysis a = analyse(down);
  const Analysis b = analyse(up);
  ASSERT_EQ(b.reactions.size(), 2u);
  expectClose(a.reactions[0].fy, q * L / 2);
  expectClose(b.reactions[0].fy, -q * L / 2);
  expectClose(b.reactions[0].mz, -q * L * L / 12);
  for (std::size_t k = 0; k < a.bars.size(); ++k) {
    expectClose(b.bars[k].M1, -a.bars[k].M1);
    expectClose(b.bars[k].V2, -a.bars[k].V2);
  }
  const std::vector<BarLine> lines = barLines(up, b);
  expectClose(momentExtremes(lines[0]).least.value, -q * L * L / 24);  // it hogs at mid-span
  expectClose(momentExtremes(lines[0]).greatest.value, q * L * L / 12);

  // The cantilever's 2 t at its tip, as two records of 0.5 t and 1.5 t.
  datos::Datos twice = datos::readDatos(kCantilever);
  twice.cargasNudos = {{2, 0.5, 0, 0}, {2, 1.5, 0, 0}};
  const Analysis c = analyse(twice);
  expectClose(c.reactions[0].fx, -2);
  expectClose(c.reactions[0].mz, 2 * 3);
  // Fx, Fy and Mz of the two records, each added to its own direction.
  twice.cargasNudos = {{2, 1, 0, 0}, {2, 0, -4, 0}, {2, 1, 0, 0.5}};
  const Analysis d = analyse(twice);
  expectClose(d.reactions[0].fx, -2);
  expectClose(d.reactions[0].fy, 4);
  expectClose(d.reactions[0].mz, 2 * 3 - 0.5);
}

// The file rounds coordinates and lengths to two decimals: a load that runs
// up to 0.015 m past its bar's end is cut there; further past, it is refused.
TEST(CalcLoads, ALoadPastItsBarIsCutWithinTheRoundingAndRefusedBeyond) {
  const double q = 1.5, L = 5;
  const struct {
    double start, span;
    bool accepted;
  } cases[] = {
      {0, 5.00, true},  {0, 5.01, true},   {0, 5.015, true},  {1, 4.01, true},   {0, 5.02, false},
      {0, 5.05, false}, {0, 5.10, false},  {0, 5.15, false},  {4.99, 0.03, false}, {5.02, 0, false},
      {-0.01, 5, false},
  };
  const datos::Datos beamFile = datos::readDatos(beam("    1 0 0 0    2 0 0 0"));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " + " + std::to_string(c.span));
    datos::Datos d = beamFile;
    d.cargasBarras[0].start = c.start;
    d.cargasBarras[0].span = c.span;
    try {
      const Analysis a = analyse(d);
      EXPECT_TRUE(c.accepted) << "analysed";
      // What is past the end is not loaded: the reactions carry q over what lies on the bar.
      const double loaded = std::min(c.start + c.span, L) - c.start;
      expectClose(a.reactions[0].fy + a.reactions[1].fy, q * loaded);
    } catch (const StructureError& e) {
      EXPECT_FALSE(c.accepted) << e.what();
      EXPECT_NE(std::string(e.what()).find("lies outside the bar, 5 m long"), std::string::npos) << e.what();
    }
  }
}

// The largest frame portico writes: 32767 nodes, 97848 unknowns.
TEST(CalcPorticoFrames, LargestFrameSolvesToASmallResidual) {
  for (const auto& [pisos, vanos] : {std::pair<int, int>{216, 150}, {150, 216}}) {
    SCOPED_TRACE(std::to_string(pisos) + " x " + std::to_string(vanos));
    const datos::Datos d = datos::readDatos(
        testing::wholeFileOf(testing::regularFrame(static_cast<std::int16_t>(pisos), static_cast<std::int16_t>(vanos))));
    const Analysis a = analyse(d);
    EXPECT_EQ(a.nodes.size(), 32767u);
    EXPECT_LT(a.residual, 1e-9);
    const Balance b = balanceOf(d, a);
    EXPECT_LE(std::fabs(b.fx), 1e-9 * b.loads);
    EXPECT_LE(std::fabs(b.fy), 1e-9 * b.loads);
  }
}

}  // namespace
}  // namespace portico::calc
