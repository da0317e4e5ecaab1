// The analysis of plane frames against closed-form results, each frame from a
// small DATOS written out here; the structures that cannot be solved; the
// frames of portico's own files.

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "calc/analysis.hpp"
#include "calc/bar_diagrams.hpp"
#include "calc/results_text.hpp"
#include "calc/stiffness_method.hpp"
#include "datos/datos_reader.hpp"
#include "support/small_datos.hpp"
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
constexpr const char* kCantilever = testing::kCantileverText;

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

// A beam of 5 m under 1.5 t/m on two supports, whose codes are given.
std::string beam(const std::string& supports) { return testing::oneBarBeamText(" 2 \n" + supports); }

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
       "mecanismo: ningún nudo tiene apoyo (DEFINICION APOYOS está vacía)"},
      {"one pin", [](datos::Datos& d) { d.apoyos.pop_back(); },
       "mecanismo: el pórtico puede girar alrededor del nudo 1: nada impide su giro"},
      {"rollers only", [](datos::Datos& d) { for (auto& s : d.apoyos) s.fixedX = false; },
       "mecanismo: nada sujeta el pórtico en x"},
      {"free supports",
       [](datos::Datos& d) { for (auto& s : d.apoyos) s.fixedY = false; },
       "mecanismo: nada sujeta el pórtico en y"},
      {"pins on one vertical",
       [](datos::Datos& d) {
         d.apoyos[1].node = 3;  // nodes 1 and 3 stand on x = 0
         d.apoyos[1].fixedX = false;
       },
       "mecanismo: el pórtico puede girar alrededor del nudo 1: nada impide su giro"},
      {"a loose part",
       [](datos::Datos& d) {
         d.abscisas.push_back(9);
         d.ordenadas.push_back(0);
         d.abscisas.push_back(9);
         d.ordenadas.push_back(3);
         d.barras.push_back({5, 6, 1});
       },
       "mecanismo: nada sujeta la parte del pórtico con el nudo 5 (2 nudos) en x"},
      {"a node of no bar",
       [](datos::Datos& d) {
         d.abscisas.push_back(9);
         d.ordenadas.push_back(0);
       },
       "mecanismo: el nudo 5 no está unido a ninguna barra y nada lo sujeta en x"},
      {"zero length", [](datos::Datos& d) { d.abscisas[3] = 0; },
       "la barra 3 (nudos 3 y 4) tiene longitud cero: sus dos nudos están en el mismo punto"},
      {"E zero", [](datos::Datos& d) { d.modElast = 0; },
       "el módulo de elasticidad E es 0: E debe ser mayor que cero"},
      {"I negative", [](datos::Datos& d) { d.tiposBarra[0].inercia = -0.000675; },
       "el momento de inercia I del tipo de barra 1 (de la barra 1 (nudos 1 y 3)) es -0.000675: I debe ser mayor "
       "que cero"},
      {"A zero", [](datos::Datos& d) { d.tiposBarra[1].area = 0; },
       "el área A del tipo de barra 2 (de la barra 3 (nudos 3 y 4)) es 0: A debe ser mayor que cero"},
      {"coordinate NaN", [&](datos::Datos& d) { d.ordenadas[2] = nan; },
       "la ordenada del nudo 3 no es un número finito"},
      {"load infinite", [&](datos::Datos& d) { d.cargasNudos[1].fx = infinity; },
       "la carga Fx en el nudo 4 no es un número finito"},
      {"E infinite", [&](datos::Datos& d) { d.modElast = infinity; },
       "el módulo de elasticidad E no es un número finito"},
      {"beam load beyond the bar", [](datos::Datos& d) { d.cargasBarras[0].start = 1; },
       "la carga de la barra 3 (nudos 3 y 4), desde 1 m a lo largo de 5 m, se sale de la barra, de 5 m"},
      {"file that ends early", [](datos::Datos& d) { d.endsIn = "CARGAS EN BARRAS"; },
       "el fichero acaba antes de tiempo, en la sección \"CARGAS EN BARRAS\" o antes: el pórtico está incompleto"},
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
// held, and a portal whose supports leave it a lever of 1e-9 m against turning.
TEST(CalcBadStructures, FactorisationNamesAnUnstiffenedUnknown) {
  Model floating = buildModel(datos::readDatos(kCantilever));
  floating.unknown = {0, 1, 2, 3, 4, 5};
  floating.unknowns = 6;
  datos::Datos portal = datos::readDatos(kPortal);
  portal.apoyos[1].fixedY = false;  // node 2 held in x only, 1e-9 m above node 1
  portal.ordenadas[1] = 1e-9;
  const Model nearlyLoose = buildModel(portal);
  for (const auto& solver : solvers()) {
    SCOPED_TRACE(solver->name());
    for (const Model* model : {static_cast<const Model*>(&floating), &nearlyLoose}) {
      const LinearSystem system = assemble(*model);
      try {
        factorise(*model, system, *solver);
        ADD_FAILURE() << "factorised";
      } catch (const StructureError& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.rfind("mecanismo: nada rigidiza el ", 0), 0u) << what;
        EXPECT_NE(what.find(" del nudo "), std::string::npos) << what;
      }
    }
  }
}

