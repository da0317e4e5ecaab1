#include "calc/mass.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace portico::calc {

double massPerMetre(const ModelBar& bar) {
  if (!bar.loaded) return 0;
  const double downward = -(bar.s * bar.qx + bar.c * bar.qy);  // the load's global -y part
  return downward > 0 ? downward / kGravity : 0.0;
}

Eigen::Matrix<double, 6, 6> localMass(const ModelBar& bar) {
  Eigen::Matrix<double, 6, 6> m = Eigen::Matrix<double, 6, 6>::Zero();
  const double perMetre = massPerMetre(bar);
  if (perMetre == 0 || bar.loadEnd <= bar.loadStart) return m;
  const double L = bar.length;
  // Four Gauss points integrate the products of two cubics exactly.
  constexpr std::array<double, 4> points = {-0.8611363115940526, -0.3399810435848563, 0.3399810435848563,
                                            0.8611363115940526};
  constexpr std::array<double, 4> weights = {0.3478548451374538, 0.6521451548625461, 0.6521451548625461,
                                             0.3478548451374538};
  const double middle = (bar.loadStart + bar.loadEnd) / 2;
  const double half = (bar.loadEnd - bar.loadStart) / 2;
  for (std::size_t g = 0; g < points.size(); ++g) {
    const double s = (middle + half * points[g]) / L;
    Eigen::Matrix<double, 6, 1> axial, transverse;
    axial << 1 - s, 0, 0, s, 0, 0;
    transverse << 0, 1 - 3 * s * s + 2 * s * s * s, L * s * (1 - s) * (1 - s), 0, s * s * (3 - 2 * s),
        L * s * s * (s - 1);
    m += perMetre * weights[g] * half * (axial * axial.transpose() + transverse * transverse.transpose());
  }
  return m;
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
  for (std::size_t node = 0; node < nodalMass.size(); ++node) {
    if (nodalMass[node] == 0) continue;
    out.total += nodalMass[node];
    for (std::size_t d = 0; d < 2; ++d) {
      const int k = model.unknown[node * kDofsPerNode + d];
      if (k >= 0) entries.emplace_back(k, k, nodalMass[node]);
    }
  }
  for (const ModelBar& bar : model.bars) {
    const double perMetre = massPerMetre(bar);
    if (perMetre == 0) continue;
    out.total += perMetre * (bar.loadEnd - bar.loadStart);
    // T: global to local, node by node.
    Eigen::Matrix<double, 6, 6> t = Eigen::Matrix<double, 6, 6>::Zero();
    for (int n = 0; n < 2; ++n) {
      t.block<3, 3>(3 * n, 3 * n) << bar.c, bar.s, 0, -bar.s, bar.c, 0, 0, 0, 1;
    }
    const Eigen::Matrix<double, 6, 6> global = t.transpose() * localMass(bar) * t;
    int unknown[6];
    for (int p = 0; p < 6; ++p) unknown[p] = model.unknown[static_cast<std::size_t>(barDof(bar, p))];
    for (int p = 0; p < 6; ++p) {
      for (int q = 0; q < 6; ++q) {
        if (unknown[p] >= 0 && unknown[q] >= unknown[p] && global(p, q) != 0) {
          entries.emplace_back(unknown[p], unknown[q], global(p, q));
        }
      }
    }
  }
  out.upper.resize(model.unknowns, model.unknowns);
  out.upper.setFromTriplets(entries.begin(), entries.end());
  return out;
}

}  // namespace portico::calc
