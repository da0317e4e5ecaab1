/*
 * Turns downward loads into masses and assembles them over the model's unknowns. Nodal masses are
 * worked out beforehand and passed in, while bar masses are derived during assembly from each
 * bar's local load. Both feed one triplet list, the rigid-motion vectors and the total in the same
 * pass, so these stay consistent.
 */
#include "calc/mass.hpp"

#include "calc/element.hpp"

namespace portico::calc {

double massPerMetre(const ModelBar& bar) {
  if (!bar.loaded) return 0;
  // With c = 1, s = 0 and qy = -1.962 this gives 1.962, hence a mass of 0.2 per metre.
  const double downward = -(bar.s * bar.qx + bar.c * bar.qy);  // the load's global -y part
  return downward > 0 ? downward / kGravity : 0.0;
}

std::vector<double> nodalMasses(const datos::Datos& d, std::size_t nodes) {
  std::vector<double> mass(nodes, 0.0);
  for (const datos::DatosNodalLoad& load : d.cargasNudos) {
    if (load.node >= 1 && static_cast<std::size_t>(load.node) <= nodes && load.fy < 0) {
      mass[static_cast<std::size_t>(load.node) - 1] += -load.fy / kGravity;
    }
  }
  return mass;
}

MassMatrix assembleMass(const Model& model, const std::vector<double>& nodalMass) {
  MassMatrix out;
  std::vector<Eigen::Triplet<double, int>> entries;
  out.rigidX = Eigen::VectorXd::Zero(model.unknowns);
  out.rigidY = Eigen::VectorXd::Zero(model.unknowns);
  for (std::size_t node = 0; node < nodalMass.size(); ++node) {
    if (nodalMass[node] == 0) continue;
    out.total += nodalMass[node];
    for (std::size_t d = 0; d < 2; ++d) {
      const int k = model.unknown[node * kDofsPerNode + d];
      // A held direction has no row, yet its mass is already in the total.
      if (k < 0) continue;
      entries.emplace_back(k, k, nodalMass[node]);
      (d == 0 ? out.rigidX : out.rigidY)[k] += nodalMass[node];
    }
  }
  ElementVector unitX, unitY;
  unitX << 1, 0, 0, 1, 0, 0;
  unitY << 0, 1, 0, 0, 1, 0;
  for (const ModelBar& bar : model.bars) {
    const double perMetre = massPerMetre(bar);
    if (perMetre == 0) continue;
    out.total += perMetre * (bar.loadEnd - bar.loadStart);
    const ElementMatrix global = toGlobalAxes(bar, element::mass(bar, perMetre));
    scatterUpper(model, bar, global, entries);
    // Multiplies the full 6x6 matrix, held ends included, because the scattered entries no longer
    // have those columns.
    const ElementVector inX = global * unitX;
    const ElementVector inY = global * unitY;
    const std::array<int, 6> unknown = barUnknowns(model, bar);
    for (int p = 0; p < 6; ++p) {
      if (const int k = unknown[static_cast<std::size_t>(p)]; k >= 0) {
        out.rigidX[k] += inX[p];
        out.rigidY[k] += inY[p];
      }
    }
  }
  out.upper.resize(model.unknowns, model.unknowns);
  // Triplets at the same position are summed, so bars meeting at a node add up.
  out.upper.setFromTriplets(entries.begin(), entries.end());
  return out;
}

}  // namespace portico::calc