// The residual of a displacement that is not the solution, worked by hand: the
// cantilever's tip moved 1 mm to the right, unturned, takes 12 E I / L^3 * 1 mm
// = 0.63 t and 6 E I / L^2 * 1 mm = 0.945 t m counter-clockwise (E I = 1417.5
// t m2, L = 3 m) against its load of 2 t: K u - f = (-1.37, 0, 0.945).
TEST(CalcResidual, OfAGivenDisplacement) {
  const Model model = buildModel(datos::readDatos(kCantilever));
  const LinearSystem system = assemble(model);
  Eigen::VectorXd u = Eigen::VectorXd::Zero(3);
  u[0] = 1e-3;
  const Analysis a = recover(model, system, u);
  EXPECT_NEAR(a.largestResidual, 1.37, 1e-12);
  EXPECT_NEAR(a.residual, std::sqrt(1.37 * 1.37 + 0.945 * 0.945) / 2, 1e-12);
  // At the base, what the bar takes is the support's.
  EXPECT_NEAR(a.reactions[0].fx, -0.63, 1e-12);
  EXPECT_NEAR(a.reactions[0].mz, 3 * 0.63 - 0.945, 1e-12);
}

// The 1-norm estimate against matrices whose norms are known: it never passes
// the norm, and finds it where its search leads to the largest column (a
// diagonal, a single column, entries of one sign); a sign pattern that
// misleads the search still gives more than a third of it.
TEST(CalcConditionEstimate, OneNormOfSmallMatrices) {
  Eigen::MatrixXd diagonal = Eigen::MatrixXd::Zero(4, 4);
  diagonal.diagonal() << 1, -7, 3, 2;
  Eigen::MatrixXd oneColumn = Eigen::MatrixXd::Zero(5, 5);
  oneColumn.col(3) << 1, -1, 2, -2, 0.5;
  Eigen::MatrixXd positive(3, 3);
  positive << 1, 2, 3, 4, 5, 6, 7, 8, 1;  // columns sum to 12, 15, 10
  Eigen::MatrixXd mixed(3, 3);
  mixed << 1, -2, 3, 4, 5, -6, -7, 8, 9;  // 12, 15, 18: the search stops at 15
  struct Case {
    const Eigen::MatrixXd& m;
    bool found;
  };
  for (const Case& c : {Case{diagonal, true}, Case{oneColumn, true}, Case{positive, true}, Case{mixed, false}}) {
    const double norm = c.m.cwiseAbs().colwise().sum().maxCoeff();
    const double estimate = oneNormEstimate(
        c.m.rows(), [&](const Eigen::VectorXd& v) { return (c.m * v).eval(); },
        [&](const Eigen::VectorXd& v) { return (c.m.transpose() * v).eval(); });
    SCOPED_TRACE(norm);
    EXPECT_LE(estimate, norm * (1 + 1e-12));
    EXPECT_GE(estimate, c.found ? norm * (1 - 1e-12) : norm / 3);
  }
}

