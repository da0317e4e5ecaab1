// Eigen's simplicial L D L^T with the approximate minimum degree ordering.

#include <algorithm>

#include <Eigen/SparseCholesky>
#include <Eigen/OrderingMethods>

#include "calc/sparse_solver.hpp"

namespace portico::calc {

namespace {

class EigenSolver final : public SparseSolver {
 public:
  bool factorise(const SparseMatrix& upper) override {
    if (!pattern_.matches(upper)) {
      ldlt_.analyzePattern(upper);
      pattern_ = Pattern(upper);
    }
    ldlt_.factorize(upper);
    // Eigen fails only on an exact zero pivot: a negative one is found here.
    const std::vector<double> d = pivots();
    const auto bad = std::find_if(d.begin(), d.end(), [](double pivot) { return !(pivot > 0); });
    failed_ = bad != d.end() ? static_cast<int>(bad - d.begin()) : -1;
    if (ldlt_.info() == Eigen::Success) return failed_ < 0;
    if (failed_ < 0) failed_ = 0;
    return false;
  }

  int failedUnknown() const override { return failed_; }

  std::vector<double> pivots() const override {
    const Eigen::VectorXd& d = ldlt_.vectorD();
    const auto& permuted = ldlt_.permutationP().indices();
    std::vector<double> out(static_cast<std::size_t>(d.size()));
    for (Eigen::Index k = 0; k < d.size(); ++k) out[static_cast<std::size_t>(k)] = d[permuted[k]];
    return out;
  }

  std::unique_ptr<SparseSolver> copy() const override {
    // Eigen's factorisations do not copy: a copy starts afresh.
    return std::make_unique<EigenSolver>();
  }

  Eigen::VectorXd solve(const Eigen::VectorXd& f) override { return ldlt_.solve(f); }

  const char* name() const override { return "Eigen SimplicialLDLT (AMD)"; }

 private:
  Eigen::SimplicialLDLT<SparseMatrix, Eigen::Upper, Eigen::AMDOrdering<int>> ldlt_;
  Pattern pattern_;
  int failed_ = -1;
};

}  // namespace

std::unique_ptr<SparseSolver> makeEigenSolver() { return std::make_unique<EigenSolver>(); }

#ifndef PORTICO_CHOLMOD
std::unique_ptr<SparseSolver> makeSparseSolver() { return makeEigenSolver(); }
#endif

}  // namespace portico::calc
