#include "calc/modal.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include "calc/eigen_pairs.hpp"
#include "calc/element.hpp"
#include "calc/mass.hpp"
#include "calc/stiffness_method.hpp"

namespace portico::calc {

namespace {

// Six Gauss points: exact for the polynomials below, of degree 8 at most.
constexpr std::array<double, 6> kPoints = {-0.9324695142031521, -0.6612093864662645, -0.2386191860831969,
                                           0.2386191860831969,  0.6612093864662645,  0.9324695142031521};
constexpr std::array<double, 6> kWeights = {0.1713244923791704, 0.3607615730481386, 0.4679139345726910,
                                            0.4679139345726910, 0.3607615730481386, 0.1713244923791704};

// What a mode's ω² would drop by if each bar had one more shape function
// inside it: a bubble across (s²(1 − s)², zero with its slope at both ends)
// and one along (s(1 − s)). The element's own stiffness does no work on a
// bubble, so the mode's residual along it is the inertia alone; the drop is
// its square over the bubble's stiffness less ω² its mass. Over ω², halved,
// an estimate of the period's relative error, across and along.
struct ErrorEstimate {
  double across = 0, along = 0;
};

ErrorEstimate estimateError(const Model& model, const Eigen::VectorXd& phi, double lambda) {
  ErrorEstimate e;
  for (const ModelBar& bar : model.bars) {
    const double m = massPerMetre(bar);
    if (m == 0 || !(bar.loadEnd > bar.loadStart)) continue;
    ElementVector global;
    const std::array<int, 6> unknown = barUnknowns(model, bar);
    for (std::size_t p = 0; p < 6; ++p) global[static_cast<int>(p)] = unknown[p] < 0 ? 0.0 : phi[unknown[p]];
    const ElementVector local = element::rotation(bar) * global;
    const double L = bar.length;
    double rAcross = 0, mAcross = 0, rAlong = 0, mAlong = 0, kAcross = 0;
    const double middle = (bar.loadStart + bar.loadEnd) / 2, half = (bar.loadEnd - bar.loadStart) / 2;
    for (std::size_t g = 0; g < kPoints.size(); ++g) {
      // Over the loaded stretch, for the inertia.
      const double s = (middle + half * kPoints[g]) / L;
      const double w = kWeights[g] * half;
      const double v = (1 - 3 * s * s + 2 * s * s * s) * local[1] + L * s * (1 - s) * (1 - s) * local[2] +
                       s * s * (3 - 2 * s) * local[4] + L * s * s * (s - 1) * local[5];
      const double u = (1 - s) * local[0] + s * local[3];
      const double bubble = s * s * (1 - s) * (1 - s), axialBubble = s * (1 - s);
      rAcross += w * m * v * bubble;
      mAcross += w * m * bubble * bubble;
      rAlong += w * m * u * axialBubble;
      mAlong += w * m * axialBubble * axialBubble;
      // Over the whole bar, for the bubble's stiffness.
      const double t = (1 + kPoints[g]) / 2;
      const double curvature = (2 - 12 * t + 12 * t * t) / (L * L);
      kAcross += kWeights[g] * L / 2 * bar.EI * curvature * curvature;
    }
    const double kAlong = bar.EA / (3 * L);
    const auto drop = [&](double r, double k, double mass) {
      const double room = k - lambda * mass;
      return room > 0 ? lambda * lambda * r * r / room : std::numeric_limits<double>::infinity();
    };
    e.across += drop(rAcross, kAcross, mAcross);
    e.along += drop(rAlong, kAlong, mAlong);
  }
  e.across /= 2 * lambda;
  e.along /= 2 * lambda;
  return e;
}

// How far K φ may be from ω² M φ, against the size of the two sides, for a
// mode to be given (the modes of portico's frames, the largest included,
// are within 3e-6; a vector that is no mode is off by the whole); and what
// is said of modes that are not.
constexpr double kModeResidual = 1e-3;
constexpr const char* kUnchecked =
    "los modos propios hallados no cumplen K·φ = ω²·M·φ: el pórtico está demasiado mal condicionado";

}  // namespace

ModalAnalysis naturalModes(const Model& model, const SparseMatrix& stiffness, SparseSolver& solver,
                           const std::vector<double>& nodalMass, std::size_t fileNodes, int count) {
  ModalAnalysis out;
  out.requested = count;
  const MassMatrix mass = assembleMass(model, nodalMass);
  out.mass = mass.total;
  // The directions that carry mass bound the number of modes.
  int massive = 0;
  for (Eigen::Index k = 0; k < mass.upper.outerSize(); ++k) {
    for (SparseMatrix::InnerIterator it(mass.upper, k); it; ++it) {
      if (it.row() == it.col() && it.value() > 0) ++massive;
    }
  }
  const int wanted = std::min(count, massive);
  if (wanted == 0 || out.mass == 0) return out;

  // M φ = μ K φ with μ = 1/ω²: the largest μ are the longest periods. A
  // massless direction has μ = 0 and is never among them. A Ritz residual of
  // 1e-6 of μ leaves the periods within about 1e-14 and the shapes within
  // 1e-6 on portico's frames.
  const EigenPairs pairs = largestEigenpairs(mass.upper, stiffness, solver, wanted, 16, 1e-6,
                                             "el cálculo de los modos propios no converge");
  const double largestMu = pairs.mu.size() > 0 ? pairs.mu[0] : 0;
  for (Eigen::Index e = 0; e < pairs.mu.size(); ++e) {
    const double mu = pairs.mu[e];
    // Rounding's remainder of a massless direction is no mode.
    if (!(mu > 1e-12 * largestMu)) break;
    Eigen::VectorXd phi = pairs.vectors.col(e);
    Eigen::VectorXd mPhi = mass.upper.selfadjointView<Eigen::Upper>() * phi;
    const double norm = std::sqrt(phi.dot(mPhi));
    phi /= norm;
    mPhi /= norm;
    const double modal = 1;  // φ·M φ
    // A mode is given only once it is checked: K φ = ω² M φ to within a
    // small part of either side. The Lanczos run's own test is on the
    // transformed problem, which a frame near a mechanism (K near singular)
    // can meet with vectors that are no modes at all.
    const Eigen::VectorXd kPhi = stiffness.selfadjointView<Eigen::Upper>() * phi;
    const double scaleOfSides = kPhi.norm() + mPhi.norm() / mu;
    if (!((kPhi - mPhi / mu).norm() <= kModeResidual * scaleOfSides)) throw StructureError(kUnchecked);
    const ErrorEstimate error = estimateError(model, phi, 1 / mu);
    out.bendingError = std::max(out.bendingError, error.across);
    out.axialError = std::max(out.axialError, error.along);
    NaturalMode mode;
    mode.mode = static_cast<int>(e + 1);
    const double omega = 1 / std::sqrt(mu);
    mode.period = 2 * std::numbers::pi / omega;
    mode.frequency = 1 / mode.period;
    // The effective masses: (φ·M r)² / (φ·M φ).
    mode.massX = std::pow(phi.dot(mass.rigidX), 2) / modal / out.mass;
    mode.massY = std::pow(phi.dot(mass.rigidY), 2) / modal / out.mass;
    const auto at = [&](std::size_t dof) {
      const int k = model.unknown[dof];
      return k < 0 ? 0.0 : phi[k];
    };
    // The scale: the largest |ux| or |uy| at the file's nodes (the first of
    // those equal to rounding), or at any node when those stand still.
    const auto largest = [&](std::size_t nodes) {
      double size = 0, value = 0;
      for (std::size_t dof = 0; dof < nodes * kDofsPerNode; ++dof) {
        if (dof % kDofsPerNode == 2) continue;
        size = std::max(size, std::fabs(at(dof)));
      }
      for (std::size_t dof = 0; dof < nodes * kDofsPerNode; ++dof) {
        if (dof % kDofsPerNode != 2 && std::fabs(at(dof)) >= size * (1 - 1e-9)) {
          value = at(dof);
          break;
        }
      }
      return value;
    };
    double scale = largest(fileNodes);
    if (scale == 0) scale = largest(model.nodeCount());
    if (scale == 0) scale = 1;
    const auto shapeOf = [&](std::size_t nodes) {
      std::vector<NodeDisplacement> shape(nodes);
      for (std::size_t node = 0; node < nodes; ++node) {
        shape[node] = {static_cast<int>(node + 1), at(node * kDofsPerNode) / scale,
                       at(node * kDofsPerNode + 1) / scale, at(node * kDofsPerNode + 2) / scale};
      }
      return shape;
    };
    mode.shape = shapeOf(fileNodes);
    if (out.modes.size() < kDrawnModes) mode.modelShape = shapeOf(model.nodeCount());
    out.modes.push_back(std::move(mode));
  }
  // Modes orthogonal in M share out the mass: their effective masses add up
  // to no more than the whole.
  double sumX = 0, sumY = 0;
  for (const NaturalMode& mode : out.modes) {
    sumX += mode.massX;
    sumY += mode.massY;
  }
  if (!(sumX <= 1 + 1e-6 && sumY <= 1 + 1e-6)) throw StructureError(kUnchecked);
  return out;
}

ModalAnalysis naturalModes(const datos::Datos& datos, int count, int elementsPerBar,
                           const FirstOrderSystem* firstOrder) {
  std::optional<Model> ownModel;
  if (!firstOrder) ownModel = buildModel(datos);
  const Model& fileModel = firstOrder ? firstOrder->model : *ownModel;
  const auto solve = [&](int elements) {
    const RefinedModel refined = refine(fileModel, elements);
    const Model& model = refined.model;
    const bool first = elements == 1 && firstOrder;
    LinearSystem ownSystem;
    if (!first) ownSystem = assemble(model);
    const LinearSystem& system = first ? firstOrder->system : ownSystem;
    std::unique_ptr<SparseSolver> own;
    SparseSolver* solver = first ? &firstOrder->factorised : nullptr;
    if (!solver) {
      own = makeSparseSolver();
      solver = own.get();
      factorise(model, system, *solver);
    }
    ModalAnalysis modal = naturalModes(model, system.stiffness, *solver, nodalMasses(datos, model.nodeCount()),
                                       refined.fileNodes, count);
    modal.elementsPerBar = refined.elementsPerBar;
    modal.barNodes.resize(fileModel.bars.size());
    for (std::size_t b = 0; b < fileModel.bars.size(); ++b) {
      for (int e = 0; e < refined.elementsPerBar; ++e) modal.barNodes[b].push_back(model.bars[refined.element(b, e)].i);
      modal.barNodes[b].push_back(fileModel.bars[b].j);
    }
    return modal;
  };
  if (elementsPerBar > 0) return solve(elementsPerBar);
  // At most 64 elements a bar, and no more than keep the model within about
  // a million unknowns (three to an inner node): beyond, the report's
  // estimate says how near the periods are.
  const double mostElements = std::clamp(
      std::floor(1e6 / (3.0 * static_cast<double>(std::max<std::size_t>(fileModel.bars.size(), 1)))), 1.0, 64.0);
  int elements = 1;
  ModalAnalysis modes = solve(elements);
  // The error across falls as the fourth power of the elements' length, the
  // error along as its square.
  // An element too long for its mode to make sense of (a bubble whose
  // stiffness is below its inertia) is cut in four first.
  for (int pass = 0; pass < 4 && (modes.bendingError > kModalTolerance || modes.axialError > kModalTolerance);
       ++pass) {
    const double across = std::pow(modes.bendingError / kModalTolerance, 0.25);
    const double along = std::sqrt(modes.axialError / kModalTolerance);
    const double factor = std::isfinite(modes.estimatedError()) ? std::max({across, along, 1.0}) : 4.0;
    const int needed = static_cast<int>(std::min(std::ceil(elements * factor), mostElements));
    if (needed <= elements) break;
    elements = needed;
    modes = solve(elements);
  }
  return modes;
}

}  // namespace portico::calc