// The condition estimate of the solution against the condition number of D K
// D worked out from its dense inverse (D: the inverse square roots of K's
// diagonal); and refinement, on a factorisation that solves 1e-6 off, brings
// the residual down to rounding.
class DriftingSolver final : public SparseSolver {
 public:
  explicit DriftingSolver(std::unique_ptr<SparseSolver> exact) : exact_(std::move(exact)) {}
  bool factorise(const SparseMatrix& upper) override { return exact_->factorise(upper); }
  int failedUnknown() const override { return exact_->failedUnknown(); }
  std::vector<double> pivots() const override { return exact_->pivots(); }
  Eigen::VectorXd solve(const Eigen::VectorXd& f) override { return exact_->solve(f) * (1 + 1e-6); }
  std::unique_ptr<SparseSolver> copy() const override { return std::make_unique<DriftingSolver>(exact_->copy()); }
  const char* name() const override { return exact_->name(); }

 private:
  std::unique_ptr<SparseSolver> exact_;
};

TEST(CalcSolution, ConditionAndRefinement) {
  const Model model = buildModel(datos::readDatos(testing::kExampleFile));
  const LinearSystem system = assemble(model);
  const Eigen::MatrixXd K = Eigen::MatrixXd(system.stiffness).selfadjointView<Eigen::Upper>();
  const Eigen::VectorXd d = K.diagonal().cwiseSqrt().cwiseInverse();
  const Eigen::MatrixXd scaled = d.asDiagonal() * K * d.asDiagonal();
  const auto oneNorm = [](const Eigen::MatrixXd& m) { return m.cwiseAbs().colwise().sum().maxCoeff(); };
  const double condition = oneNorm(scaled) * oneNorm(scaled.inverse());
  const Eigen::VectorXd exact = K.ldlt().solve(system.loads);
  for (auto& solver : solvers()) {
    SCOPED_TRACE(solver->name());
    factorise(model, system, *solver);
    const Solution plain = solve(model, system, *solver);
    const double estimate = conditionEstimate(system, *solver);
    EXPECT_LE(estimate, condition * (1 + 1e-9));
    EXPECT_GE(estimate, condition / 3);
    EXPECT_LT(plain.relativeError, 1e-10);
    EXPECT_LT(plain.backwardError, 1e-15);

    DriftingSolver drifting(std::move(solver));
    factorise(model, system, drifting);
    const Solution refined = solve(model, system, drifting);
    EXPECT_GE(refined.refinements, 2);
    EXPECT_LT(refined.backwardError, 1e-15);
    EXPECT_LT((refined.u - exact).lpNorm<Eigen::Infinity>(), 1e-12 * exact.lpNorm<Eigen::Infinity>());
  }
}

