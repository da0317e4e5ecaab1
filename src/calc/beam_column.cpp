#include "calc/beam_column.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "calc/eigen_pairs.hpp"
#include "calc/frame_model.hpp"

namespace portico::calc {

namespace {

// A bar whose axial force is below this fraction of the largest one carries
// none: the remainder of rounding.
constexpr double kNoAxialForce = 1e-9;

std::string alphaText(double alpha) {
  char text[48];
  std::snprintf(text, sizeof text, "%.4g", alpha);
  return text;
}

// Each element's axial force, tension positive: the mean of its two ends.
std::vector<double> axialForces(const Analysis& a) {
  std::vector<double> n(a.bars.size());
  for (std::size_t e = 0; e < a.bars.size(); ++e) n[e] = (a.bars[e].N2 - a.bars[e].N1) / 2;
  return n;
}

// The eigenvector over the refined unknowns, at the file's nodes, scaled.
std::vector<NodeDisplacement> fileShape(const RefinedModel& refined, const Eigen::VectorXd& phi) {
  const Model& m = refined.model;
  std::vector<NodeDisplacement> shape(refined.fileNodes);
  const auto value = [&](std::size_t node, int d) {
    const int k = m.unknown[node * kDofsPerNode + static_cast<std::size_t>(d)];
    return k < 0 ? 0.0 : phi[k];
  };
  double largest = 0, largestRotation = 0;
  for (std::size_t node = 0; node < refined.fileNodes; ++node) {
    shape[node] = {static_cast<int>(node + 1), value(node, 0), value(node, 1), value(node, 2)};
    for (const double v : {shape[node].ux, shape[node].uy}) {
      if (std::fabs(v) > std::fabs(largest)) largest = v;
    }
    if (std::fabs(shape[node].rz) > std::fabs(largestRotation)) largestRotation = shape[node].rz;
  }
  // No file node moves when the bars buckle between held ends: the rotations
  // show the shape then.
  double maxPhi = 0;
  for (Eigen::Index k = 0; k < phi.size(); ++k) maxPhi = std::max(maxPhi, std::fabs(phi[k]));
  const double scale = std::fabs(largest) > 1e-9 * maxPhi ? largest : largestRotation;
  if (scale == 0) return shape;
  for (NodeDisplacement& d : shape) {
    d.ux /= scale;
    d.uy /= scale;
    d.rz /= scale;
  }
  return shape;
}

}  // namespace

int elementsPerBarFor(const Model& model) {
  // Cubic elements converge on a beam-column's critical load as the fourth
  // power of their length: three to a bar are within about 5e-4 on the sway
  // modes of portico's frames (two, 2e-3), and small frames get up to 24 for
  // their higher modes.
  const std::size_t bars = std::max<std::size_t>(1, model.bars.size());
  const std::size_t wanted = (4000 + bars - 1) / bars;
  return static_cast<int>(std::clamp<std::size_t>(wanted, 3, 24));
}

SparseMatrix assembleGeometric(const Model& model, const std::vector<double>& axial) {
  std::vector<Eigen::Triplet<double, int>> entries;
  entries.reserve(model.bars.size() * 21);
  for (std::size_t e = 0; e < model.bars.size(); ++e) {
    if (axial[e] == 0) continue;
    const ModelBar& bar = model.bars[e];
    scatterUpper(model, bar, toGlobalAxes(bar, element::geometricStiffness(bar, axial[e])), entries);
  }
  SparseMatrix kg(model.unknowns, model.unknowns);
  kg.setFromTriplets(entries.begin(), entries.end());
  return kg;
}

BeamColumnFrame beamColumnFrame(const Model& model, int elementsPerBar) {
  BeamColumnFrame frame;
  frame.refined = refine(model, elementsPerBar);
  const Model& fine = frame.refined.model;
  frame.system = assemble(fine);
  frame.solver = makeSparseSolver();
  factorise(fine, frame.system, *frame.solver);
  const Eigen::VectorXd u = fine.unknowns > 0 ? frame.solver->solve(frame.system.loads) : Eigen::VectorXd();
  frame.firstOrder = recover(fine, frame.system, u);
  frame.axial = axialForces(frame.firstOrder);
  return frame;
}

Analysis atFileNodesAndBars(const RefinedModel& refined, const Analysis& fine) {
  Analysis out;
  out.nodes.assign(fine.nodes.begin(), fine.nodes.begin() + static_cast<std::ptrdiff_t>(refined.fileNodes));
  out.reactions = fine.reactions;
  out.residual = fine.residual;
  out.largestResidual = fine.largestResidual;
  const std::size_t bars = fine.bars.size() / static_cast<std::size_t>(refined.elementsPerBar);
  out.bars.resize(bars);
  for (std::size_t b = 0; b < bars; ++b) {
    const BarEndForces& first = fine.bars[refined.element(b, 0)];
    const BarEndForces& last = fine.bars[refined.element(b, refined.elementsPerBar - 1)];
    BarEndForces& f = out.bars[b];
    f = first;
    f.bar = static_cast<int>(b + 1);
    f.j = last.j;
    f.N2 = last.N2;
    f.V2 = last.V2;
    f.M2 = last.M2;
  }
  return out;
}

double Stability::amplification() const {
  if (modes.empty()) return 0;
  const double a = modes.front().alpha;
  return a >= 3 && a < 10 ? 1 / (1 - 1 / a) : 0;
}

Stability stability(const BeamColumnFrame& frame, int count) {
  Stability out;
  out.elementsPerBar = frame.refined.elementsPerBar;
  const Model& model = frame.refined.model;
  double largest = 0;
  for (const double n : frame.axial) largest = std::max(largest, std::fabs(n));
  std::vector<double> compression(frame.axial.size(), 0.0);
  for (std::size_t e = 0; e < frame.axial.size(); ++e) {
    if (std::fabs(frame.axial[e]) > kNoAxialForce * largest) compression[e] = frame.axial[e];
    if (compression[e] < 0) out.compressed = true;
  }
  const int n = model.unknowns;
  if (!out.compressed || n < 2) return out;

  // (-K_G) phi = mu K phi, mu = 1 / alpha: the largest mu are the smallest alpha > 0.
  const SparseMatrix kg = assembleGeometric(model, compression);
  const SparseMatrix minusKg = -kg;
  const int wanted = std::min(count, n - 1);
  const EigenPairs pairs =
      largestEigenpairs(minusKg, frame.system.stiffness, *frame.solver, wanted, 40, 1e-8,
                        "the critical load factors could not be found: the eigenvalue iteration did not converge");
  const Eigen::VectorXd& mu = pairs.mu;
  const Eigen::MatrixXd& phi = pairs.vectors;
  const double top = mu.size() > 0 ? mu.cwiseAbs().maxCoeff() : 0;
  for (Eigen::Index k = 0; k < mu.size(); ++k) {
    if (!(mu[k] > 1e-12 * top) || !(mu[k] > 0)) continue;
    out.modes.push_back({1 / mu[k], fileShape(frame.refined, phi.col(k))});
  }
  std::sort(out.modes.begin(), out.modes.end(),
            [](const BucklingMode& a, const BucklingMode& b) { return a.alpha < b.alpha; });
  return out;
}

Stability stability(const datos::Datos& datos, int elementsPerBar) {
  const Model model = buildModel(datos);
  const BeamColumnFrame frame = beamColumnFrame(model, elementsPerBar > 0 ? elementsPerBar : elementsPerBarFor(model));
  return stability(frame);
}

namespace {

// The end forces, reactions and residual of (K + K_G(N)) u = f: those of K u
// by recover(), and the geometric stiffness's share added bar by bar.
Analysis recoverSecondOrder(const Model& model, const LinearSystem& system, const SparseMatrix& tangent,
                            const std::vector<double>& axial, const Eigen::VectorXd& u) {
  Analysis out = recover(model, system, u);
  const auto displacement = [&](int dof) {
    const int k = model.unknown[static_cast<std::size_t>(dof)];
    return k < 0 ? 0.0 : u[k];
  };
  std::vector<double> extra(model.nodeCount() * kDofsPerNode, 0.0);
  for (std::size_t e = 0; e < model.bars.size(); ++e) {
    const ModelBar& bar = model.bars[e];
    ElementVector ug;
    for (int p = 0; p < 6; ++p) ug[p] = displacement(barDof(bar, p));
    const ElementMatrix T = element::rotation(bar);
    const ElementVector local = element::geometricStiffness(bar, axial[e]) * (T * ug);
    BarEndForces& f = out.bars[e];
    f.N1 += local[0];
    f.V1 += local[1];
    f.M1 += local[2];
    f.N2 += local[3];
    f.V2 += local[4];
    f.M2 += local[5];
    const ElementVector global = T.transpose() * local;
    for (int p = 0; p < 6; ++p) extra[static_cast<std::size_t>(barDof(bar, p))] += global[p];
  }
  for (Reaction& r : out.reactions) {
    const std::size_t node = static_cast<std::size_t>(r.node - 1);
    double* fields[3] = {&r.fx, &r.fy, &r.mz};
    for (std::size_t d = 0; d < kDofsPerNode; ++d) {
      if (model.unknown[node * kDofsPerNode + d] < 0) *fields[d] += extra[node * kDofsPerNode + d];
    }
  }
  const Eigen::VectorXd r = tangent.selfadjointView<Eigen::Upper>() * u - system.loads;
  const double loads = system.loads.norm();
  out.residual = loads > 0 ? r.norm() / loads : 0.0;
  out.largestResidual = r.size() > 0 ? r.cwiseAbs().maxCoeff() : 0.0;
  return out;
}

double largestSway(const std::vector<NodeDisplacement>& nodes) {
  double largest = 0;
  for (const NodeDisplacement& n : nodes) largest = std::max(largest, std::fabs(n.ux));
  return largest;
}

}  // namespace

SecondOrder secondOrder(BeamColumnFrame& frame, const Stability& stability) {
  const Model& model = frame.refined.model;
  const std::string alphaLine =
      stability.modes.empty() ? std::string() : " (α_cr = " + alphaText(stability.modes.front().alpha) + ")";
  if (!stability.modes.empty() && stability.modes.front().alpha <= 1) {
    throw StructureError("las cargas alcanzan o superan la carga crítica del pórtico" + alphaLine +
                         ": no tiene equilibrio en segundo orden");
  }
  SecondOrder out;
  out.firstOrder = atFileNodesAndBars(frame.refined, frame.firstOrder);
  std::vector<double> axial = frame.axial;
  double largest = 0;
  for (const double n : axial) largest = std::max(largest, std::fabs(n));
  const auto solver = makeSparseSolver();
  constexpr int kMostIterations = 200;
  for (int iteration = 1; iteration <= kMostIterations; ++iteration) {
    const SparseMatrix tangent = frame.system.stiffness + assembleGeometric(model, axial);
    if (model.unknowns > 0 && !solver->factorise(tangent)) {
      throw StructureError("el pórtico pierde la estabilidad bajo sus cargas en segundo orden" + alphaLine);
    }
    const Eigen::VectorXd u = model.unknowns > 0 ? solver->solve(frame.system.loads) : Eigen::VectorXd();
    const Analysis fine = recoverSecondOrder(model, frame.system, tangent, axial, u);
    const std::vector<double> next = axialForces(fine);
    double change = 0;
    for (std::size_t e = 0; e < next.size(); ++e) change = std::max(change, std::fabs(next[e] - axial[e]));
    axial = next;
    if (change <= 1e-9 * largest || change == 0) {
      // The last solution's own axial forces: one more step would not change them.
      out.analysis = atFileNodesAndBars(frame.refined, fine);
      out.iterations = iteration;
      const double first = largestSway(out.firstOrder.nodes);
      out.swayAmplification = first > 0 ? largestSway(out.analysis.nodes) / first : 1;
      return out;
    }
  }
  throw StructureError("el análisis en segundo orden no converge en " + std::to_string(kMostIterations) +
                       " iteraciones" + alphaLine);
}

}  // namespace portico::calc
