// CHOLMOD's supernodal Cholesky L L^T, with the ordering it picks (AMD, or
// METIS's nested dissection where that fills less). Built only where the
// build has CHOLMOD.

#ifdef PORTICO_CHOLMOD

#include <cholmod.h>

#include <dlfcn.h>

#include <new>

#include "calc/sparse_solver.hpp"

namespace portico::calc {

namespace {

// One thread, for the BLAS that the supernodes' dense blocks go to and for
// CHOLMOD's own OpenMP loops: on the largest frame CHOLMOD's four OpenMP
// threads take three times the processor time of one for the same time on the
// clock (they wait spinning), which a machine that others share pays for.
// Whichever BLAS and OpenMP runtime the system has, those that take a thread
// count get one.
void runOnOneThread() {
  using SetThreads = void (*)(int);
  for (const char* name : {"openblas_set_num_threads", "goto_set_num_threads"}) {
    if (void* symbol = dlsym(RTLD_DEFAULT, name)) {
      reinterpret_cast<SetThreads>(symbol)(1);
      break;
    }
  }
  // No parallel region is active beyond level 0: each runs on its one thread,
  // whatever thread count the region asks for.
  if (void* symbol = dlsym(RTLD_DEFAULT, "omp_set_max_active_levels")) reinterpret_cast<SetThreads>(symbol)(0);
}

class CholmodSolver final : public SparseSolver {
 public:
  CholmodSolver() {
    cholmod_start(&common_);
    common_.print = 0;
    common_.error_handler = nullptr;
    common_.supernodal = CHOLMOD_SUPERNODAL;
    // AMD alone: on the largest frame METIS's orderings save a fifth of the
    // flops but cost more time to find than they save.
    common_.nmethods = 1;
    common_.method[0].ordering = CHOLMOD_AMD;
    runOnOneThread();
  }
  ~CholmodSolver() override {
    if (factor_) cholmod_free_factor(&factor_, &common_);
    cholmod_finish(&common_);
  }
  CholmodSolver(const CholmodSolver&) = delete;
  CholmodSolver& operator=(const CholmodSolver&) = delete;

  bool factorise(const SparseMatrix& upper) override {
    if (factor_) cholmod_free_factor(&factor_, &common_);
    n_ = static_cast<int>(upper.rows());
    failed_ = -1;
    // CHOLMOD reads Eigen's compressed columns in place.
    cholmod_sparse a{};
    a.nrow = a.ncol = static_cast<std::size_t>(n_);
    a.nzmax = static_cast<std::size_t>(upper.nonZeros());
    a.p = const_cast<int*>(upper.outerIndexPtr());
    a.i = const_cast<int*>(upper.innerIndexPtr());
    a.x = const_cast<double*>(upper.valuePtr());
    a.stype = 1;
    a.itype = CHOLMOD_INT;
    a.xtype = CHOLMOD_REAL;
    a.dtype = CHOLMOD_DOUBLE;
    a.sorted = 1;
    a.packed = 1;
    factor_ = cholmod_analyze(&a, &common_);
    if (!factor_) {
      failed_ = 0;
      return false;
    }
    cholmod_factorize(&a, factor_, &common_);
    if (common_.status == CHOLMOD_NOT_POSDEF || factor_->minor < factor_->n) {
      const std::size_t minor = factor_->minor < factor_->n ? factor_->minor : 0;
      failed_ = static_cast<const int*>(factor_->Perm)[minor];
      return false;
    }
    if (common_.status != CHOLMOD_OK) {
      failed_ = 0;
      return false;
    }
    return true;
  }

  int failedUnknown() const override { return failed_; }

  // The pivots of L D L^T are the squares of L L^T's diagonal; in a supernode
  // the columns are dense, one after another, each as long as its rows.
  std::vector<double> pivots() const override {
    std::vector<double> out(static_cast<std::size_t>(n_), 0.0);
    if (!factor_ || !factor_->is_super) return out;
    const int* super = static_cast<const int*>(factor_->super);
    const int* pi = static_cast<const int*>(factor_->pi);
    const int* px = static_cast<const int*>(factor_->px);
    const int* perm = static_cast<const int*>(factor_->Perm);
    const double* x = static_cast<const double*>(factor_->x);
    for (std::size_t s = 0; s < factor_->nsuper; ++s) {
      const int rows = pi[s + 1] - pi[s];
      for (int k = super[s]; k < super[s + 1]; ++k) {
        const int local = k - super[s];
        const double l = x[px[s] + local * rows + local];
        out[static_cast<std::size_t>(perm[k])] = l * l;
      }
    }
    return out;
  }

  Eigen::VectorXd solve(const Eigen::VectorXd& f) override {
    cholmod_dense b{};
    b.nrow = static_cast<std::size_t>(f.size());
    b.ncol = 1;
    b.nzmax = b.nrow;
    b.d = b.nrow;
    b.x = const_cast<double*>(f.data());
    b.xtype = CHOLMOD_REAL;
    b.dtype = CHOLMOD_DOUBLE;
    cholmod_dense* u = cholmod_solve(CHOLMOD_A, factor_, &b, &common_);
    if (!u) throw std::bad_alloc();
    Eigen::VectorXd out = Eigen::Map<const Eigen::VectorXd>(static_cast<const double*>(u->x), f.size());
    cholmod_free_dense(&u, &common_);
    return out;
  }

  const char* name() const override { return "CHOLMOD supernodal Cholesky"; }

 private:
  cholmod_common common_{};
  cholmod_factor* factor_ = nullptr;
  int n_ = 0;
  int failed_ = -1;
};

}  // namespace

std::unique_ptr<SparseSolver> makeSparseSolver() { return std::make_unique<CholmodSolver>(); }

}  // namespace portico::calc

#endif
