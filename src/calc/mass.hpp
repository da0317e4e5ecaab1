#pragma once
// The masses of a frame, from its loads (g = 9.81 m/s², no self weight): a bar
// load's downward part is a mass per metre over its loaded stretch, a nodal
// load's downward Fy a mass at its node; upward and horizontal loads and
// moments carry none. Every mass moves in x and in y. In t·s²/m.

#include <Eigen/Core>
#include <vector>

#include "calc/frame_model.hpp"
#include "calc/sparse_solver.hpp"
#include "datos/datos_reader.hpp"

namespace portico::calc {

inline constexpr double kGravity = 9.81;  // m/s²

// The mass per metre that a bar's load gives, over its loaded stretch.
double massPerMetre(const ModelBar& bar);

// The mass at each node of the file that its nodal loads give (node n - 1 at
// index n - 1, as many as the model's nodes).
std::vector<double> nodalMasses(const datos::Datos& datos, std::size_t nodes);

struct MassMatrix {
  SparseMatrix upper;  // the upper triangle of M over the unknowns
  double total = 0;    // every mass of the frame, on supports too
  // The inertia on the unknowns of the frame moved as a whole, supports too,
  // by a unit acceleration in x and in y: M r over every displacement, with r
  // 1 in that direction, taken at the unknowns. Near a support a bar's mass
  // couples to the support's motion; leaving that out would lose it.
  Eigen::VectorXd rigidX, rigidY;
};

MassMatrix assembleMass(const Model& model, const std::vector<double>& nodalMass);

}  // namespace portico::calc
