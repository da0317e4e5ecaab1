#include "calc/analysis.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "calc/element.hpp"
#include "calc/stiffness_method.hpp"

namespace portico::calc {

namespace {

// A pivot this small against the diagonal means that the elimination has
// cancelled the unknown's stiffness to rounding: nothing holds it. (On the
// frames that portico writes, the largest ones too, no pivot is below 2e-3 of
// its diagonal.)
constexpr double kSmallPivot = 1e-11;

// "the x displacement of node 5", "the rotation of node 7".
std::string dofName(const Model& model, int unknown) {
  const auto at = std::find(model.unknown.begin(), model.unknown.end(), unknown);
  const std::size_t dof = static_cast<std::size_t>(at - model.unknown.begin());
  const std::size_t direction = dof % kDofsPerNode;
  const std::string what = direction == 2 ? "the rotation" : std::string("the ") + kDofNames[direction] + " displacement";
  return what + " of node " + std::to_string(dof / kDofsPerNode + 1);
}

}  // namespace

LinearSystem assemble(const Model& model) {
  LinearSystem system;
  const int n = model.unknowns;
  system.loads = Eigen::VectorXd::Zero(n);
  for (std::size_t dof = 0; dof < model.unknown.size(); ++dof) {
    if (model.unknown[dof] >= 0) system.loads[model.unknown[dof]] += model.nodalLoad[dof];
  }
  std::vector<Eigen::Triplet<double, int>> entries;
  entries.reserve(model.bars.size() * 21);
  for (const ModelBar& bar : model.bars) {
    scatterUpper(model, bar, toGlobalAxes(bar, element::stiffness(bar)), entries);
    if (bar.loaded) {
      const ElementVector equivalent = element::rotation(bar).transpose() * element::fixedEndActions(bar);
      const std::array<int, 6> unknown = barUnknowns(model, bar);
      for (int p = 0; p < 6; ++p) {
        if (unknown[static_cast<std::size_t>(p)] >= 0) system.loads[unknown[static_cast<std::size_t>(p)]] -= equivalent[p];
      }
    }
  }
  system.stiffness.resize(n, n);
  system.stiffness.setFromTriplets(entries.begin(), entries.end());
  return system;
}

void factorise(const Model& model, const LinearSystem& system, SparseSolver& solver) {
  if (model.unknowns == 0) return;
  if (!solver.factorise(system.stiffness)) {
    throw StructureError("mechanism: nothing stiffens " + dofName(model, solver.failedUnknown()));
  }
  const std::vector<double> pivots = solver.pivots();
  const Eigen::VectorXd diagonal = system.stiffness.diagonal();
  for (int k = 0; k < model.unknowns; ++k) {
    if (!(pivots[static_cast<std::size_t>(k)] > kSmallPivot * diagonal[k])) {
      throw StructureError("mechanism: nothing stiffens " + dofName(model, k) +
                           " (the structure is unstable, or nearly so)");
    }
  }
}

Analysis recover(const Model& model, const LinearSystem& system, const Eigen::VectorXd& u) {
  for (Eigen::Index k = 0; k < u.size(); ++k) {
    if (!std::isfinite(u[k])) {
      throw StructureError("the displacements are not finite numbers: the stiffness or the loads are out of range");
    }
  }
  const std::size_t n = model.nodeCount();
  const auto displacement = [&](std::size_t dof) {
    const int k = model.unknown[dof];
    return k < 0 ? 0.0 : u[k];
  };

  Analysis out;
  out.nodes.resize(n);
  for (std::size_t node = 0; node < n; ++node) {
    out.nodes[node] = {static_cast<int>(node + 1), displacement(node * kDofsPerNode),
                       displacement(node * kDofsPerNode + 1), displacement(node * kDofsPerNode + 2)};
  }

  // What the nodes exert on the bars, summed at each node in global axes.
  std::vector<double> onBars(n * kDofsPerNode, 0.0);
  out.bars.resize(model.bars.size());
  for (std::size_t b = 0; b < model.bars.size(); ++b) {
    const ModelBar& bar = model.bars[b];
    Vector6 ug;
    for (int p = 0; p < 6; ++p) ug[static_cast<std::size_t>(p)] = displacement(static_cast<std::size_t>(barDof(bar, p)));
    const Vector6 ul = toLocal(bar, ug);
    const Matrix6 kl = localStiffness(bar);
    Vector6 end = fixedEndActions(bar);
    for (std::size_t r = 0; r < 6; ++r) {
      for (std::size_t c = 0; c < 6; ++c) end[r] += kl[r][c] * ul[c];
    }
    BarEndForces& f = out.bars[b];
    f.bar = static_cast<int>(b + 1);
    f.i = bar.i + 1;
    f.j = bar.j + 1;
    f.N1 = end[0];
    f.V1 = end[1];
    f.M1 = end[2];
    f.N2 = end[3];
    f.V2 = end[4];
    f.M2 = end[5];
    const Vector6 global = toGlobal(bar, end);
    for (int p = 0; p < 6; ++p) onBars[static_cast<std::size_t>(barDof(bar, p))] += global[static_cast<std::size_t>(p)];
  }

  // At a node, the bars push back with the opposite of onBars: the load and
  // the support balance that. Where no support holds, the remainder is the
  // residual of K u = f.
  double residual2 = 0;
  for (std::size_t dof = 0; dof < onBars.size(); ++dof) {
    if (model.unknown[dof] < 0) continue;
    const double r = onBars[dof] - model.nodalLoad[dof];
    residual2 += r * r;
    out.largestResidual = std::max(out.largestResidual, std::fabs(r));
  }
  const double loads = system.loads.norm();
  out.residual = loads > 0 ? std::sqrt(residual2) / loads : 0.0;

  out.reactions.reserve(model.supportNodes.size());
  for (const std::size_t node : model.supportNodes) {
    Reaction r;
    r.node = static_cast<int>(node + 1);
    double* fields[3] = {&r.fx, &r.fy, &r.mz};
    for (std::size_t d = 0; d < kDofsPerNode; ++d) {
      const std::size_t dof = node * kDofsPerNode + d;
      if (model.unknown[dof] < 0) *fields[d] = onBars[dof] - model.nodalLoad[dof];
    }
    out.reactions.push_back(r);
  }
  return out;
}

Analysis analyse(const datos::Datos& datos, SparseSolver& solver) {
  const Model model = buildModel(datos);
  const LinearSystem system = assemble(model);
  factorise(model, system, solver);
  const Eigen::VectorXd u = model.unknowns > 0 ? solver.solve(system.loads) : Eigen::VectorXd();
  return recover(model, system, u);
}

Analysis analyse(const datos::Datos& datos) { return analyse(datos, *makeSparseSolver()); }

}  // namespace portico::calc
