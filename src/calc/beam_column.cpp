#include "calc/beam_column.hpp"

#include <Eigen/Eigenvalues>
#include <Spectra/SymGEigsShiftSolver.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "calc/eigen_pairs.hpp"
#include "calc/frame_model.hpp"

namespace portico::calc {

namespace {

// A bar whose axial force is below this fraction of the largest one carries
// none: the remainder of rounding.
constexpr double kNoAxialForce = 1e-9;

// (K + sigma K_G)^-1 for Spectra's buckling mode, of K phi = alpha (-K_G) phi:
// positive definite, and so factorised as K is, while sigma < alpha_1.
class ShiftedInverse {
 public:
  using Scalar = double;
  // The solver: a copy of K's, whose analysis K + sigma K_G takes.
  ShiftedInverse(const SparseMatrix& k, const SparseMatrix& kg, std::unique_ptr<SparseSolver> solver)
      : k_(k), kg_(kg), solver_(std::move(solver)) {}
  Eigen::Index rows() const { return k_.rows(); }
  Eigen::Index cols() const { return k_.cols(); }
  // Spectra sets the shift again that the search for it has just
  // factorised: that factorisation serves.
  void set_shift(double sigma) {
    if (factorised_ && sigma == sigma_) return;
    const SparseMatrix shifted = k_ + sigma * kg_;
    positive_ = solver_->factorise(shifted);
    factorised_ = true;
    sigma_ = sigma;
  }
  bool positive() const { return positive_; }
  void perform_op(const double* in, double* out) const {
    const Eigen::Map<const Eigen::VectorXd> f(in, rows());
    Eigen::Map<Eigen::VectorXd>(out, rows()) = solver_->solve(f);
  }

