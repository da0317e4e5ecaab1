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
#include "calc/stiffness_method.hpp"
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
  // At every node of the model the modes are of, to the same scale: for the
  // first kDrawnModes modes, which the diagrams draw.
  std::vector<NodeDisplacement> modelShape;
};

inline constexpr std::size_t kDrawnModes = 3;

struct ModalAnalysis {
  double mass = 0;  // the total mass, t·s²/m
  int requested = 0;
  int elementsPerBar = 1;  // of the model the modes are of
  // The largest estimated relative error of the periods, from the bending
  // and from the axial deformation of the elements, for that model.
  double bendingError = 0, axialError = 0;
  double estimatedError() const { return bendingError + axialError; }
  // For each bar of the file, the elementsPerBar + 1 nodes of the model (from
  // 0) from its node i to its node j.
  std::vector<std::vector<int>> barNodes;
  // As many as asked for, or fewer when fewer degrees of freedom carry mass;
  // none for a frame without mass.
  std::vector<NaturalMode> modes;
};

// The first `count` modes of a model whose first `fileNodes` nodes are the
// file's, with K factorised by `solver` (factorise() done).
ModalAnalysis naturalModes(const Model& model, const SparseMatrix& stiffness, SparseSolver& solver,
                           const std::vector<double>& nodalMass, std::size_t fileNodes, int count);

// The periods' relative error that the bars' cutting into elements aims at.
inline constexpr double kModalTolerance = 2e-5;

// The same for the frame of a file: first with every bar one element, then,
// where the estimated error of the periods found is above kModalTolerance,
// with every bar cut into as many elements as that error calls for (at most
// 64, and no more than keep the model within about a million unknowns). With
// elementsPerBar given, that many and no more. The first-order analysis's
// model, K and factorisation, where the caller has them, serve the model of
// one element a bar. Throws StructureError.
ModalAnalysis naturalModes(const datos::Datos& datos, int count, int elementsPerBar = 0,
                           const FirstOrderSystem* firstOrder = nullptr);

}  // namespace portico::calc