// A factorisation serves again for a matrix of its pattern, on the analysis
// it has (after one that failed too), and is made afresh for one of another;
// a copy solves as the original does and refactorises on its own. Each solution against a dense
// one of the same matrix.
TEST(CalcSolution, RefactorisationOnTheSamePatternOrAnother) {
  const Model model = buildModel(datos::readDatos(testing::kExampleFile));
  const LinearSystem system = assemble(model);
  const SparseMatrix& k = system.stiffness;
  const auto dense = [](const SparseMatrix& upper, const Eigen::VectorXd& f) -> Eigen::VectorXd {
    return Eigen::MatrixXd(SparseMatrix(upper.selfadjointView<Eigen::Upper>())).ldlt().solve(f);
  };
  const auto expectSolves = [&](SparseSolver& solver, const SparseMatrix& upper) {
    const Eigen::VectorXd exact = dense(upper, system.loads);
    EXPECT_LT((solver.solve(system.loads) - exact).lpNorm<Eigen::Infinity>(),
              1e-10 * exact.lpNorm<Eigen::Infinity>());
  };
  // The same pattern, other values: every entry doubled, the diagonal more.
  SparseMatrix samePattern = 2 * k;
  for (Eigen::Index c = 0; c < samePattern.outerSize(); ++c) samePattern.coeffRef(c, c) *= 1.5;
  // Another: a spring between the first unknown and the last.
  SparseMatrix otherPattern = k;
  const Eigen::Index last = k.rows() - 1;
  otherPattern.coeffRef(0, last) = -0.01 * std::min(k.coeff(0, 0), k.coeff(last, last));
  otherPattern.makeCompressed();
  ASSERT_NE(otherPattern.nonZeros(), k.nonZeros());

  for (auto& solver : solvers()) {
    SCOPED_TRACE(solver->name());
    ASSERT_TRUE(solver->factorise(k));
    const std::unique_ptr<SparseSolver> copied = solver->copy();
    if (std::string(solver->name()) == makeEigenSolver()->name()) {
      ASSERT_TRUE(copied->factorise(k));  // Eigen's copy starts afresh
    }
    expectSolves(*copied, k);
    // A matrix of the pattern that is not positive definite fails, and the
    // analysis still serves the next one.
    const SparseMatrix negative = -k;
    EXPECT_FALSE(solver->factorise(negative));
    ASSERT_TRUE(solver->factorise(samePattern));
    expectSolves(*solver, samePattern);
    expectSolves(*copied, k);  // the copy holds its own factorisation
    ASSERT_TRUE(solver->factorise(otherPattern));
    expectSolves(*solver, otherPattern);
    ASSERT_TRUE(copied->factorise(samePattern));
    expectSolves(*copied, samePattern);
    ASSERT_TRUE(copied->factorise(otherPattern));
    expectSolves(*copied, otherPattern);
  }
}

// Frames whose stiffness is badly conditioned: one-bay columns that portico
// writes, the worked example with its columns' I divided or every A
// multiplied (a frame whose axial stiffness dwarfs its bending one is no
// mechanism), and a 30 x 2 frame with A a trillion times over. Each is solved
// with its equilibrium closed to rounding, or warned with the estimated error,
// or refused with one line; never solved wrong in silence.
TEST(CalcIllConditioned, SolvedWarnedOrRefusedNeverSilent) {
  enum class Outcome { kSolved, kWarnedOrRefused, kRefused };
  struct Case {
    const char* what;
    std::function<datos::Datos()> frame;
    Outcome outcome;
  };
  const auto portico = [](int pisos, int vanos, double area) {
    return [=] {
      datos::Datos d = datos::readDatos(
          testing::wholeFileOf(testing::regularFrame(static_cast<std::int16_t>(pisos), static_cast<std::int16_t>(vanos))));
      for (datos::DatosBarType& type : d.tiposBarra) type.area *= area;
      return d;
    };
  };
  const auto example = [](double inercia, double area) {
    return [=] {
      datos::Datos d = datos::readDatos(testing::kExampleFile);
      d.tiposBarra[0].inercia *= inercia;  // the columns' type
      for (datos::DatosBarType& type : d.tiposBarra) type.area *= area;
      return d;
    };
  };
  const std::vector<Case> cases = {
      {"100 floors", portico(100, 1, 1), Outcome::kSolved},
      {"1000 floors", portico(1000, 1, 1), Outcome::kSolved},
      {"16382 floors", portico(16382, 1, 1), Outcome::kWarnedOrRefused},
      {"columns' I / 1e9", example(1e-9, 1), Outcome::kSolved},
      {"A * 1e9", example(1, 1e9), Outcome::kSolved},
      {"A * 1e12", example(1, 1e12), Outcome::kSolved},
      {"30 x 2, A * 1e12", portico(30, 2, 1e12), Outcome::kRefused},
  };
  for (const auto& solver : solvers()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(solver->name()) + ", " + c.what);
      const datos::Datos d = c.frame();
      try {
        const Analysis a = analyse(d, *solver);
        EXPECT_NE(c.outcome, Outcome::kRefused) << "solved";
        const Balance b = balanceOf(d, a);
        if (a.warnings.empty()) {
          EXPECT_EQ(c.outcome, Outcome::kSolved);
          EXPECT_LE(a.relativeError, 1e-6);
          EXPECT_LT(a.residual, 1e-9);
          EXPECT_LE(std::fabs(b.fx), 1e-9 * b.loads);
          EXPECT_LE(std::fabs(b.fy), 1e-9 * b.loads);
        } else {
          EXPECT_EQ(c.outcome, Outcome::kWarnedOrRefused);
          EXPECT_GT(a.relativeError, 1e-6);
          EXPECT_LT(a.residual, 1e-6);
          ASSERT_EQ(a.warnings.size(), 1u);
          char figure[32];
          std::snprintf(figure, sizeof figure, "%.1e", a.relativeError);
          EXPECT_EQ(a.warnings[0].rfind(std::string("los desplazamientos pueden tener un error relativo de hasta ") +
                                            figure + ",", 0),
                    0u)
              << a.warnings[0];
        }
      } catch (const StructureError& e) {
        EXPECT_NE(c.outcome, Outcome::kSolved) << e.what();
        const std::string what = e.what();
        EXPECT_TRUE(what.rfind("el equilibrio no cierra tras refinar la solución: ‖K·u − f‖/‖f‖ = ", 0) == 0 ||
                    what.rfind("la estructura es estable, pero sus rigideces son tan dispares", 0) == 0)
            << what;
      }
    }
  }
}

