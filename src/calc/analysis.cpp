#include "calc/analysis.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "calc/element.hpp"
#include "calc/stiffness_method.hpp"

namespace portico::calc {

namespace {

// A pivot this small against the diagonal means that the elimination has
// cancelled the unknown's stiffness to rounding: nothing holds it. (On the
// frames that portico writes, the largest ones too, no pivot is below 2e-3 of
// its diagonal.)
constexpr double kSmallPivot = 1e-11;

// The unit roundoff of double, and the steps of refinement at most.
constexpr double kEpsilon = std::numeric_limits<double>::epsilon() / 2;
constexpr int kRefinements = 10;
// A residual this small against its terms is at rounding level: a step of
// refinement cannot halve it.
constexpr double kRoundingLevel = 4 * kEpsilon;

// Results whose estimated relative error passes this carry a warning; a
// residual ||K u - f|| / ||f|| past it after refinement is no solution.
constexpr double kTrusted = 1e-6;

// "el desplazamiento en x del nudo 5", "el giro del nudo 7".
std::string dofName(const Model& model, int unknown) {
  const auto at = std::find(model.unknown.begin(), model.unknown.end(), unknown);
  const std::size_t dof = static_cast<std::size_t>(at - model.unknown.begin());
  const std::size_t direction = dof % kDofsPerNode;
  const std::string what = direction == 2 ? "el giro" : std::string("el desplazamiento en ") + kDofNames[direction];
  return what + " del nudo " + std::to_string(dof / kDofsPerNode + 1);
}

// 1.4e-03
std::string shortNumber(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1e", v);
  return text;
}

}  // namespace

LinearSystem assemble(const Model& model) {
  LinearSystem system;
  const int n = model.unknowns;
  system.loads = Eigen::VectorXd::Zero(n);
  for (std::size_t dof = 0; dof < model.unknown.size(); ++dof) {
    if (model.unknown[dof] >= 0) system.loads[model.unknown[dof]] += model.nodalLoad[dof];
  }
  std::vector<Eigen::Triplet<double, int>> entries;
  entries.reserve(model.bars.size() * 21);
  for (const ModelBar& bar : model.bars) {
    scatterUpper(model, bar, toGlobalAxes(bar, element::stiffness(bar)), entries);
    if (bar.loaded) {
      const ElementVector equivalent = element::rotation(bar).transpose() * element::fixedEndActions(bar);
      const std::array<int, 6> unknown = barUnknowns(model, bar);
      for (int p = 0; p < 6; ++p) {
        if (unknown[static_cast<std::size_t>(p)] >= 0) system.loads[unknown[static_cast<std::size_t>(p)]] -= equivalent[p];
      }
    }
  }
  system.stiffness.resize(n, n);
  system.stiffness.setFromTriplets(entries.begin(), entries.end());
  return system;
}

namespace {

// The first unknown whose pivot is not positive or is tiny against K's
// diagonal there, or -1.
int firstWeakPivot(const LinearSystem& system, SparseSolver& solver) {
  if (!solver.factorise(system.stiffness)) return std::max(solver.failedUnknown(), 0);
  const std::vector<double> pivots = solver.pivots();
  const Eigen::VectorXd diagonal = system.stiffness.diagonal();
  for (Eigen::Index k = 0; k < diagonal.size(); ++k) {
    if (!(pivots[static_cast<std::size_t>(k)] > kSmallPivot * diagonal[k])) return static_cast<int>(k);
  }
  return -1;
}

// The same frame with every bar as stiff along its axis as across it
// (E A / L = 12 E I / L^3): whether a frame of rigidly joined bars can move
// without straining any bar depends on where its bars and supports are, not on
// how stiff the bars are, and this one judges that without the scale of E A
// against E I.
Model withEvenStiffnesses(const Model& model) {
  Model even = model;
  for (ModelBar& bar : even.bars) {
    bar.EA = 1;
    bar.EI = bar.length * bar.length / 12;
    bar.loaded = false;
  }
  return even;
}

}  // namespace

void factorise(const Model& model, const LinearSystem& system, SparseSolver& solver) {
  if (model.unknowns == 0) return;
  if (firstWeakPivot(system, solver) < 0) return;
  // A weak pivot shows either a mechanism or bars of very different
  // stiffnesses: the frame with even ones tells which.
  const int loose = firstWeakPivot(assemble(withEvenStiffnesses(model)), solver);
  if (loose >= 0) {
    throw StructureError("mecanismo: nada rigidiza " + dofName(model, loose) +
                         " (la estructura es inestable, o casi)");
  }
  // Stable: back to K's own factorisation, which must at least be positive.
  if (!solver.factorise(system.stiffness)) {
    throw StructureError("la estructura es estable, pero sus rigideces son tan dispares que K no se puede "
                         "factorizar en doble precisión (en " + dofName(model, std::max(solver.failedUnknown(), 0)) +
                         ")");
  }
}

namespace {

// The end actions of every bar in its local axes (k u + the fixed-end
// actions), from the displacements held as the sum of two parts, high and
// low; and what the bars take from each node, summed in global axes, with the
// sizes of what was summed. A bar's forces come from how far its ends move
// apart, not from where they move: node i's translation is taken from both
// ends before anything is rounded, so that a frame that moves far as a whole
// keeps the digits of its bars' strains.
struct BarActions {
  std::vector<Vector6> ends;
  std::vector<double> onBars;  // three to a node
  std::vector<double> sizes;   // the sum of the sizes of the terms of onBars
};
BarActions barActions(const Model& model, const Eigen::VectorXd& high, const Eigen::VectorXd& low) {
  const auto part = [&](const Eigen::VectorXd& u, int dof) {
    const int k = model.unknown[static_cast<std::size_t>(dof)];
    return k < 0 || u.size() == 0 ? 0.0 : u[k];
  };
  BarActions out;
  out.ends.resize(model.bars.size());
  out.onBars.assign(model.nodeCount() * kDofsPerNode, 0.0);
  out.sizes.assign(out.onBars.size(), 0.0);
  for (std::size_t b = 0; b < model.bars.size(); ++b) {
    const ModelBar& bar = model.bars[b];
    Vector6 ug;
    for (int p = 0; p < 6; ++p) {
      const int dof = barDof(bar, p);
      if (p % 3 == 2) {
        ug[static_cast<std::size_t>(p)] = part(high, dof) + part(low, dof);
      } else {
        const int atI = barDof(bar, p % 3);  // the same direction at node i
        ug[static_cast<std::size_t>(p)] =
            (part(high, dof) - part(high, atI)) + (part(low, dof) - part(low, atI));
      }
    }
    const Vector6 ul = toLocal(bar, ug);
    const Matrix6 kl = localStiffness(bar);
    Vector6 end = fixedEndActions(bar);
    for (std::size_t r = 0; r < 6; ++r) {
      for (std::size_t c = 0; c < 6; ++c) end[r] += kl[r][c] * ul[c];
    }
    out.ends[b] = end;
    const Vector6 global = toGlobal(bar, end);
    for (int p = 0; p < 6; ++p) {
      const std::size_t dof = static_cast<std::size_t>(barDof(bar, p));
      out.onBars[dof] += global[static_cast<std::size_t>(p)];
      out.sizes[dof] += std::fabs(global[static_cast<std::size_t>(p)]);
    }
  }
  return out;
}

// f - K u over the unknowns, from the bars' end actions; and the sizes of its
// terms.
void residual(const Model& model, const BarActions& actions, Eigen::VectorXd& r, Eigen::VectorXd& terms) {
  r.resize(model.unknowns);
  terms.resize(model.unknowns);
  for (std::size_t dof = 0; dof < model.unknown.size(); ++dof) {
    const int k = model.unknown[dof];
    if (k < 0) continue;
    r[k] = model.nodalLoad[dof] - actions.onBars[dof];
    terms[k] = std::fabs(model.nodalLoad[dof]) + actions.sizes[dof];
  }
}

// high + low += step, with the rounding error of the sum kept in low.
void addTo(Eigen::VectorXd& high, Eigen::VectorXd& low, const Eigen::VectorXd& step) {
  for (Eigen::Index k = 0; k < high.size(); ++k) {
    const double sum = high[k] + step[k];
    const double back = sum - high[k];
    const double error = (high[k] - (sum - back)) + (step[k] - back);
    const double total = sum + (low[k] + error);
    low[k] = (low[k] + error) - (total - sum);
    high[k] = total;
  }
}

// The 1-norm of D K D, D the inverse square roots of K's diagonal; and the
// most entries in a column of K.
struct ColumnFigures {
  double scaledNorm = 0;
  Eigen::Index longest = 0;
};
ColumnFigures columnFigures(const SparseMatrix& upper, const Eigen::VectorXd& d) {
  Eigen::VectorXd sums = Eigen::VectorXd::Zero(upper.cols());
  Eigen::VectorXi counts = Eigen::VectorXi::Zero(upper.cols());
  for (Eigen::Index c = 0; c < upper.outerSize(); ++c) {
    for (SparseMatrix::InnerIterator it(upper, c); it; ++it) {
      const double v = std::fabs(it.value()) * d[it.row()] * d[c];
      sums[c] += v;
      ++counts[c];
      if (it.row() != c) {
        sums[it.row()] += v;
        ++counts[it.row()];
      }
    }
  }
  return {sums.size() ? sums.maxCoeff() : 0.0, counts.size() ? counts.maxCoeff() : 0};
}

// The largest |r_i| / w_i; a zero w_i leaves r_i out (it is zero too).
double largestRatio(const Eigen::VectorXd& r, const Eigen::VectorXd& w) {
  double largest = 0;
  for (Eigen::Index i = 0; i < r.size(); ++i) {
    if (w[i] > 0) largest = std::max(largest, std::fabs(r[i]) / w[i]);
  }
  return largest;
}

}  // namespace

double oneNormEstimate(Eigen::Index n, const LinearOperator& apply, const LinearOperator& applyTransposed) {
  if (n == 0) return 0;
  const auto signs = [](const Eigen::VectorXd& v) {
    return v.unaryExpr([](double x) { return x >= 0 ? 1.0 : -1.0; }).eval();
  };
  Eigen::VectorXd y = apply(Eigen::VectorXd::Constant(n, 1.0 / static_cast<double>(n)));
  double estimate = y.lpNorm<1>();
  if (n == 1) return estimate;
  Eigen::VectorXd xi = signs(y);
  Eigen::Index j = 0;
  applyTransposed(xi).cwiseAbs().maxCoeff(&j);
  // Each step costs two products, two solutions of K here; the estimate of
  // the first two steps is seldom bettered by more.
  for (int step = 0; step < 2; ++step) {
    y = apply(Eigen::VectorXd::Unit(n, j));
    const double previous = estimate;
    estimate = y.lpNorm<1>();
    const Eigen::VectorXd s = signs(y);
    if (s == xi || estimate <= previous) {
      estimate = std::max(estimate, previous);
      break;
    }
    xi = s;
    const Eigen::VectorXd z = applyTransposed(xi).cwiseAbs();
    const Eigen::Index last = j;
    z.maxCoeff(&j);
    if (z[last] == z[j]) break;
  }
  // A last try against the cancellations that can mislead the search.
  Eigen::VectorXd alternating(n);
  for (Eigen::Index i = 0; i < n; ++i) {
    alternating[i] = (i % 2 ? -1.0 : 1.0) * (1 + static_cast<double>(i) / static_cast<double>(n - 1));
  }
  return std::max(estimate, 2 * apply(alternating).lpNorm<1>() / (3 * static_cast<double>(n)));
}

Solution solve(const Model& model, const LinearSystem& system, SparseSolver& solver) {
  Solution out;
  const Eigen::Index n = system.loads.size();
  if (n == 0) return out;
  const SparseMatrix& K = system.stiffness;
  // The unknowns in their own units (m, rad) and sizes weigh alike once
  // scaled by D, the inverse square roots of K's diagonal.
  const Eigen::VectorXd d = K.diagonal().cwiseSqrt().cwiseInverse();
  const ColumnFigures columns = columnFigures(K, d);

  // Refinement: each step solves for the correction that the residual asks,
  // while the residual, against the sizes of the terms it is the sum of, is
  // above rounding and falls by half at least. The residual comes from the
  // bars' strains, and u is held in two parts, so that u gains the digits
  // that one double would lose where the frame moves far against its strains.
  Eigen::VectorXd u = solver.solve(system.loads);
  Eigen::VectorXd low = Eigen::VectorXd::Zero(n);
  Eigen::VectorXd r, terms;
  residual(model, barActions(model, u, low), r, terms);
  out.u = u;
  out.low = low;
  out.backwardError = largestRatio(r, terms);
  for (int step = 0; step < kRefinements && out.backwardError > kRoundingLevel; ++step) {
    addTo(u, low, solver.solve(r));
    Eigen::VectorXd nextR, nextTerms;
    residual(model, barActions(model, u, low), nextR, nextTerms);
    const double error = largestRatio(nextR, nextTerms);
    if (!(error <= out.backwardError / 2)) break;
    r = nextR;
    terms = nextTerms;
    out.u = u;
    out.low = low;
    out.backwardError = error;
    out.refinements = step + 1;
  }

  // The error of u is |K^-1| w at most, w the residual and what rounding
  // adds to each of its terms; its scaled infinity-norm, ||D^-1 |K^-1| w||,
  // is the 1-norm of W K^-1 D^-1.
  const Eigen::VectorXd w = r.cwiseAbs() + static_cast<double>(columns.longest + 1) * kEpsilon * terms;
  const auto inverse = [&](const Eigen::VectorXd& v) -> Eigen::VectorXd { return solver.solve(v); };
  const double errorBound = oneNormEstimate(
      n, [&](const Eigen::VectorXd& v) { return w.cwiseProduct(inverse(v.cwiseProduct(d.cwiseInverse()))).eval(); },
      [&](const Eigen::VectorXd& v) { return inverse(w.cwiseProduct(v)).cwiseProduct(d.cwiseInverse()).eval(); });
  const double size = out.u.cwiseQuotient(d).lpNorm<Eigen::Infinity>();
  out.relativeError = size > 0 ? errorBound / size : 0.0;

  return out;
}

double conditionEstimate(const LinearSystem& system, SparseSolver& solver) {
  const SparseMatrix& K = system.stiffness;
  if (K.rows() == 0) return 0;
  const Eigen::VectorXd d = K.diagonal().cwiseSqrt().cwiseInverse();
  // (D K D)^-1 = D^-1 K^-1 D^-1, symmetric.
  const auto scaledInverse = [&](const Eigen::VectorXd& v) { return solver.solve(v.cwiseQuotient(d)).cwiseQuotient(d).eval(); };
  return columnFigures(K, d).scaledNorm * oneNormEstimate(K.rows(), scaledInverse, scaledInverse);
}

Analysis recover(const Model& model, const LinearSystem& system, const Eigen::VectorXd& u) {
  return recover(model, system, u, Eigen::VectorXd());
}

Analysis recover(const Model& model, const LinearSystem& system, const Eigen::VectorXd& u, const Eigen::VectorXd& low) {
  for (Eigen::Index k = 0; k < u.size(); ++k) {
    if (!std::isfinite(u[k]) || (low.size() && !std::isfinite(low[k]))) {
      throw StructureError(
          "los desplazamientos no son números finitos: las rigideces o las cargas se salen del rango de los números");
    }
  }
  const std::size_t n = model.nodeCount();
  const auto displacement = [&](std::size_t dof) {
    const int k = model.unknown[dof];
    return k < 0 ? 0.0 : u[k];
  };

  Analysis out;
  out.nodes.resize(n);
  for (std::size_t node = 0; node < n; ++node) {
    out.nodes[node] = {static_cast<int>(node + 1), displacement(node * kDofsPerNode),
                       displacement(node * kDofsPerNode + 1), displacement(node * kDofsPerNode + 2)};
  }

  // What the nodes exert on the bars, summed at each node in global axes.
  const BarActions actions = barActions(model, u, low);
  const std::vector<double>& onBars = actions.onBars;
  out.bars.resize(model.bars.size());
  for (std::size_t b = 0; b < model.bars.size(); ++b) {
    const ModelBar& bar = model.bars[b];
    const Vector6& end = actions.ends[b];
    BarEndForces& f = out.bars[b];
    f.bar = static_cast<int>(b + 1);
    f.i = bar.i + 1;
    f.j = bar.j + 1;
    f.N1 = end[0];
    f.V1 = end[1];
    f.M1 = end[2];
    f.N2 = end[3];
    f.V2 = end[4];
    f.M2 = end[5];
  }

  // At a node, the bars push back with the opposite of onBars: the load and
  // the support balance that. Where no support holds, the remainder is the
  // residual of K u = f.
  double residual2 = 0;
  for (std::size_t dof = 0; dof < onBars.size(); ++dof) {
    if (model.unknown[dof] < 0) continue;
    const double r = onBars[dof] - model.nodalLoad[dof];
    residual2 += r * r;
    out.largestResidual = std::max(out.largestResidual, std::fabs(r));
  }
  const double loads = system.loads.norm();
  out.residual = loads > 0 ? std::sqrt(residual2) / loads : 0.0;

  out.reactions.reserve(model.supportNodes.size());
  for (const std::size_t node : model.supportNodes) {
    Reaction r;
    r.node = static_cast<int>(node + 1);
    double* fields[3] = {&r.fx, &r.fy, &r.mz};
    for (std::size_t d = 0; d < kDofsPerNode; ++d) {
      const std::size_t dof = node * kDofsPerNode + d;
      if (model.unknown[dof] < 0) *fields[d] = onBars[dof] - model.nodalLoad[dof];
    }
    out.reactions.push_back(r);
  }
  return out;
}

Analysis analyse(const datos::Datos& datos, SparseSolver& solver) {
  const Model model = buildModel(datos);
  return analyse(model, assemble(model), solver);
}

Analysis analyse(const Model& model, const LinearSystem& system, SparseSolver& solver) {
  factorise(model, system, solver);
  const Solution solution = solve(model, system, solver);
  Analysis out = recover(model, system, solution.u, solution.low);
  out.relativeError = solution.relativeError;
  // K's condition, a few solutions more, only for the line that tells why.
  if (out.residual > kTrusted || out.relativeError > kTrusted) out.condition = conditionEstimate(system, solver);
  if (out.residual > kTrusted) {
    throw StructureError("el equilibrio no cierra tras refinar la solución: ‖K·u − f‖/‖f‖ = " +
                         shortNumber(out.residual) + "; K está demasiado mal condicionada (número de condición "
                         "estimado " + shortNumber(out.condition) + ")");
  }
  if (out.relativeError > kTrusted) {
    out.warnings.push_back("los desplazamientos pueden tener un error relativo de hasta " +
                           shortNumber(out.relativeError) +
                           ", y los esfuerzos y las reacciones que se calculan con ellos otro tanto o más: K está "
                           "mal condicionada (número de condición estimado " + shortNumber(out.condition) + ")");
  }
  return out;
}

Analysis analyse(const datos::Datos& datos) { return analyse(datos, *makeSparseSolver()); }

}  // namespace portico::calc
