// The natural modes against the beam theory's closed forms, each frame a small
// DATOS written out here; the masses that the loads give and the consistent
// mass of a bar; and portico's own frames: symmetric and antisymmetric modes,
// periods that stay put as the elements are halved, the frame of the worked
// example against a dense eigensolver.

#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>
#include <cmath>
#include <numbers>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calc/element.hpp"
#include "calc/load_direction.hpp"
#include "calc/mass.hpp"
#include "calc/modal.hpp"
#include "calc/results_text.hpp"
#include "calc/sparse_solver.hpp"
#include "calc/stiffness_method.hpp"
#include "datos/datos_reader.hpp"
#include "support/small_datos.hpp"
#include "support/whole_data_file.hpp"
#include "support/worked_example.hpp"

namespace portico::calc {
namespace {

constexpr double E = 2100000;    // t/m2
constexpr double Ic = 0.000675, Ac = 0.09;  // the columns' type
constexpr double Ib = 0.001333;  // the beams' type
constexpr double g = 9.81;
constexpr double pi = std::numbers::pi;

// A beam of 5 m, one bar, under 1.5 t/m down, on the supports given.
datos::Datos beam(const std::string& supports) { return datos::readDatos(testing::oneBarBeamText(supports)); }

// A column 3 m high fixed at its base, 2 t to the right at its top: no mass.
constexpr const char* kColumn = testing::kCantileverText;

void expectRelative(double actual, double expected, double tolerance) {
  EXPECT_NEAR(actual, expected, tolerance * std::fabs(expected));
}

// Simply supported: ω_n = (nπ/L)² √(EI/m); the first mode's effective mass
// 8/π² of the total, the second's none (it is antisymmetric); the third mode,
// the roller's axial one, moves in x alone.
TEST(CalcModes, SimplySupportedBeam) {
  const double L = 5, m = 1.5 / g, EI = E * Ib;
  const double f1 = std::pow(pi / L, 2) * std::sqrt(EI / m) / (2 * pi);
  const ModalAnalysis modal = naturalModes(beam(" 2 \n    1 0 0 1    2 1 0 1"), 3);
  ASSERT_EQ(modal.modes.size(), 3u);
  EXPECT_NEAR(modal.mass, m * L, 1e-12);
  expectRelative(modal.modes[0].frequency, f1, 1e-4);
  expectRelative(modal.modes[0].period, 1 / f1, 1e-4);
  expectRelative(modal.modes[1].frequency, 4 * f1, 1e-4);
  EXPECT_NEAR(modal.modes[0].massY, 8 / (pi * pi), 1e-4);
  EXPECT_NEAR(modal.modes[1].massY, 0, 1e-6);
  EXPECT_NEAR(modal.modes[0].massX, 0, 1e-9);
  // Fixed-free along: ω = (π/2L) √(EA/m); its effective mass 8/π² too.
  const double axial = pi / (2 * L) * std::sqrt(E * 0.10 / m) / (2 * pi);
  expectRelative(modal.modes[2].frequency, axial, 1e-4);
  EXPECT_NEAR(modal.modes[2].massX, 8 / (pi * pi), 1e-4);
  EXPECT_NEAR(modal.modes[2].massY, 0, 1e-9);
  EXPECT_LE(modal.estimatedError(), 4 * kModalTolerance);
}

// A cantilever beam: ω = (βL)² √(EI/(m L⁴)) with βL = 1.8751 and 4.6941,
// effective masses 0.6131 and 0.1883. The first mode's shape at the tip: uy
// 1, and the slope of φ(x) = cosh βx − cos βx − σ (sinh βx − sin βx) there.
TEST(CalcModes, CantileverBeam) {
  const double L = 5, m = 1.5 / g, EI = E * Ib;
  const ModalAnalysis modal = naturalModes(beam(" 1 \n    1 0 0 0"), 2);
  ASSERT_EQ(modal.modes.size(), 2u);
  const double betaL[] = {1.875104068711961, 4.694091132974175};
  const double effective[] = {0.6131, 0.1883};
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k + 1);
    expectRelative(modal.modes[k].frequency, betaL[k] * betaL[k] * std::sqrt(EI / (m * std::pow(L, 4))) / (2 * pi),
                   1e-4);
    EXPECT_NEAR(modal.modes[k].massY, effective[k], 1e-4);
    EXPECT_NEAR(modal.modes[k].massX, 0, 1e-9);
  }
  const double b = betaL[0];
  const double sigma = (std::cosh(b) + std::cos(b)) / (std::sinh(b) + std::sin(b));
  const double tip = std::cosh(b) - std::cos(b) - sigma * (std::sinh(b) - std::sin(b));
  const double slope = (std::sinh(b) + std::sin(b) - sigma * (std::cosh(b) - std::cos(b))) * b / L;
  const NodeDisplacement& end = modal.modes[0].shape[1];
  EXPECT_EQ(end.node, 2);
  EXPECT_NEAR(end.uy, 1, 1e-12);
  EXPECT_NEAR(end.rz, slope / tip, 1e-4 * slope / tip);
  for (const double v : {modal.modes[0].shape[0].ux, modal.modes[0].shape[0].uy, modal.modes[0].shape[0].rz}) {
    EXPECT_EQ(v, 0);  // the fixed end
  }
}

