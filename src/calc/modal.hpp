#pragma once
// The natural modes of a frame: K φ = ω² M φ, with K the stiffness of the
// unknowns and M the masses that the loads give (calc/mass.hpp). For each
// mode, the period T = 2π/ω, the frequency, and its effective masses in x and
// in y as fractions of the frame's total mass; its shape at the file's nodes,
// scaled so that its largest |ux| or |uy| is 1 and positive.

#include <vector>

#include "calc/analysis.hpp"
#include "calc/frame_model.hpp"
#include "calc/sparse_solver.hpp"
#include "datos/datos_reader.hpp"

namespace portico::calc {

inline constexpr int kMaxModes = 50;

struct NaturalMode {
  int mode = 0;            // from 1, the longest period first
  double period = 0;       // s
  double frequency = 0;    // Hz
  double massX = 0;        // the effective mass in x, a fraction of the total mass
  double massY = 0;
  std::vector<NodeDisplacement> shape;  // at the file's nodes
};

struct ModalAnalysis {
  double mass = 0;  // the total mass, t·s²/m
  int requested = 0;
  // As many as asked for, or fewer when fewer degrees of freedom carry mass;
  // none for a frame without mass.
  std::vector<NaturalMode> modes;
};

// The first `count` modes of a model whose first `fileNodes` nodes are the
// file's, with K factorised by `solver` (factorise() done).
ModalAnalysis naturalModes(const Model& model, const SparseMatrix& stiffness, SparseSolver& solver,
                           const std::vector<double>& nodalMass, std::size_t fileNodes, int count);

// The same for the frame of a file. Throws StructureError.
ModalAnalysis naturalModes(const datos::Datos& datos, int count);

}  // namespace portico::calc
