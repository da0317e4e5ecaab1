// A bar's matrices in one place, and the model whose bars are cut into
// elements: the same frame, the same results at the file's nodes.

#include <gtest/gtest.h>

#include <cmath>

#include "calc/element.hpp"
#include "calc/stiffness_method.hpp"
#include "datos/datos_reader.hpp"
#include "support/worked_example.hpp"

namespace portico::calc {
namespace {

ModelBar turnedBar(double degrees, double length) {
  ModelBar bar;
  const double t = degrees * std::acos(-1.0) / 180;
  bar.c = std::cos(t);
  bar.s = std::sin(t);
  bar.length = length;
  bar.EA = 2100000 * 0.09;
  bar.EI = 2100000 * 0.000675;
  return bar;
}

// T turns global components into the bar's own: x' along the bar, y' across.
TEST(CalcElement, RotationTakesTheBarsDirectionToItsOwnAxis) {
  for (const double degrees : {0.0, 30.0, 90.0, 180.0, 233.0}) {
    SCOPED_TRACE(degrees);
    const ModelBar bar = turnedBar(degrees, 4);
    const ElementMatrix T = element::rotation(bar);
    EXPECT_LT((T * T.transpose() - ElementMatrix::Identity()).norm(), 1e-14);
    ElementVector along = ElementVector::Zero();
    along << bar.c, bar.s, 0, -bar.s, bar.c, 1;  // end 1 along x', end 2 along y'
    const ElementVector local = T * along;
    EXPECT_NEAR(local[0], 1, 1e-15);
    EXPECT_NEAR(local[1], 0, 1e-15);
    EXPECT_NEAR(local[3], 0, 1e-15);
    EXPECT_NEAR(local[4], 1, 1e-15);
    EXPECT_EQ(local[5], 1);
  }
}

// The work of the geometric stiffness on a deflection is N times the integral
// of v'^2 / 2 along the bar: exact for the cubic shapes, and nothing for a
// stretch along the bar or for a rigid turn's axial part.
TEST(CalcElement, GeometricStiffnessIsTheWorkOfNOnTheSlope) {
  const double L = 3, N = -20;
  const ModelBar bar = turnedBar(0, L);
  const ElementMatrix kg = element::geometricStiffness(bar, N);
  EXPECT_LT((kg - kg.transpose()).norm(), 1e-14);
  struct Case {
    ElementVector u;
    double slopeIntegral;  // the integral of v'^2 over the bar
  };
  ElementVector sway, turn, bend, stretch;
  sway << 0, 0, 1 / L, 0, 1, 1 / L;    // v = x / L: v'^2 = 1 / L^2
  turn << 0, 0, 1, 0, L, 1;            // rigid turn of 1 rad: v' = 1
  bend << 0, 0, 1, 0, 0, -1;           // v = x (1 - x/L): v' = 1 - 2x/L
  stretch << 1, 0, 0, 2, 0, 0;         // axial only
  // With the end rotations held, a sway is the cubic 3s^2 - 2s^3: 6/5 of the line's.
  ElementVector heldSway;
  heldSway << 0, 0, 0, 0, 1, 0;
  for (const Case& c : {Case{sway, 1 / L}, Case{turn, L}, Case{bend, L / 3}, Case{stretch, 0},
                        Case{heldSway, 6 / (5 * L)}}) {
    EXPECT_NEAR(c.u.dot(kg * c.u), N * c.slopeIntegral, 1e-12 * std::fabs(N) * L);
  }
}

// The stiffness in global axes: a bar turned by any angle, pulled along its
// own axis, answers only along that axis with EA / L.
TEST(CalcElement, GlobalStiffnessOfATurnedBar) {
  for (const double degrees : {0.0, 45.0, 90.0, 160.0, 300.0}) {
    SCOPED_TRACE(degrees);
    const ModelBar bar = turnedBar(degrees, 5);
    const ElementMatrix k = toGlobalAxes(bar, element::stiffness(bar));
    ElementVector pull;
    pull << 0, 0, 0, bar.c, bar.s, 0;
    const ElementVector f = k * pull;
    const double EAoverL = bar.EA / bar.length;
    ElementVector expected;
    expected << -bar.c * EAoverL, -bar.s * EAoverL, 0, bar.c * EAoverL, bar.s * EAoverL, 0;
    EXPECT_LT((f - expected).norm(), 1e-9 * EAoverL);
    // A rigid translation stretches nothing.
    ElementVector shift;
    shift << 0.3, -0.7, 0, 0.3, -0.7, 0;
    EXPECT_LT((k * shift).norm(), 1e-9 * EAoverL);
  }
}

Analysis solveModel(const Model& model) {
  const LinearSystem system = assemble(model);
  const auto solver = makeSparseSolver();
  factorise(model, system, *solver);
  return recover(model, system, solver->solve(system.loads));
}

// Cubic elements with consistent loads are exact at their nodes, so a frame
// cut into elements has the same displacements at the file's nodes, and its
// first and last elements the bar's end forces, a partial load included.
TEST(CalcElement, RefinedModelKeepsTheFilesNodesAndBarEnds) {
  Model model = buildModel(datos::readDatos(testing::kExampleFile));
  // A partial load on the first beam (bar 5, from 1.2 m to 3.7 m of its 5 m).
  ASSERT_TRUE(model.bars[4].loaded);
  model.bars[4].loadStart = 1.2;
  model.bars[4].loadEnd = 3.7;
  const Analysis plain = solveModel(model);
  for (const int m : {1, 2, 3, 7}) {
    SCOPED_TRACE(m);
    const RefinedModel refined = refine(model, m);
    ASSERT_EQ(refined.fileNodes, model.nodeCount());
    EXPECT_EQ(refined.model.nodeCount(), model.nodeCount() + model.bars.size() * static_cast<std::size_t>(m - 1));
    EXPECT_EQ(refined.model.unknowns, model.unknowns + 3 * static_cast<int>(model.bars.size()) * (m - 1));
    const Analysis fine = solveModel(refined.model);
    double scale = 0;
    for (const NodeDisplacement& d : plain.nodes) scale = std::max({scale, std::fabs(d.ux), std::fabs(d.uy)});
    for (std::size_t k = 0; k < model.nodeCount(); ++k) {
      EXPECT_NEAR(fine.nodes[k].ux, plain.nodes[k].ux, 1e-9 * scale);
      EXPECT_NEAR(fine.nodes[k].uy, plain.nodes[k].uy, 1e-9 * scale);
      EXPECT_NEAR(fine.nodes[k].rz, plain.nodes[k].rz, 1e-9 * scale);
    }
    // An inner node of a column stands on the line between its ends.
    if (m > 1) {
      const std::size_t inner = refined.fileNodes;  // the first inner node, on bar 1
      EXPECT_DOUBLE_EQ(refined.model.y[inner], 3.0 / m);
      EXPECT_DOUBLE_EQ(refined.model.x[inner], 0.0);
    }
    for (std::size_t b = 0; b < model.bars.size(); ++b) {
      const BarEndForces& whole = plain.bars[b];
      const BarEndForces& first = fine.bars[refined.element(b, 0)];
      const BarEndForces& last = fine.bars[refined.element(b, m - 1)];
      EXPECT_EQ(first.i, whole.i);
      EXPECT_EQ(last.j, whole.j);
      EXPECT_NEAR(first.N1, whole.N1, 1e-8);
      EXPECT_NEAR(first.V1, whole.V1, 1e-8);
      EXPECT_NEAR(first.M1, whole.M1, 1e-8);
      EXPECT_NEAR(last.N2, whole.N2, 1e-8);
      EXPECT_NEAR(last.V2, whole.V2, 1e-8);
      EXPECT_NEAR(last.M2, whole.M2, 1e-8);
    }
  }
}

}  // namespace
}  // namespace portico::calc
