#pragma once
// The solution of K u = f for the symmetric positive definite stiffness of a
// frame: a fill-reducing ordering, a sparse Cholesky (L D L^T) factorisation,
// then the two triangular solutions. The factorisation comes from a library:
// Eigen's simplicial L D L^T everywhere, CHOLMOD's supernodal Cholesky where
// the build has it.

#include <Eigen/SparseCore>
#include <algorithm>
#include <memory>
#include <vector>

namespace portico::calc {

// The upper triangle of K, by columns.
using SparseMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

// Where a compressed matrix has its entries: the factorisations keep the
// last one's, to tell whether the next matrix can take its analysis.
class Pattern {
 public:
  Pattern() = default;
  explicit Pattern(const SparseMatrix& m)
      : outer_(m.outerIndexPtr(), m.outerIndexPtr() + (m.isCompressed() ? m.outerSize() + 1 : 0)),
        inner_(m.innerIndexPtr(), m.innerIndexPtr() + (m.isCompressed() ? m.nonZeros() : 0)) {}
  bool matches(const SparseMatrix& m) const {
    return m.isCompressed() && !outer_.empty() && static_cast<Eigen::Index>(outer_.size()) == m.outerSize() + 1 &&
           static_cast<Eigen::Index>(inner_.size()) == m.nonZeros() &&
           std::equal(outer_.begin(), outer_.end(), m.outerIndexPtr()) &&
           std::equal(inner_.begin(), inner_.end(), m.innerIndexPtr());
  }

 private:
  std::vector<int> outer_;
  std::vector<int> inner_;
};

class SparseSolver {
 public:
  virtual ~SparseSolver() = default;

  // Factorises K; false when an elimination step meets a pivot that is not
  // positive, with that unknown in failedUnknown(). A matrix of the pattern
  // factorised last (K + sigma K_G after K, K + K_G(N) after K + K_G(N'))
  // keeps that one's ordering and symbolic analysis.
  virtual bool factorise(const SparseMatrix& upper) = 0;

  // A solver that holds the same factorisation, and so the same analysis for
  // the next matrix of its pattern.
  virtual std::unique_ptr<SparseSolver> copy() const = 0;
  virtual int failedUnknown() const = 0;

  // The pivot of every unknown's elimination step (the d of L D L^T), indexed
  // by the unknown; a pivot that is tiny against K's diagonal there shows an
  // unknown that nothing stiffens.
  virtual std::vector<double> pivots() const = 0;

  virtual Eigen::VectorXd solve(const Eigen::VectorXd& f) = 0;

  virtual const char* name() const = 0;
};

// The factorisation the build prefers.
std::unique_ptr<SparseSolver> makeSparseSolver();
// Eigen's, in every build.
std::unique_ptr<SparseSolver> makeEigenSolver();

}  // namespace portico::calc