 private:
  const SparseMatrix& k_;
  const SparseMatrix& kg_;
  std::unique_ptr<SparseSolver> solver_;
  bool positive_ = false;
  bool factorised_ = false;
  double sigma_ = 0;
};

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

// The tension along a bar at x from node i: what node i pulls it with, less
// the part of its axial load before x.
double tensionAt(const ModelBar& bar, const BarEndForces& ends, double x) {
  const double loaded = bar.loaded ? std::clamp(x, bar.loadStart, bar.loadEnd) - bar.loadStart : 0.0;
  return -ends.N1 - bar.qx * loaded;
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

// The smallest factor that brings a compressed bar to the Euler load of its
// length between pins, pi^2 EI / L^2: half of it is the shift where no
// estimate of alpha_1 is found.
double eulerBound(const Model& model, const std::vector<double>& axial, int elementsPerBar) {
  double bound = HUGE_VAL;
  const double pi2 = std::acos(-1.0) * std::acos(-1.0);
  for (std::size_t e = 0; e < axial.size(); ++e) {
    if (axial[e] >= 0) continue;
    const ModelBar& bar = model.bars[e];
    const double length = bar.length * elementsPerBar;
    bound = std::min(bound, pi2 * bar.EI / (length * length) / -axial[e]);
  }
  return bound;
}

// The Rayleigh functional of the beam-columns' own stiffness: the alpha at
// which phi^T K(alpha N) phi = 0, K the bars' stability functions. Its error
// goes as the square of the error of phi, where the elements' alpha goes as
// that error itself: the elements give the mode, the beam-column theory its
// load. Where it finds no root near the elements' alpha, that one stays.
double beamColumnAlpha(const Model& model, const std::vector<double>& axial, const Eigen::VectorXd& phi,
                       double alpha) {
  std::vector<ElementVector> local(model.bars.size());
  for (std::size_t e = 0; e < model.bars.size(); ++e) {
    const ModelBar& bar = model.bars[e];
    ElementVector ug;
    for (int p = 0; p < 6; ++p) {
      const int k = model.unknown[static_cast<std::size_t>(barDof(bar, p))];
      ug[p] = k < 0 ? 0.0 : phi[k];
    }
    local[e] = element::rotation(bar) * ug;
  }
  const auto work = [&](double a) {
    double sum = 0;
    for (std::size_t e = 0; e < model.bars.size(); ++e) {
      sum += local[e].dot(element::beamColumnStiffness(model.bars[e], a * axial[e]) * local[e]);
    }
    return sum;
  };
  double a0 = alpha, f0 = work(a0);
  double a1 = alpha * (1 - 1e-3), f1 = work(a1);
  for (int step = 0; step < 50; ++step) {
    if (!std::isfinite(f0) || !std::isfinite(f1) || f1 == f0) break;
    const double a2 = a1 - f1 * (a1 - a0) / (f1 - f0);
    if (!std::isfinite(a2) || a2 <= 0 || std::fabs(a2 - alpha) > 0.5 * alpha) break;
    if (std::fabs(a2 - a1) <= 1e-13 * a2) return a2;
    a0 = a1;
    f0 = f1;
    a1 = a2;
    f1 = work(a1);
  }
  return alpha;
}

}  // namespace

int elementsPerBarFor(const Model& model) {
  // The elements give the modes; the critical load of each mode is then the
  // beam-columns' own (beamColumnAlpha), within about 2e-5 of the exact one
  // on portico's frames with one element a bar (the elements' own alpha_1
  // is 0.3 % to 0.5 % high there). More elements where they cost nothing,
  // for the shapes of the higher modes of small frames, which one element a
  // bar cannot follow.
  const std::size_t bars = std::max<std::size_t>(1, model.bars.size());
  const std::size_t wanted = (4000 + bars - 1) / bars;
  return static_cast<int>(std::clamp<std::size_t>(wanted, 1, 24));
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

BeamColumnFrame beamColumnFrame(const Model& model, const Analysis& firstOrder, int elementsPerBar,
                                const FirstOrderSystem* fileSystem) {
  BeamColumnFrame frame;
  frame.refined = refine(model, elementsPerBar);
  frame.firstOrder = firstOrder;
  const Model& fine = frame.refined.model;
  if (fileSystem && frame.refined.elementsPerBar == 1) {
    frame.system = fileSystem->system;
    frame.factorisedK = &fileSystem->factorised;
  } else {
    frame.system = assemble(fine);
  }
  const int m = frame.refined.elementsPerBar;
  frame.axial.resize(fine.bars.size());
  for (std::size_t b = 0; b < model.bars.size(); ++b) {
    const ModelBar& bar = model.bars[b];
    const BarEndForces& ends = firstOrder.bars[b];
    const double length = bar.length / m;
    for (int e = 0; e < m; ++e) {
      frame.axial[frame.refined.element(b, e)] =
          (tensionAt(bar, ends, e * length) + tensionAt(bar, ends, (e + 1) * length)) / 2;
    }
  }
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

  const SparseMatrix kg = assembleGeometric(model, compression);
  const int wanted = std::min(count, n - 1);
  if (n < 40) {
    // Too few unknowns for Lanczos iteration: the dense problem,
    // (-K_G) phi = mu K phi with mu = 1 / alpha, the largest mu first.
    const SparseMatrix fullA = -SparseMatrix(kg.selfadjointView<Eigen::Upper>());
    const SparseMatrix fullB = frame.system.stiffness.selfadjointView<Eigen::Upper>();
    Eigen::GeneralizedSelfAdjointEigenSolver<Eigen::MatrixXd> dense{Eigen::MatrixXd(fullA), Eigen::MatrixXd(fullB)};
    if (dense.info() != Eigen::Success) throw StructureError("no se hallan los factores de carga crítica");
    const Eigen::VectorXd mu = dense.eigenvalues();
    const double top = mu.cwiseAbs().maxCoeff();
    for (Eigen::Index k = mu.size() - 1; k >= 0 && static_cast<int>(out.modes.size()) < wanted; --k) {
      if (!(mu[k] > 1e-12 * top)) break;
      const Eigen::VectorXd phi = dense.eigenvectors().col(k);
      out.modes.push_back({beamColumnAlpha(model, compression, phi, 1 / mu[k]), fileShape(frame.refined, phi)});
    }
    return out;
  }

  // The shift: just below alpha_1, where the wanted factors stand far apart
  // in the transformed problem, alpha / (alpha - sigma), and Lanczos needs
  // few steps. alpha_1 is estimated first by one short Lanczos run on K's
  // own factorisation, (-K_G) phi = mu K phi with mu = 1 / alpha: a Ritz value
  // is never above mu_1, so the estimate is never below alpha_1, and on
  // portico's largest frames a subspace of 8 brings it within 3 % (against
  // 30 to 40 % for half the least Euler factor of a bar, where the shift
  // stays when the estimate fails). Where K + sigma K_G is not positive
  // definite, sigma has passed alpha_1 and comes down.
  SparseSolver* factorisedK = frame.factorisedK;
  std::unique_ptr<SparseSolver> ownK;
  if (!factorisedK) {
    ownK = makeSparseSolver();
    if (!ownK->factorise(frame.system.stiffness)) throw StructureError("no se hallan los factores de carga crítica");
    factorisedK = ownK.get();
  }
  double sigma = eulerBound(model, compression, frame.refined.elementsPerBar) / 2;
  try {
    const EigenPairs estimate = largestEigenpairs(-kg, frame.system.stiffness, *factorisedK, 1, 8, 0.3, "");
    if (estimate.mu.size() > 0 && estimate.mu[0] > 0) sigma = 0.95 / estimate.mu[0];
  } catch (const StructureError&) {
    // the Euler shift serves
  }
  ShiftedInverse shifted(frame.system.stiffness, kg, factorisedK->copy());
  for (int tries = 0;; ++tries) {
    shifted.set_shift(sigma);
    if (shifted.positive()) break;
    if (tries == 200) throw StructureError("no se hallan los factores de carga crítica: K + σ·K_G no es definida positiva");
    sigma *= 0.8;
  }
  // K, for the inner products of the buckling mode.
  SymmetricProduct product(frame.system.stiffness);
  const int ncv = std::min(n, std::max(2 * wanted + 1, 10));
  Spectra::SymGEigsShiftSolver<ShiftedInverse, SymmetricProduct, Spectra::GEigsMode::Buckling> eigs(
      shifted, product, wanted, ncv, sigma);
  // A Ritz pair's residual within 1e-5 of its value: the error of the value
  // goes as the square of the residual, and the beam-column correction's as
  // the square of the vector's (on the largest frames the factors agree to
  // nine digits with those of a residual of 1e-9). Spectra's own
  // decompositions may fail on the numbers of a frame so ill-conditioned
  // that its Lanczos vectors are no longer finite.
  bool converged = false;
  try {
    eigs.init();
    eigs.compute(Spectra::SortRule::LargestAlge, 1000, 1e-5);
    converged = eigs.info() == Spectra::CompInfo::Successful;
  } catch (const std::runtime_error&) {
  }
  if (!converged) {
    throw StructureError("no se hallan los factores de carga crítica: la iteración de Lanczos no converge");
  }
  const Eigen::VectorXd alpha = eigs.eigenvalues();
  for (Eigen::Index k = 0; k < alpha.size(); ++k) {
    if (!(alpha[k] > sigma)) continue;
    const Eigen::VectorXd phi = eigs.eigenvectors().col(k);
    out.modes.push_back({beamColumnAlpha(model, compression, phi, alpha[k]), fileShape(frame.refined, phi)});
  }
  std::sort(out.modes.begin(), out.modes.end(),
            [](const BucklingMode& a, const BucklingMode& b) { return a.alpha < b.alpha; });
  return out;
}

Stability stability(const datos::Datos& datos, int elementsPerBar) {
  const Model model = buildModel(datos);
  const BeamColumnFrame frame =
      beamColumnFrame(model, analyse(datos), elementsPerBar > 0 ? elementsPerBar : elementsPerBarFor(model));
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

std::vector<BentBar> bentBars(const RefinedModel& refined, const Analysis& fine, const std::vector<double>& axial) {
  const Model& m = refined.model;
  const std::size_t bars = fine.bars.size() / static_cast<std::size_t>(refined.elementsPerBar);
  std::vector<BentBar> out(bars);
  for (std::size_t b = 0; b < bars; ++b) {
    BentBar& bent = out[b];
    for (int e = 0; e < refined.elementsPerBar; ++e) {
      const std::size_t element = refined.element(b, e);
      bent.nodes.push_back(fine.nodes[static_cast<std::size_t>(m.bars[element].i)]);
      bent.tension.push_back(axial[element]);
    }
    bent.nodes.push_back(fine.nodes[static_cast<std::size_t>(m.bars[refined.element(b, refined.elementsPerBar - 1)].j)]);
  }
  return out;
}

double largestSway(const std::vector<NodeDisplacement>& nodes) {
  double largest = 0;
  for (const NodeDisplacement& n : nodes) largest = std::max(largest, std::fabs(n.ux));
  return largest;
}

}  // namespace

SecondOrder secondOrder(const BeamColumnFrame& frame, const Stability& stability) {
  const Model& model = frame.refined.model;
  const std::string alphaLine =
      stability.modes.empty() ? std::string() : " (α_cr = " + alphaText(stability.modes.front().alpha) + ")";
  if (!stability.modes.empty() && stability.modes.front().alpha <= 1) {
    throw StructureError("las cargas alcanzan o superan la carga crítica del pórtico" + alphaLine +
                         ": no tiene equilibrio en segundo orden");
  }
  SecondOrder out;
  out.firstOrder = frame.firstOrder;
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
    if (change <= 1e-9 * largest || change == 0) {
      // The last solution's own axial forces: one more step would not change them.
      out.analysis = atFileNodesAndBars(frame.refined, fine);
      // Each bar's elements bent by the axial forces of K_G, those that the
      // end forces balance.
      out.analysis.bentBars = bentBars(frame.refined, fine, axial);
      out.iterations = iteration;
      const double first = largestSway(out.firstOrder.nodes);
      out.swayAmplification = first > 0 ? largestSway(out.analysis.nodes) / first : 1;
      return out;
    }
    axial = next;
  }
  throw StructureError("el análisis en segundo orden no converge en " + std::to_string(kMostIterations) +
                       " iteraciones" + alphaLine);
}

}  // namespace portico::calc
