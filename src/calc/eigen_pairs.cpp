/*
 * Finds the pairs by one of two paths: a small model goes to Eigen's dense generalised solver, a
 * larger one to Spectra's iteration, which takes K through the operator below and the caller's
 * factorisation. Both return the largest first and turn failure into a StructureError.
 */
#include "calc/eigen_pairs.hpp"

#include <Spectra/SymGEigsSolver.h>

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <stdexcept>

#include "calc/analysis.hpp"

namespace portico::calc {

namespace {

// K: its product, and its solution through the factorisation.
class StiffnessOperator {
 public:
  using Scalar = double;
  // The solver is held by reference, so it must outlive the operator and already hold the factors
  // of this same K.
  StiffnessOperator(const SparseMatrix& upper, SparseSolver& solver) : product_(upper), solver_(solver) {}
  Eigen::Index rows() const { return product_.rows(); }
  Eigen::Index cols() const { return product_.cols(); }
  void solve(const double* in, double* out) const {
    Eigen::Map<Eigen::VectorXd>(out, rows()) = solver_.solve(Eigen::Map<const Eigen::VectorXd>(in, rows()));
  }
  void perform_op(const double* in, double* out) const { product_.perform_op(in, out); }

 private:
  const SymmetricProduct product_;
  SparseSolver& solver_;
};

}  // namespace

EigenPairs largestEigenpairs(const SparseMatrix& aUpper, const SparseMatrix& kUpper, SparseSolver& factorisedK,
                             int count, int subspace, double tolerance, const char* failure) {
  const Eigen::Index n = kUpper.rows();
  // With count 3 and subspace 20 this is max(7, 20) = 20, cut to n on a smaller model.
  const Eigen::Index ncv = std::min<Eigen::Index>(n, std::max(2 * count + 1, subspace));
  // Spectra needs more Lanczos vectors than pairs asked for; the second test catches a model with
  // no more unknowns than count.
  if (n < subspace || ncv <= count) {
    // Eigen's dense solver reads the lower triangle, so both matrices are filled out from their
    // upper ones first.
    const Eigen::MatrixXd a = Eigen::MatrixXd(SparseMatrix(aUpper.selfadjointView<Eigen::Upper>()));
    const Eigen::MatrixXd k = Eigen::MatrixXd(SparseMatrix(kUpper.selfadjointView<Eigen::Upper>()));
    const Eigen::GeneralizedSelfAdjointEigenSolver<Eigen::MatrixXd> dense(a, k);
    if (dense.info() != Eigen::Success) throw StructureError(failure);
    const Eigen::Index taken = std::min<Eigen::Index>(count, n);
    // Eigen sorts ascending: values and columns are reversed together to stay paired. Fewer than
    // count come back when n is smaller.
    return {dense.eigenvalues().reverse().head(taken), dense.eigenvectors().rowwise().reverse().leftCols(taken)};
  }
  SymmetricProduct aOp(aUpper);
  StiffnessOperator kOp(kUpper, factorisedK);
  Spectra::SymGEigsSolver<SymmetricProduct, StiffnessOperator, Spectra::GEigsMode::RegularInverse> eigs(aOp, kOp,
                                                                                                        count, ncv);
  try {
    eigs.init();
    eigs.compute(Spectra::SortRule::LargestAlge, 1000, tolerance, Spectra::SortRule::LargestAlge);
  } catch (const std::runtime_error&) {
    // Spectra's own decompositions failing on the numbers of a frame so
    // ill-conditioned that its Lanczos vectors are no longer finite.
    throw StructureError(failure);
  }
  // Running out of the 1000 restarts does not throw; it shows only in the status.
  if (eigs.info() != Spectra::CompInfo::Successful) throw StructureError(failure);
  return {eigs.eigenvalues(), eigs.eigenvectors()};
}

}  // namespace portico::calc
