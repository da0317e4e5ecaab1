// CHOLMOD's supernodal Cholesky L L^T, with the ordering it picks (AMD, or
// METIS's nested dissection where that fills less). Built only where the
// build has CHOLMOD.

#ifdef PORTICO_CHOLMOD

#include <cholmod.h>

#include <dlfcn.h>

#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "calc/sparse_solver.hpp"

namespace portico::calc {

namespace {

// The library, loaded when the first solver is made, on one thread: the BLAS
// that the supernodes' dense blocks go to and the OpenMP runtime of CHOLMOD's
// own loops each start their threads as they load (a threaded OpenBLAS starts
// one a processor, and they spin while the one that works waits on memory),
// with the count that the environment gives them then. So the count is set to
// 1 in the environment, whatever it was, for as long as the library and what
// it needs load, and given back afterwards; then, for a library that reads it
// later, set once more by its own call where it has one.
struct Cholmod {
  decltype(&cholmod_start) start;
  decltype(&cholmod_finish) finish;
  decltype(&cholmod_analyze) analyze;
  decltype(&cholmod_factorize) factorize;
  decltype(&cholmod_solve2) solve;
  decltype(&cholmod_free_factor) freeFactor;
  decltype(&cholmod_copy_factor) copyFactor;
  decltype(&cholmod_free_dense) freeDense;
};

constexpr const char* kThreadCounts[] = {"OPENBLAS_NUM_THREADS", "GOTO_NUM_THREADS", "OMP_NUM_THREADS",
                                         "BLIS_NUM_THREADS", "MKL_NUM_THREADS"};

std::optional<Cholmod> load() {
  std::optional<std::string> saved[std::size(kThreadCounts)];
  for (std::size_t k = 0; k < std::size(kThreadCounts); ++k) {
    if (const char* value = std::getenv(kThreadCounts[k])) saved[k] = value;
    setenv(kThreadCounts[k], "1", 1);
  }
  void* library = dlopen(PORTICO_CHOLMOD_SONAME, RTLD_NOW | RTLD_LOCAL);
  for (std::size_t k = 0; k < std::size(kThreadCounts); ++k) {
    if (saved[k]) {
      setenv(kThreadCounts[k], saved[k]->c_str(), 1);
    } else {
      unsetenv(kThreadCounts[k]);
    }
  }
  if (!library) return std::nullopt;
  using SetThreads = void (*)(int);
  for (const char* name : {"openblas_set_num_threads", "goto_set_num_threads"}) {
    if (void* symbol = dlsym(library, name)) {
      reinterpret_cast<SetThreads>(symbol)(1);
      break;
    }
  }
  // No parallel region is active beyond level 0: each runs on its one thread.
  if (void* symbol = dlsym(library, "omp_set_max_active_levels")) reinterpret_cast<SetThreads>(symbol)(0);
  const auto find = [&](auto& function, const char* name) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
    return function != nullptr;
  };
  Cholmod c{};
  if (find(c.start, "cholmod_start") && find(c.finish, "cholmod_finish") && find(c.analyze, "cholmod_analyze") &&
      find(c.factorize, "cholmod_factorize") && find(c.solve, "cholmod_solve2") &&
      find(c.freeFactor, "cholmod_free_factor") && find(c.freeDense, "cholmod_free_dense") &&
      find(c.copyFactor, "cholmod_copy_factor")) {
    return c;
  }
  return std::nullopt;  // the library stays loaded, unused
}

// Loaded once; nothing where it is not there.
const Cholmod* library() {
  static const std::optional<Cholmod> loaded = load();
  return loaded ? &*loaded : nullptr;
}

class CholmodSolver final : public SparseSolver {
 public:
  explicit CholmodSolver(const Cholmod& library) : cholmod_(library) {
    cholmod_.start(&common_);
    common_.print = 0;
    common_.error_handler = nullptr;
    common_.supernodal = CHOLMOD_SUPERNODAL;
    // AMD alone: on the largest frame METIS's orderings save a fifth of the
    // flops but cost more time to find than they save.
    common_.nmethods = 1;
    common_.method[0].ordering = CHOLMOD_AMD;
  }
  ~CholmodSolver() override {
    for (cholmod_dense** dense : {&x_, &y_, &e_}) {
      if (*dense) cholmod_.freeDense(dense, &common_);
    }
    if (factor_) cholmod_.freeFactor(&factor_, &common_);
    cholmod_.finish(&common_);
  }
  CholmodSolver(const CholmodSolver&) = delete;
  CholmodSolver& operator=(const CholmodSolver&) = delete;

  bool factorise(const SparseMatrix& upper) override {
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
    if (!factor_ || !pattern_.matches(upper)) {
      if (factor_) cholmod_.freeFactor(&factor_, &common_);
      pattern_ = Pattern();
      factor_ = cholmod_.analyze(&a, &common_);
      if (!factor_) {
        failed_ = 0;
        return false;
      }
      pattern_ = Pattern(upper);
    }
    cholmod_.factorize(&a, factor_, &common_);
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

  std::unique_ptr<SparseSolver> copy() const override {
    auto out = std::make_unique<CholmodSolver>(cholmod_);
    if (factor_) {
      out->factor_ = cholmod_.copyFactor(factor_, &out->common_);
      if (!out->factor_) throw std::bad_alloc();
      out->pattern_ = pattern_;
    }
    out->n_ = n_;
    out->failed_ = failed_;
    return out;
  }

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
    // The solution and the workspace of one solution serve the next: a
    // Lanczos run asks for dozens, each as long as the frame's unknowns.
    if (!cholmod_.solve(CHOLMOD_A, factor_, &b, nullptr, &x_, nullptr, &y_, &e_, &common_)) throw std::bad_alloc();
    return Eigen::Map<const Eigen::VectorXd>(static_cast<const double*>(x_->x), f.size());
  }

  const char* name() const override { return "CHOLMOD supernodal Cholesky"; }

 private:
  const Cholmod& cholmod_;
  cholmod_common common_{};
  cholmod_factor* factor_ = nullptr;
  Pattern pattern_;  // of the matrix that factor_ was analysed for
  cholmod_dense* x_ = nullptr;
  cholmod_dense* y_ = nullptr;
  cholmod_dense* e_ = nullptr;
  int n_ = 0;
  int failed_ = -1;
};

}  // namespace

// CHOLMOD's where the library loads, Eigen's where it does not.
std::unique_ptr<SparseSolver> makeSparseSolver() {
  if (const Cholmod* cholmod = library()) return std::make_unique<CholmodSolver>(*cholmod);
  return makeEigenSolver();
}

}  // namespace portico::calc

#endif
