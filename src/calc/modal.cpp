#include "calc/modal.hpp"

#include <Spectra/SymGEigsSolver.h>

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "calc/mass.hpp"
#include "calc/stiffness_method.hpp"

namespace portico::calc {

namespace {

// For the eigensolver, M φ = μ K φ with μ = 1/ω²: the largest μ are the
// longest periods. K is positive definite and already factorised, so its
// inner product serves where M, zero at every massless rotation and node, is
// only semi-definite; a massless direction has μ = 0 and is never among the
// largest.
class MassProduct {
 public:
  using Scalar = double;
  explicit MassProduct(const SparseMatrix& upper) : upper_(upper) {}
  Eigen::Index rows() const { return upper_.rows(); }
  Eigen::Index cols() const { return upper_.cols(); }
  void perform_op(const double* in, double* out) const {
    Eigen::Map<const Eigen::VectorXd> x(in, rows());
    Eigen::Map<Eigen::VectorXd>(out, rows()).noalias() = upper_.selfadjointView<Eigen::Upper>() * x;
  }

 private:
  const SparseMatrix& upper_;
};

class StiffnessSolve {
 public:
  using Scalar = double;
  StiffnessSolve(const SparseMatrix& upper, SparseSolver& solver) : upper_(upper), solver_(solver) {}
  Eigen::Index rows() const { return upper_.rows(); }
  Eigen::Index cols() const { return upper_.cols(); }
  void solve(const double* in, double* out) const {
    Eigen::Map<Eigen::VectorXd>(out, rows()) = solver_.solve(Eigen::Map<const Eigen::VectorXd>(in, rows()));
  }
  void perform_op(const double* in, double* out) const {
    Eigen::Map<const Eigen::VectorXd> x(in, rows());
    Eigen::Map<Eigen::VectorXd>(out, rows()).noalias() = upper_.selfadjointView<Eigen::Upper>() * x;
  }

 private:
  const SparseMatrix& upper_;
  SparseSolver& solver_;
};

struct EigenPairs {
  Eigen::VectorXd mu;       // largest first
  Eigen::MatrixXd vectors;  // by columns
};

EigenPairs largestMu(const SparseMatrix& k, const SparseMatrix& m, SparseSolver& solver, int count) {
  const Eigen::Index n = k.rows();
  if (n <= 2 * count + 1) {
    // Too few unknowns for the Lanczos iteration's subspace: all of them at once.
    const Eigen::MatrixXd kd = Eigen::MatrixXd(SparseMatrix(k.selfadjointView<Eigen::Upper>()));
    const Eigen::MatrixXd md = Eigen::MatrixXd(SparseMatrix(m.selfadjointView<Eigen::Upper>()));
    Eigen::GeneralizedSelfAdjointEigenSolver<Eigen::MatrixXd> dense(md, kd);
    if (dense.info() != Eigen::Success) throw StructureError("el cálculo de los modos propios no converge");
    const Eigen::Index taken = std::min<Eigen::Index>(count, n);
    return {dense.eigenvalues().reverse().head(taken), dense.eigenvectors().rowwise().reverse().leftCols(taken)};
  }
  MassProduct op(m);
  StiffnessSolve bop(k, solver);
  const Eigen::Index ncv = std::min<Eigen::Index>(n, std::max(2 * count + 1, 20));
  Spectra::SymGEigsSolver<MassProduct, StiffnessSolve, Spectra::GEigsMode::RegularInverse> eigs(op, bop, count,
                                                                                                ncv);
  eigs.init();
  eigs.compute(Spectra::SortRule::LargestAlge, 1000, 1e-12, Spectra::SortRule::LargestAlge);
  if (eigs.info() != Spectra::CompInfo::Successful) {
    throw StructureError("el cálculo de los modos propios no converge");
  }
  return {eigs.eigenvalues(), eigs.eigenvectors()};
}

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

  const EigenPairs pairs = largestMu(stiffness, mass.upper, solver, wanted);
  Eigen::VectorXd inX = Eigen::VectorXd::Zero(model.unknowns);
  Eigen::VectorXd inY = Eigen::VectorXd::Zero(model.unknowns);
  for (std::size_t node = 0; node < model.nodeCount(); ++node) {
    if (const int k = model.unknown[node * kDofsPerNode]; k >= 0) inX[k] = 1;
    if (const int k = model.unknown[node * kDofsPerNode + 1]; k >= 0) inY[k] = 1;
  }
  const double largestMu = pairs.mu.size() > 0 ? pairs.mu[0] : 0;
  for (Eigen::Index e = 0; e < pairs.mu.size(); ++e) {
    const double mu = pairs.mu[e];
    // Rounding's remainder of a massless direction is no mode.
    if (!(mu > 1e-12 * largestMu)) break;
    const Eigen::VectorXd phi = pairs.vectors.col(e);
    const Eigen::VectorXd mPhi = mass.upper.selfadjointView<Eigen::Upper>() * phi;
    const double modal = phi.dot(mPhi);
    NaturalMode mode;
    mode.mode = static_cast<int>(e + 1);
    const double omega = 1 / std::sqrt(mu);
    mode.period = 2 * std::numbers::pi / omega;
    mode.frequency = 1 / mode.period;
    mode.massX = std::pow(inX.dot(mPhi), 2) / modal / out.mass;
    mode.massY = std::pow(inY.dot(mPhi), 2) / modal / out.mass;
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
    mode.shape.resize(fileNodes);
    for (std::size_t node = 0; node < fileNodes; ++node) {
      mode.shape[node] = {static_cast<int>(node + 1), at(node * kDofsPerNode) / scale,
                          at(node * kDofsPerNode + 1) / scale, at(node * kDofsPerNode + 2) / scale};
    }
    out.modes.push_back(std::move(mode));
  }
  return out;
}

ModalAnalysis naturalModes(const datos::Datos& datos, int count) {
  const Model model = buildModel(datos);
  const LinearSystem system = assemble(model);
  const auto solver = makeSparseSolver();
  factorise(model, system, *solver);
  return naturalModes(model, system.stiffness, *solver, nodalMasses(datos, model.nodeCount()), model.nodeCount(),
                      count);
}

}  // namespace portico::calc
