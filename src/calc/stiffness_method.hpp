#pragma once
// The three steps of the direct stiffness method over a frame's model, each on
// its own so that each can be timed: assembly of K and f over the unknowns,
// the factorisation and solution of K u = f, and the recovery of the end
// actions, the reactions and the residual from u, bar by bar.

#include <Eigen/SparseCore>

#include "calc/analysis.hpp"
#include "calc/frame_model.hpp"
#include "calc/sparse_solver.hpp"

namespace portico::calc {

struct LinearSystem {
  SparseMatrix stiffness;  // the upper triangle of K
  Eigen::VectorXd loads;   // f: the nodal loads and the equivalent loads of the bars
};

LinearSystem assemble(const Model& model);

// Factorises K; throws StructureError for a stiffness that is not positive
// definite, or whose pivot at some unknown is tiny against K's diagonal there:
// naming the node and the direction that nothing stiffens.
void factorise(const Model& model, const LinearSystem& system, SparseSolver& solver);

// The end actions, the reactions and the residual of u. Throws StructureError
// when u is not finite.
Analysis recover(const Model& model, const LinearSystem& system, const Eigen::VectorXd& u);

// The three steps with the given factorisation.
Analysis analyse(const datos::Datos& datos, SparseSolver& solver);

}  // namespace portico::calc