// A massless column with a mass at its top from a downward nodal load: a
// system of two modes (sideways, 3EI/L³, and along, EA/L), fewer than asked;
// a load upwards, a horizontal one and a moment add no mass.
TEST(CalcModes, NodalMassOnAMasslessColumn) {
  datos::Datos d = datos::readDatos(kColumn);
  const double P = 12, L = 3;
  d.cargasNudos.push_back({2, 0, -P, 0});
  d.cargasNudos.push_back({2, 5, 4, 0});  // upwards: none
  d.cargasNudos.push_back({2, 0, 0, 3});  // a moment: none
  const ModalAnalysis modal = naturalModes(d, 6);
  EXPECT_DOUBLE_EQ(modal.mass, P / g);
  ASSERT_EQ(modal.modes.size(), 2u);
  EXPECT_EQ(modal.requested, 6);
  EXPECT_EQ(modal.elementsPerBar, 1);  // a massless bar is exact as one element
  const double m = P / g;
  expectRelative(modal.modes[0].frequency, std::sqrt(3 * E * Ic / (L * L * L) / m) / (2 * pi), 1e-9);
  expectRelative(modal.modes[1].frequency, std::sqrt(E * Ac / L / m) / (2 * pi), 1e-9);
  EXPECT_NEAR(modal.modes[0].massX, 1, 1e-12);
  EXPECT_NEAR(modal.modes[1].massY, 1, 1e-12);
  EXPECT_NEAR(modal.modes[0].shape[1].ux, 1, 1e-12);
  EXPECT_NEAR(modal.modes[0].shape[1].rz, -1.5 / L, 1e-9);  // a tip force's slope: 3/(2L) of the deflection
  EXPECT_NEAR(modal.modes[1].shape[1].uy, 1, 1e-12);
  const std::string report = modalReport(modal);
  EXPECT_NE(report.find("  Se piden 6 modos, pero solo 2 tienen masa que los mueva.\n"), std::string::npos) << report;
}

TEST(CalcModes, FrameWithoutMassSaysSo) {
  const ModalAnalysis modal = naturalModes(datos::readDatos(kColumn), 3);
  EXPECT_EQ(modal.mass, 0);
  EXPECT_TRUE(modal.modes.empty());
  EXPECT_EQ(modalReport(modal),
            "\nModos propios (K·φ = ω²·M·φ; masas de las cargas hacia abajo, con g = 9.81 m/s²)\n"
            "  Masa total                        0 t·s²/m\n"
            "  El pórtico no tiene masa: ninguna carga actúa hacia abajo, y no hay modos.\n");
  EXPECT_EQ(modalJson(modal), ",\n\"modal\":{\"mass\":0,\"modes\":[]}");
}

