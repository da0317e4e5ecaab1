#pragma once
// The analysis of the plane frame that a DATOS file describes: a linear-elastic
// frame of Euler-Bernoulli bars with axial deformation, rigidly joined, under
// small displacements, solved by the direct stiffness method in three steps
// over one model: assembly, solution, recovery.
//
// Units: t (tonne-force) and m. Global axes: x to the right, y up, rotations
// and moments counter-clockwise. A bar's local axes: x' from its node i to its
// node j, y' turned 90 degrees counter-clockwise from x'.

#include <stdexcept>
#include <string>
#include <vector>

#include "datos/datos_reader.hpp"

namespace portico::calc {

struct NodeDisplacement {
  int node = 0;   // from 1
  double ux = 0;  // m
  double uy = 0;  // m
  double rz = 0;  // rad
};

// What the support exerts on the structure, in global axes; a free direction
// of a support has zero there.
struct Reaction {
  int node = 0;
  double fx = 0;  // t
  double fy = 0;  // t
  double mz = 0;  // t m
};

// The member end actions in the bar's local axes: what the nodes exert on the
// bar at end 1 (node i) and end 2 (node j), k u + the fixed-end actions.
struct BarEndForces {
  int bar = 0;  // from 1, in the order of DEFINICION DE BARRAS
  int i = 0;
  int j = 0;
  double N1 = 0, V1 = 0, M1 = 0;  // t, t, t m
  double N2 = 0, V2 = 0, M2 = 0;

};

// A bar of a second-order analysis, cut into equal elements: the
// displacements of their ends from node i to node j (global axes, one more
// than the elements) and the axial force that acts on each element's
// deflection (t, tension positive).
struct BentBar {
  std::vector<NodeDisplacement> nodes;
  std::vector<double> tension;
};

struct Analysis {
  std::vector<NodeDisplacement> nodes;  // every node, in order
  std::vector<Reaction> reactions;      // every support, in the order of the file
  std::vector<BarEndForces> bars;       // every bar, in order
  double residual = 0;                  // ||K u - f|| / ||f|| (0 when f is 0)
  double largestResidual = 0;           // the largest component of K u - f, t or t m
  double condition = 0;       // the estimated condition number of K scaled by its diagonal, where warned
  double relativeError = 0;   // the estimated relative error of the displacements and the reactions
  // Lines (Spanish) on what the results may lack: each goes to standard error
  // and into the report and the JSON.
  std::vector<std::string> warnings;
  // A second-order analysis only (empty otherwise): each bar as the analysis
  // cut it into equal elements, for its state along its length.
  std::vector<BentBar> bentBars;
};

// A structure that cannot be solved: one line that says why, naming the node,
// the bar or the value.
class StructureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws StructureError.
Analysis analyse(const datos::Datos& datos);

}  // namespace portico::calc