// As A grows, the frame tends to one of inextensible bars: A * 1e9 and A *
// 1e12 give the same reactions to far better than 1e-9.
TEST(CalcIllConditioned, StifferBarsConverge) {
  const auto reactions = [](double area) {
    datos::Datos d = datos::readDatos(testing::kExampleFile);
    for (datos::DatosBarType& type : d.tiposBarra) type.area *= area;
    return analyse(d).reactions;
  };
  const std::vector<Reaction> stiff = reactions(1e9), stiffer = reactions(1e12);
  ASSERT_EQ(stiff.size(), stiffer.size());
  for (std::size_t k = 0; k < stiff.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(stiff[k].fx, stiffer[k].fx, 1e-9 * 40);  // of the largest reaction, about 40 t
    EXPECT_NEAR(stiff[k].fy, stiffer[k].fy, 1e-9 * 40);
    EXPECT_NEAR(stiff[k].mz, stiffer[k].mz, 1e-9 * 40);
  }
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

#ifdef __linux__
// The factorisation runs on the one thread of the process, whatever thread
// count the environment asks of the BLAS and OpenMP below it: no idle threads
// are started for it (a threaded OpenBLAS would start one a processor as it
// loads). Linux only: the threads are counted in /proc.
TEST(CalcSolverThreads, OneThreadWhateverTheEnvironment) {
  const std::filesystem::path tasks = "/proc/self/task";
  if (!std::filesystem::exists(tasks)) GTEST_SKIP() << "no /proc";
  const auto threads = [&] {
    return std::distance(std::filesystem::directory_iterator(tasks), std::filesystem::directory_iterator());
  };
  ASSERT_EQ(threads(), 1);
  for (const char* count : {"OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "GOTO_NUM_THREADS"}) setenv(count, "8", 1);
  const datos::Datos d = datos::readDatos(testing::wholeFileOf(testing::regularFrame(60, 60)));
  const auto solver = makeSparseSolver();
  const Analysis a = analyse(d, *solver);
  EXPECT_LT(a.residual, 1e-9);
  EXPECT_EQ(threads(), 1) << solver->name();
  EXPECT_STREQ(std::getenv("OPENBLAS_NUM_THREADS"), "8");  // the environment given back
  for (const char* count : {"OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "GOTO_NUM_THREADS"}) unsetenv(count);
}
#endif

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
      EXPECT_NE(std::string(e.what()).find("se sale de la barra, de 5 m"), std::string::npos) << e.what();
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