// Frames so ill-conditioned (a node 5.6e16 m up, the worked example edited
// as the fuzzer found them) that the modes cannot be trusted. Solved with
// CHOLMOD's factorisation, the first makes Spectra's own decomposition fail
// on Lanczos vectors no longer finite; the second gives converged Ritz pairs
// that are no modes (periods of 1e31 s, effective masses adding up to 1.6),
// which the check of K φ = ω² M φ refuses. Each is refused with a reason,
// never with an exception of another kind nor with such modes. With
// another factorisation (Eigen's, on Windows) the runs may go otherwise:
// then whatever is given passes the checks.
TEST(CalcModes, IllConditionedFramesAreRefusedNotGivenWrongModes) {
  const std::vector<std::pair<std::string, std::string>> common = {
      {"   0.00   0.00   0.00   0.00   3.00   3.00   3.00   3.00   6.00   6.00",
       "   0.00   055555555555555555.00   0.40   0.00   3.00   3.00   2.00   3.00   6.00   6.00"},
      {"   6   7 2   6  10 1", "   2   7 2   6  10 1"},
      {"      1 1.50 0 4.00 270 2       \r\n", "      1 1.57 0 4.00 270 2       \r\n"},
      {"    1 0 0 0    2 0 0 0    3 0 0 0    4 0 0 0", "    1 0 0 0    2 1 0 1    3 1 0 1    4 0 1 1"},
  };
  const struct {
    std::vector<std::pair<std::string, std::string>> more;
    const char* reason;  // with CHOLMOD's factorisation
  } cases[] = {
      {{}, "el cálculo de los modos propios no converge"},
      {{{"   0  1 1.50 0 4.00 270 2   0  1 1.50", "   0  1 9.50 0 4.00 270 2   0  1 1.50"}},
       "los modos propios hallados no cumplen K·φ = ω²·M·φ: el pórtico está demasiado mal condicionado"},
  };
  const bool cholmod = std::string_view(makeSparseSolver()->name()).starts_with("CHOLMOD");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    std::string text(testing::kExampleFile);
    std::vector<std::pair<std::string, std::string>> edits = common;
    edits.insert(edits.end(), c.more.begin(), c.more.end());
    for (const auto& [from, to] : edits) {
      const std::size_t at = text.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      text.replace(at, from.size(), to);
    }
    const datos::Datos d = datos::readDatos(text);
    try {
      const ModalAnalysis modal = naturalModes(d, 3);
      EXPECT_FALSE(cholmod) << "modes given with CHOLMOD's factorisation";
      double sumX = 0;
      for (const NaturalMode& mode : modal.modes) {
        EXPECT_TRUE(std::isfinite(mode.period));
        sumX += mode.massX;
      }
      EXPECT_LE(sumX, 1 + 1e-6);
    } catch (const StructureError& e) {
      if (cholmod) {
        EXPECT_STREQ(e.what(), c.reason);
      } else {
        EXPECT_TRUE(std::string_view(e.what()).starts_with("el cálculo de los modos propios no converge") ||
                    std::string_view(e.what()).starts_with("los modos propios hallados no cumplen"))
            << e.what();
      }
    }
  }
}

