#pragma once
// The largest eigenvalues μ of A φ = μ K φ, for the frame's stiffness K
// (positive definite, already factorised) and a symmetric A (the masses, or
// the geometric stiffness of the compressed bars): by Spectra's Lanczos
// iteration in the inner product of K, which needs of K only its product and
// the factorisation's solutions, so that A may be singular; on a model of too
// few unknowns for the iteration's subspace, all of them at once.

#include <Eigen/Core>

#include "calc/sparse_solver.hpp"

namespace portico::calc {

// The product of a symmetric matrix from its upper triangle, as Spectra's
// operators take it (a copy of the whole would gain a fifth of the product's
// time). It keeps its last product: Spectra's Lanczos in the inner product of
// K asks for K x once for the operator and again for each inner product with
// x, and two calls in five on the largest frame are the one before again.
class SymmetricProduct {
 public:
  using Scalar = double;
  explicit SymmetricProduct(const SparseMatrix& upper) : upper_(upper) {}
  Eigen::Index rows() const { return upper_.rows(); }
  Eigen::Index cols() const { return upper_.cols(); }
  void perform_op(const double* in, double* out) const {
    const Eigen::Map<const Eigen::VectorXd> x(in, rows());
    Eigen::Map<Eigen::VectorXd> y(out, rows());
    if (lastIn_.size() == x.size() && lastIn_ == x) {
      y = lastOut_;
      return;
    }
    y.noalias() = upper_.selfadjointView<Eigen::Upper>() * x;
    lastIn_ = x;
    lastOut_ = y;
  }

 private:
  const SparseMatrix& upper_;
  mutable Eigen::VectorXd lastIn_;
  mutable Eigen::VectorXd lastOut_;
};

struct EigenPairs {
  Eigen::VectorXd mu;       // the largest first
  Eigen::MatrixXd vectors;  // by columns
};

// The `count` largest μ, with a Lanczos subspace of at least `subspace`
// vectors, to a relative Ritz residual of `tolerance`. Throws StructureError
// with `failure` when the iteration does not converge.
EigenPairs largestEigenpairs(const SparseMatrix& aUpper, const SparseMatrix& kUpper, SparseSolver& factorisedK,
                             int count, int subspace, double tolerance, const char* failure);

}  // namespace portico::calc
