#pragma once
// The frame as beam-columns: the axial force of every bar acts on its
// transverse deflection. Two analyses come of it, over the model whose bars are
// cut into elements (element.hpp), since one cubic element per bar
// overestimates a bar's buckling load by about 1 % and misses most of the
// P-delta effect along it:
//
//   - the critical load factors: the smallest alpha > 0 at which the frame,
//     with the axial forces alpha N of the first-order analysis under all its
//     loads, has an equilibrium in a deflected shape, (K + alpha K_G) phi = 0;
//     solved as the largest eigenvalues 1 / alpha of (-K_G) phi = (1 / alpha) K phi
//     by Lanczos iteration (Spectra) on the factorisation of K;
//   - the second-order analysis: (K + K_G(N)) u = f, with N that of u itself,
//     from the first-order N on until it no longer changes.

#include <memory>
#include <string>
#include <vector>

#include "calc/analysis.hpp"
#include "calc/element.hpp"
#include "calc/stiffness_method.hpp"

namespace portico::calc {

// A first-order analysis over the refined model, with its factorisation kept.
struct BeamColumnFrame {
  RefinedModel refined;
  LinearSystem system;
  std::unique_ptr<SparseSolver> solver;
  Analysis firstOrder;          // every node and element of the refined model
  std::vector<double> axial;    // each element's axial force, tension positive
};

// The elements per bar that give the beam-column theory's critical loads to
// well under 1e-3: more on a small frame, where they cost nothing.
int elementsPerBarFor(const Model& model);

// Throws StructureError, as analyse() does.
BeamColumnFrame beamColumnFrame(const Model& model, int elementsPerBar);

// K_G of the given axial forces, one an element: the upper triangle.
SparseMatrix assembleGeometric(const Model& model, const std::vector<double>& axial);

// A frame's results at the file's nodes and bars, out of those of its refined
// model: a bar's end forces are those of its first and last elements.
Analysis atFileNodesAndBars(const RefinedModel& refined, const Analysis& fine);

struct BucklingMode {
  double alpha = 0;
  // At the file's nodes, scaled so that the largest |ux| or |uy| is 1 and
  // positive (where no file node moves, the largest |rz|).
  std::vector<NodeDisplacement> shape;
};

struct Stability {
  bool compressed = false;          // some bar is in compression
  std::vector<BucklingMode> modes;  // alpha_1, alpha_2, alpha_3, ascending; none without compression
  int elementsPerBar = 0;
  // 1 / (1 - 1 / alpha_1) when 3 <= alpha_1 < 10; 0 otherwise.
  double amplification() const;
};

// The first `count` critical load factors and their modes.
Stability stability(const BeamColumnFrame& frame, int count = 3);
Stability stability(const datos::Datos& datos, int elementsPerBar = 0);

struct SecondOrder {
  Analysis analysis;       // at the file's nodes and bars
  Analysis firstOrder;     // the same frame's first-order results, to compare
  int iterations = 0;
  // The largest horizontal displacement of a node, second order over first.
  double swayAmplification = 0;
};

// Throws StructureError, with alpha_cr in its line, when alpha_cr <= 1 or the
// iteration does not converge.
SecondOrder secondOrder(BeamColumnFrame& frame, const Stability& stability);

}  // namespace portico::calc