// The mass per metre of a bar load by its direction and sign, and the
// consistent mass over its stretch: a whole load gives the textbook matrix
// (m L / 420) [156 22L 54 −13L; 4L² 13L −3L²; ...] across and (m L / 6) [2 1]
// along; two halves add up to it; a turned bar keeps its mass in x and y.
TEST(CalcModes, MassesFromTheLoads) {
  const struct {
    double value, angle, perMetre;
  } loads[] = {
      {1.5, 270, 1.5 / g}, {1.5, 90, 0},  {-1.5, 90, 1.5 / g}, {2, 0, 0},
      {2, 180, 0},         {2, 300, 2 * std::sqrt(3.0) / 2 / g}, {2, 240, 2 * std::sqrt(3.0) / 2 / g},
      {2, 30, 0},
  };
  for (const auto& load : loads) {
    for (const double turn : {0.0, 90.0, 30.0}) {  // the bar's own direction
      SCOPED_TRACE(std::to_string(load.angle) + " on a bar at " + std::to_string(turn));
      ModelBar bar;
      bar.length = 4;
      const auto [c, s] = loadDirection(turn);
      bar.c = c;
      bar.s = s;
      const LoadComponents q = localLoadComponents({0, load.value, 0, 4, load.angle}, c, s);
      bar.loaded = true;
      bar.qx = q.qx;
      bar.qy = q.qy;
      bar.loadEnd = 4;
      EXPECT_NEAR(massPerMetre(bar), load.perMetre, 1e-15);
    }
  }

  ModelBar bar;
  bar.length = 4;
  bar.loaded = true;
  bar.qy = -g;  // 1 t·s²/m a metre
  bar.loadEnd = 4;
  const double L = 4, m = 1;
  const ElementMatrix whole = element::mass(bar, m);
  ElementMatrix expected = ElementMatrix::Zero();
  const double a = m * L / 420;
  const int across[4] = {1, 2, 4, 5};
  const double textbook[4][4] = {{156, 22 * L, 54, -13 * L},
                                 {22 * L, 4 * L * L, 13 * L, -3 * L * L},
                                 {54, 13 * L, 156, -22 * L},
                                 {-13 * L, -3 * L * L, -22 * L, 4 * L * L}};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) expected(across[r], across[c]) = a * textbook[r][c];
  }
  expected(0, 0) = expected(3, 3) = m * L / 3;
  expected(0, 3) = expected(3, 0) = m * L / 6;
  EXPECT_LT((whole - expected).cwiseAbs().maxCoeff(), 1e-12);

  ModelBar first = bar, second = bar;
  first.loadEnd = 1.3;
  second.loadStart = 1.3;
  EXPECT_LT((element::mass(first, m) + element::mass(second, m) - whole).cwiseAbs().maxCoeff(), 1e-12);
  // A partial stretch: its mass and its first moment, in x and y alike.
  ModelBar part = bar;
  part.loadStart = 0.5;
  part.loadEnd = 2.5;
  part.c = 0.6;
  part.s = 0.8;
  const ElementMatrix global = toGlobalAxes(part, element::mass(part, m));
  for (const int direction : {0, 1}) {
    ElementVector rigid = ElementVector::Zero();
    rigid[direction] = rigid[direction + 3] = 1;
    EXPECT_NEAR(rigid.dot(global * rigid), 2.0, 1e-12);
  }
  // Moved along as u = x' / L (u2 = 1), the inertia along is ∫ m x' / L dx'.
  ElementVector along = ElementVector::Zero();
  along[3] = 1;
  const ElementVector inertia = element::mass(part, m) * along;
  EXPECT_NEAR(inertia[0] + inertia[3], (2.5 * 2.5 - 0.5 * 0.5) / 2 / L, 1e-12);
  EXPECT_NEAR(inertia[1] + inertia[2] + inertia[4] + inertia[5], 0, 1e-15);
}

