#pragma once
// The three steps of the direct stiffness method over a frame's model, each on
// its own so that each can be timed: assembly of K and f over the unknowns,
// the factorisation and solution of K u = f, and the recovery of the end
// actions, the reactions and the residual from u, bar by bar.

#include <Eigen/SparseCore>
#include <functional>

#include "calc/analysis.hpp"
#include "calc/frame_model.hpp"
#include "calc/sparse_solver.hpp"

namespace portico::calc {

struct LinearSystem {
  SparseMatrix stiffness;  // the upper triangle of K
  Eigen::VectorXd loads;   // f: the nodal loads and the equivalent loads of the bars
};

LinearSystem assemble(const Model& model);

// Factorises K; throws StructureError for a structure that nothing holds in
// some direction (naming the node and the direction), judged on the frame's
// geometry and supports alone; and for a stable one whose stiffnesses differ
// so much that K cannot be factorised in double precision.
void factorise(const Model& model, const LinearSystem& system, SparseSolver& solver);

// The solution of K u = f on the factorisation, refined with its residual,
// and how far it can be trusted.
struct Solution {
  Eigen::VectorXd u;
  Eigen::VectorXd low;       // what u lacks, below its last digits
  int refinements = 0;       // the steps of refinement taken
  double backwardError = 0;  // the largest |K u - f|_i / (|K| |u| + |f|)_i
  double relativeError = 0;  // an estimate of ||u's error|| / ||u||, u scaled by K's diagonal, infinity-norm
};
Solution solve(const Model& model, const LinearSystem& system, SparseSolver& solver);

// An estimate of the 1-norm condition number of K scaled by its diagonal, D K
// D (D the inverse square roots of K's diagonal), on K's factorisation.
double conditionEstimate(const LinearSystem& system, SparseSolver& solver);

// The 1-norm of a matrix B estimated from a few products with B and B^T, in
// the manner of Hager and Higham: never more than ||B||_1, and equal to it
// when the search finds B's largest column.
using LinearOperator = std::function<Eigen::VectorXd(const Eigen::VectorXd&)>;
double oneNormEstimate(Eigen::Index n, const LinearOperator& apply, const LinearOperator& applyTransposed);

// The end actions, the reactions and the residual of u. Throws StructureError
// when u is not finite.
Analysis recover(const Model& model, const LinearSystem& system, const Eigen::VectorXd& u);
// The same from u held as u + low (a Solution's).
Analysis recover(const Model& model, const LinearSystem& system, const Eigen::VectorXd& u, const Eigen::VectorXd& low);

// The three steps with the given factorisation.
Analysis analyse(const datos::Datos& datos, SparseSolver& solver);
// The same over the frame's model and its K and f, where the caller keeps
// them for the analyses that follow.
Analysis analyse(const Model& model, const LinearSystem& system, SparseSolver& solver);

// What the first-order analysis of a file leaves to the analyses after it,
// for their models of one element a bar: the file's model, its K and f, and
// K's factorisation.
struct FirstOrderSystem {
  const Model& model;
  const LinearSystem& system;
  SparseSolver& factorised;
};

}  // namespace portico::calc
