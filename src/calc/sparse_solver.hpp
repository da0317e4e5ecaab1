#pragma once
// The solution of K u = f for the symmetric positive definite stiffness of a
// frame: a fill-reducing ordering, a sparse Cholesky (L D L^T) factorisation,
// then the two triangular solutions. The factorisation comes from a library:
// Eigen's simplicial L D L^T everywhere, CHOLMOD's supernodal Cholesky where
// the build has it.

#include <Eigen/SparseCore>
#include <memory>
#include <vector>

namespace portico::calc {

// The upper triangle of K, by columns.
using SparseMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

class SparseSolver {
 public:
  virtual ~SparseSolver() = default;

  // Factorises K; false when an elimination step meets a pivot that is not
  // positive, with that unknown in failedUnknown().
  virtual bool factorise(const SparseMatrix& upper) = 0;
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