// A symmetric frame (three bays of 5 m; its masses are the beams' loads):
// every mode is either symmetric (ux and rz change sign at the mirror node,
// uy does not) or antisymmetric, and both kinds come; the symmetric ones take
// no mass in x, the antisymmetric ones none in y.
TEST(CalcModes, SymmetricFrameGivesSymmetricAndAntisymmetricModes) {
  FrameData frame = testing::regularFrame(3, 3);
  for (std::size_t i = 1; i < frame.luces.size(); ++i) frame.luces[i] = 5.0f;
  const datos::Datos d = datos::readDatos(testing::wholeFileOf(frame));
  const ModalAnalysis modal = naturalModes(d, 8);
  ASSERT_EQ(modal.modes.size(), 8u);
  const std::size_t perLevel = static_cast<std::size_t>(d.nudosPorPiso);
  int symmetric = 0, antisymmetric = 0;
  for (const NaturalMode& mode : modal.modes) {
    SCOPED_TRACE(mode.mode);
    double even = 0, odd = 0;  // how far from each kind
    for (std::size_t k = 0; k < mode.shape.size(); ++k) {
      const NodeDisplacement& p = mode.shape[k];
      const NodeDisplacement& q = mode.shape[(k / perLevel) * perLevel + (perLevel - 1 - k % perLevel)];
      even = std::max({even, std::fabs(p.ux + q.ux), std::fabs(p.uy - q.uy), std::fabs(p.rz + q.rz)});
      odd = std::max({odd, std::fabs(p.ux - q.ux), std::fabs(p.uy + q.uy), std::fabs(p.rz - q.rz)});
    }
    EXPECT_LT(std::min(even, odd), 1e-5) << even << " " << odd;
    EXPECT_GT(std::max(even, odd), 0.1);
    if (even < odd) {
      ++symmetric;
      EXPECT_LT(mode.massX, 1e-9);
    } else {
      ++antisymmetric;
      EXPECT_LT(mode.massY, 1e-9);
    }
    // Scaled to a largest |ux| or |uy| of 1, positive.
    double largest = 0, first = 0;
    for (const NodeDisplacement& p : mode.shape) {
      for (const double v : {p.ux, p.uy}) {
        if (std::fabs(v) > largest + 1e-9) first = v;
        largest = std::max(largest, std::fabs(v));
      }
    }
    EXPECT_NEAR(largest, 1, 1e-8);
    EXPECT_NEAR(first, 1, 1e-9);
  }
  EXPECT_GT(symmetric, 0);
  EXPECT_GT(antisymmetric, 0);
  EXPECT_GT(modal.modes[0].massX, 0.7);  // the first sway mode carries most of the mass
  for (std::size_t k = 1; k < modal.modes.size(); ++k) {
    EXPECT_GE(modal.modes[k].period, 0);
    EXPECT_LE(modal.modes[k].period, modal.modes[k - 1].period);
  }
}

// Halving the elements of the model the program picks moves no period by
// more than the accuracy it states, on portico's worked example and on a
// frame of 6 floors; and the Lanczos iteration finds what a dense
// eigensolver of the same model finds.
TEST(CalcModes, PeriodsConvergeAndAgreeWithADenseSolution) {
  const datos::Datos frames[] = {datos::readDatos(testing::kExampleFile),
                                 datos::readDatos(testing::wholeFileOf(testing::regularFrame(6, 2)))};
  for (const datos::Datos& d : frames) {
    const ModalAnalysis chosen = naturalModes(d, 6);
    const ModalAnalysis finer = naturalModes(d, 6, 2 * chosen.elementsPerBar);
    ASSERT_EQ(chosen.modes.size(), 6u);
    ASSERT_EQ(finer.modes.size(), 6u);
    EXPECT_GT(chosen.elementsPerBar, 1);  // one element a bar is far off on the beams' own modes
    for (std::size_t k = 0; k < 6; ++k) {
      SCOPED_TRACE(k + 1);
      expectRelative(chosen.modes[k].period, finer.modes[k].period, 1e-4);
      EXPECT_NEAR(chosen.modes[k].massX, finer.modes[k].massX, 1e-4);
      EXPECT_NEAR(chosen.modes[k].massY, finer.modes[k].massY, 1e-4);
    }
    const ModalAnalysis coarse = naturalModes(d, 6, 1);
    EXPECT_GT(std::fabs(coarse.modes[5].period / finer.modes[5].period - 1), 1e-2);

    // The same model, by all of its eigenvalues at once.
    const RefinedModel refined = refine(buildModel(d), 2);
    const LinearSystem system = assemble(refined.model);
    const MassMatrix mass = assembleMass(refined.model, nodalMasses(d, refined.model.nodeCount()));
    const Eigen::MatrixXd k = Eigen::MatrixXd(SparseMatrix(system.stiffness.selfadjointView<Eigen::Upper>()));
    const Eigen::MatrixXd m = Eigen::MatrixXd(SparseMatrix(mass.upper.selfadjointView<Eigen::Upper>()));
    const Eigen::GeneralizedSelfAdjointEigenSolver<Eigen::MatrixXd> dense(m, k);
    const Eigen::VectorXd mu = dense.eigenvalues().reverse();
    const ModalAnalysis lanczos = naturalModes(d, 6, 2);
    for (std::size_t e = 0; e < 6; ++e) {
      expectRelative(lanczos.modes[e].period, 2 * pi * std::sqrt(mu[static_cast<Eigen::Index>(e)]), 1e-9);
    }
  }
}

}  // namespace
}  // namespace portico::calc
