#pragma once
// The frame as beam-columns: the axial force of every bar acts on its
// transverse deflection. Two analyses come of it, over the model whose bars are
// cut into elements (element.hpp), since one cubic element per bar
// overestimates a bar's buckling load (by 0.3 % to 1 % on portico's frames)
// and misses most of the P-delta effect along it:
//
//   - the critical load factors: the smallest alpha > 0 at which the frame,
//     with the axial forces alpha N of the first-order analysis under all its
//     loads, has an equilibrium in a deflected shape, (K + alpha K_G) phi = 0;
//     found by Lanczos iteration (Spectra) in shift-invert form, on the
//     factorisation of K + sigma K_G for a shift sigma below alpha_1: that
//     factorisation is positive definite exactly when no alpha lies in
//     (0, sigma], so the factors found above sigma are the smallest ones.
//     Each mode's alpha is then taken to the bars' exact beam-column
//     stiffness (element::beamColumnStiffness): the alpha at which the
//     mode's work in it vanishes, in error by the square of the mode's error;
//   - the second-order analysis: (K + K_G(N)) u = f, with N that of u itself,
//     from the first-order N on until it no longer changes.

#include <memory>
#include <string>
#include <vector>

#include "calc/analysis.hpp"
#include "calc/element.hpp"
#include "calc/stiffness_method.hpp"

namespace portico::calc {

// The refined model of a frame, its stiffness, and the axial force of each
// element from the first-order analysis of the frame.
struct BeamColumnFrame {
  RefinedModel refined;
  LinearSystem system;          // K and f over the refined model's unknowns
  std::vector<double> axial;    // each element's axial force, tension positive
  Analysis firstOrder;          // the frame's own first-order results
  // K's factorisation where the refined model is the file's own (one element
  // a bar) and the caller has the first-order one; not owned. Else null.
  SparseSolver* factorisedK = nullptr;
};

// The elements per bar: one on a large frame, more on a small one, where
// they cost nothing and follow the higher modes' shapes.
int elementsPerBarFor(const Model& model);

// From the model and its first-order analysis (analyse()); with one element
// a bar, that analysis's K, f and factorisation where the caller has them.
BeamColumnFrame beamColumnFrame(const Model& model, const Analysis& firstOrder, int elementsPerBar,
                                const FirstOrderSystem* fileSystem = nullptr);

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
SecondOrder secondOrder(const BeamColumnFrame& frame, const Stability& stability);

}  // namespace portico::calc
