#pragma once
// The plane frame of a DATOS file as the stiffness method takes it: the nodes,
// the bars with their lengths, directions and stiffnesses, the loads, and the
// numbering of the unknowns (the displacements that no support holds). Making
// it checks that the structure can be solved: positive and finite values, bars
// of some length, loads on their bars, and supports that hold every part of
// the frame in x, y and rotation.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "calc/analysis.hpp"
#include "datos/datos_reader.hpp"

namespace portico::calc {

// The displacements of a node: x, y and the rotation.
inline constexpr int kDofsPerNode = 3;
inline constexpr const char* kDofNames[kDofsPerNode] = {"x", "y", "giro"};

struct ModelBar {
  int i = 0;  // node indexes, from 0
  int j = 0;
  double length = 0;
  double c = 1, s = 0;  // the cosine and sine of x' from x
  double EA = 0, EI = 0;
  // The uniform load in local axes, t/m, over loadStart..loadEnd from node i.
  bool loaded = false;
  double qx = 0, qy = 0;
  double loadStart = 0, loadEnd = 0;
};

struct Model {
  std::vector<double> x, y;  // node n - 1 at index n - 1
  std::vector<ModelBar> bars;
  // The number of each node's displacement among the unknowns (from 0), or -1
  // where a support holds it: three to a node.
  std::vector<int> unknown;
  int unknowns = 0;
  std::vector<double> nodalLoad;            // three to a node, global axes
  std::vector<std::size_t> supportNodes;    // node indexes, in the order of the file
  std::size_t nodeCount() const { return x.size(); }
};

// Throws StructureError.
Model buildModel(const datos::Datos& datos);

// Where a bar from node i to node j (indexes from 0) stands in the file: node
// i, the run from node i to node j, and the bar's length.
struct BarGeometry {
  double xi = 0, yi = 0, dx = 0, dy = 0, length = 0;
};
inline BarGeometry barGeometry(const datos::Datos& d, std::size_t i, std::size_t j) {
  const double xi = d.abscisas[i];
  const double yi = d.ordenadas[i];
  const double dx = d.abscisas[j] - xi;
  const double dy = d.ordenadas[j] - yi;
  return {xi, yi, dx, dy, std::hypot(dx, dy)};
}

// The stretch of a bar, from node i, that its load covers, kept within the
// bar. The span and the coordinates are each rounded to two decimals in the
// file, so a load may end a little past the bar's end; it is taken to end there.
struct LoadedStretch {
  double start = 0, end = 0;
};
inline LoadedStretch loadedStretch(const datos::DatosBeamLoad& load, double barLength) {
  return {std::clamp(load.start, 0.0, barLength), std::clamp(load.start + load.span, 0.0, barLength)};
}

// The element's matrices (element.hpp) as arrays: the member's stiffness in
// its local axes (u1, v1, r1, u2, v2, r2).
using Matrix6 = std::array<std::array<double, 6>, 6>;
using Vector6 = std::array<double, 6>;
Matrix6 localStiffness(const ModelBar& bar);

// Global components to the bar's local ones, and back.
Vector6 toLocal(const ModelBar& bar, const Vector6& global);
Vector6 toGlobal(const ModelBar& bar, const Vector6& local);

// The consistent fixed-end actions of the bar's load in local axes: what the
// two nodes exert on the bar to hold both its ends fixed under the load.
Vector6 fixedEndActions(const ModelBar& bar);

// Where bar end k (0..5) stands among the displacements: node * 3 + direction.
inline int barDof(const ModelBar& bar, int k) {
  return (k < 3 ? bar.i : bar.j) * kDofsPerNode + k % 3;
}

}  // namespace portico::calc
