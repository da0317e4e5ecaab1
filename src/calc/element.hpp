#pragma once
// The matrices of one bar, side by side, in the bar's local axes (u1, v1, r1,
// u2, v2, r2: x' from node i to node j, y' turned 90 degrees counter-clockwise
// from it), and the rotation T that takes global components to local ones, so
// that a bar's matrix in global axes is T^T k T.
//
//   stiffness           the Euler-Bernoulli bar with axial deformation
//   geometricStiffness  the consistent geometric stiffness of a beam-column
//                       under the axial force N (tension positive): N acts
//                       on the transverse deflection only; the term in the
//                       square of the axial displacement's slope is left out
//   fixedEndActions     the consistent fixed-end actions of the bar's load
//   mass                the consistent mass of a mass per metre over the
//                       bar's loaded stretch (linear along x', cubic across,
//                       no rotary inertia)
//
// The cubic transverse shape functions make the geometric stiffness a
// first approximation of the beam-column's: a bar cut into a few elements
// (refine) gives the beam-column theory's critical loads to a small fraction
// of a per mil.

#include <Eigen/Core>
#include <Eigen/SparseCore>
#include <array>
#include <vector>

#include "calc/frame_model.hpp"

namespace portico::calc {

using ElementMatrix = Eigen::Matrix<double, 6, 6>;
using ElementVector = Eigen::Matrix<double, 6, 1>;

namespace element {
ElementMatrix stiffness(const ModelBar& bar);
ElementMatrix geometricStiffness(const ModelBar& bar, double N);
ElementVector fixedEndActions(const ModelBar& bar);
ElementMatrix rotation(const ModelBar& bar);
// The beam-column's own stiffness under the axial force N (tension
// positive): the stability functions of the exact deflected shape, which
// stiffness + geometricStiffness approximates to first order in N.
ElementMatrix beamColumnStiffness(const ModelBar& bar, double N);
ElementMatrix mass(const ModelBar& bar, double perMetre);
}  // namespace element

// T^T k T.
inline ElementMatrix toGlobalAxes(const ModelBar& bar, const ElementMatrix& local) {
  const ElementMatrix T = element::rotation(bar);
  return T.transpose() * (local * T);
}

// Adds a bar's matrix in global axes to the upper triangle of the model's
// matrix over its unknowns, leaving out the rows and columns a support holds.
void scatterUpper(const Model& model, const ModelBar& bar, const ElementMatrix& global,
                  std::vector<Eigen::Triplet<double, int>>& entries);

// The unknown of each of a bar's six end displacements, -1 where held.
std::array<int, 6> barUnknowns(const Model& model, const ModelBar& bar);

// A model whose every bar is cut into equal elements, for the problems whose
// exact solution is not the cubic of the bar (buckling, the P-delta effect,
// vibration). The file's nodes keep their indexes and their unknowns' numbers;
// the inner nodes come after them, unknowns in all three directions.
struct RefinedModel {
  Model model;
  int elementsPerBar = 1;
  std::size_t fileNodes = 0;
  int fileUnknowns = 0;
  // Element e (from 0) of the file's bar b is model.bars[b * elementsPerBar + e];
  // its first element starts at the bar's node i, its last ends at node j.
  std::size_t element(std::size_t bar, int e) const {
    return bar * static_cast<std::size_t>(elementsPerBar) + static_cast<std::size_t>(e);
  }
};

// elementsPerBar >= 1; with 1 the model is the same as the given one.
RefinedModel refine(const Model& model, int elementsPerBar);

}  // namespace portico::calc
