/*
 * Builds the 6 x 6 matrices and load vectors of one bar in its own axes, ordered as displacement
 * along, displacement across and turn at end i, then the same at end j. The rotation carries them
 * to the frame's axes, and the scatter step places a matrix already turned among the model's
 * unknowns. Refinement cuts each bar into equal elements that are bars themselves, so the same
 * functions serve a refined model unchanged.
 */
#include "calc/element.hpp"

#include <algorithm>
#include <cmath>

namespace portico::calc {

namespace element {

namespace {

// The stiffness of a bar from its axial term a and its bending terms: b
// (lateral), c (lateral and turn), e (turn) and f (the turn carried over).
ElementMatrix barMatrix(double a, double b, double c, double e, double f) {
  // The rows of forces at end j are those at end i with the sign changed, so the bar is in
  // equilibrium and a rigid translation gives no force.
  ElementMatrix k;
  k << a, 0, 0, -a, 0, 0,
       0, b, c, 0, -b, c,
       0, c, e, 0, -c, f,
       -a, 0, 0, a, 0, 0,
       0, -b, -c, 0, b, -c,
       0, c, f, 0, -c, e;
  return k;
}

}  // namespace

ElementMatrix stiffness(const ModelBar& bar) {
  const double L = bar.length;
  return barMatrix(bar.EA / L, 12 * bar.EI / (L * L * L), 6 * bar.EI / (L * L), 4 * bar.EI / L, 2 * bar.EI / L);
}

ElementMatrix geometricStiffness(const ModelBar& bar, double N) {
  const double L = bar.length;
  // N is positive in tension, which stiffens the bar sideways. The terms come out as a = 1.2 N/L,
  // b = N/10, c = 2NL/15 and d = -NL/30; the axial rows stay zero.
  const double p = N / (30 * L);
  const double a = 36 * p;
  const double b = 3 * L * p;
  const double c = 4 * L * L * p;
  const double d = -L * L * p;
  ElementMatrix k;
  k << 0, 0, 0, 0, 0, 0,
       0, a, b, 0, -a, b,
       0, b, c, 0, -b, d,
       0, 0, 0, 0, 0, 0,
       0, -a, -b, 0, a, -b,
       0, b, d, 0, -b, c;
  return k;
}

ElementMatrix beamColumnStiffness(const ModelBar& bar, double N) {
  const double L = bar.length;
  // lambda = P L^2 / EI, P = -N the compression; u = sqrt(|lambda|).
  const double lambda = -N * L * L / bar.EI;
  const double u = std::sqrt(std::fabs(lambda));
  // The factors of EI/L^3, EI/L^2 and EI/L of the bending terms: 12, 6, 4
  // and 2 with no axial force.
  double vv = 0, vr = 0, rr = 0, carry = 0;
  // The closed forms below tend to 0/0 as u goes to zero: d is about u^4/12, left over from terms
  // of the size of u^2, so the digits cancel.
  if (u < 0.3) {
    // Their series in lambda, good to 1e-12 here.
    const double l = lambda, l2 = l * l, l3 = l2 * l;
    // To first order these agree with stiffness plus geometricStiffness: lambda = 0.06 gives rr =
    // 3.992, carry = 2.002, vr = 5.994 and vv = 11.928, which is 12 - 1.2 lambda.
    rr = 4 - 2 * l / 15 - 11 * l2 / 6300 - l3 / 27000;
    carry = 2 + l / 30 + 13 * l2 / 12600 + 11 * l3 / 378000;
    vr = rr + carry;
    // Moment equilibrium of the swayed bar: the end shears balance the two end moments less the
    // turning effect of the compression. The same relation closes all three branches.
    vv = 2 * vr - l;
  } else if (lambda > 0) {
    const double sn = std::sin(u), cs = std::cos(u);
    const double d = 2 * (1 - cs) - u * sn;
    // The turning stiffness falls with compression, reaches zero where tan u = u (u about 4.49)
    // and is negative just beyond, so a bar's matrix need not be positive definite.
    rr = u * (sn - u * cs) / d;
    carry = u * (u - sn) / d;
    vr = rr + carry;
    vv = 2 * vr - lambda;
  } else {
    const double sh = std::sinh(u), ch = std::cosh(u);
    const double d = 2 * (1 - ch) + u * sh;
    rr = u * (u * ch - sh) / d;
    carry = u * (sh - u) / d;
    vr = rr + carry;
    // In tension lambda is negative, so subtracting it raises the lateral stiffness.
    vv = 2 * vr - lambda;
  }
  const double EI = bar.EI;
  return barMatrix(bar.EA / L, vv * EI / (L * L * L), vr * EI / (L * L), rr * EI / L, carry * EI / L);
}

// T takes displacements from the frame's axes to the bar's. It is orthogonal, so its transpose is
// its inverse and a bar matrix k becomes T^T k T in the frame's axes. The turn is the same in
// both.
ElementMatrix rotation(const ModelBar& bar) {
  const double c = bar.c, s = bar.s;
  ElementMatrix T;
  T << c, s, 0, 0, 0, 0,
       -s, c, 0, 0, 0, 0,
       0, 0, 1, 0, 0, 0,
       0, 0, 0, c, s, 0,
       0, 0, 0, -s, c, 0,
       0, 0, 0, 0, 0, 1;
  return T;
}

ElementVector fixedEndActions(const ModelBar& bar) {
  ElementVector f = ElementVector::Zero();
  if (!bar.loaded) return f;
  const double L = bar.length;
  const double s1 = bar.loadStart / L;
  const double s2 = bar.loadEnd / L;
  // The work-equivalent nodal loads: the load integrated against the shape
  // functions of the bar (linear along x', cubic across), through their
  // antiderivatives in s = x / L.
  const auto over = [&](auto antiderivative) { return antiderivative(s2) - antiderivative(s1); };
  const double axial1 = L * over([](double s) { return s - s * s / 2; });
  const double axial2 = L * over([](double s) { return s * s / 2; });
  const double shear1 = L * over([](double s) { return s - s * s * s + s * s * s * s / 2; });
  // A load over the whole bar gives the familiar qL/2 and qL^2/12: with L = 6 and qy = -10 the
  // ends take shears of 30 each and moments of 30 and -30.
  const double moment1 = L * L * over([](double s) { return s * s / 2 - 2 * s * s * s / 3 + s * s * s * s / 4; });
  const double shear2 = L * over([](double s) { return s * s * s - s * s * s * s / 2; });
  const double moment2 = L * L * over([](double s) { return -s * s * s / 3 + s * s * s * s / 4; });
  // Held fixed, the ends take the opposite of the equivalent loads.
  f << -bar.qx * axial1, -bar.qy * shear1, -bar.qy * moment1,
       -bar.qx * axial2, -bar.qy * shear2, -bar.qy * moment2;
  return f;
}

ElementMatrix mass(const ModelBar& bar, double perMetre) {
  ElementMatrix m = ElementMatrix::Zero();
  // A bar without mass or without a loaded stretch adds nothing; the stretch alone decides, not
  // the loaded flag.
  if (perMetre == 0 || !(bar.loadEnd > bar.loadStart)) return m;
  const double L = bar.length;
  // The shape functions' products are of degree 6: four Gauss points over the
  // loaded stretch integrate them exactly.
  constexpr std::array<double, 4> points = {-0.8611363115940526, -0.3399810435848563, 0.3399810435848563,
                                            0.8611363115940526};
  constexpr std::array<double, 4> weights = {0.3478548451374538, 0.6521451548625461, 0.6521451548625461,
                                             0.3478548451374538};
  const double middle = (bar.loadStart + bar.loadEnd) / 2;
  const double half = (bar.loadEnd - bar.loadStart) / 2;
  for (std::size_t g = 0; g < points.size(); ++g) {
    // The points lie in the loaded stretch, but s is measured along the whole bar, as the shape
    // functions need. For a stretch from 2 to 6 m the middle is 4, the half 2, and the first point
    // lies at about 2.28 m.
    const double s = (middle + half * points[g]) / L;
    ElementVector axial, transverse;
    axial << 1 - s, 0, 0, s, 0, 0;
    transverse << 0, 1 - 3 * s * s + 2 * s * s * s, L * s * (1 - s) * (1 - s), 0, s * s * (3 - 2 * s),
        L * s * s * (s - 1);
    // The weights add up to 2, so the factor half makes them add up to the stretch's length.
    m += perMetre * weights[g] * half * (axial * axial.transpose() + transverse * transverse.transpose());
  }
  return m;
}

}  // namespace element

std::array<int, 6> barUnknowns(const Model& model, const ModelBar& bar) {
  std::array<int, 6> unknown{};
  for (int p = 0; p < 6; ++p) {
    unknown[static_cast<std::size_t>(p)] = model.unknown[static_cast<std::size_t>(barDof(bar, p))];
  }
  return unknown;
}

// The matrix must be symmetric and in the frame's axes, since only half of it is kept. Bars
// sharing a node emit entries for the same place, which the assembly has to sum.
void scatterUpper(const Model& model, const ModelBar& bar, const ElementMatrix& global,
                  std::vector<Eigen::Triplet<double, int>>& entries) {
  const std::array<int, 6> unknown = barUnknowns(model, bar);
  for (int p = 0; p < 6; ++p) {
    const int row = unknown[static_cast<std::size_t>(p)];
    if (row < 0) continue;
    for (int q = 0; q < 6; ++q) {
      const int column = unknown[static_cast<std::size_t>(q)];
      // A restrained unknown is negative and row is not, so this one test drops it too. Unknowns
      // -1, -1, -1, 4, 5, 6 leave six entries.
      if (column < row) continue;  // the upper triangle only, restrained ones left out
      entries.emplace_back(row, column, global(p, q));
    }
  }
}

RefinedModel refine(const Model& model, int elementsPerBar) {
  RefinedModel out;
  out.elementsPerBar = std::max(1, elementsPerBar);
  out.fileNodes = model.nodeCount();
  out.fileUnknowns = model.unknowns;
  // Starting from a copy keeps the file's nodes and unknowns at their own numbers; the inner ones
  // are appended after them, so the file's results are the leading part of the refined ones.
  out.model = model;
  if (out.elementsPerBar == 1) return out;

  const int m = out.elementsPerBar;
  Model& refined = out.model;
  const std::size_t inner = model.bars.size() * static_cast<std::size_t>(m - 1);
  refined.x.reserve(out.fileNodes + inner);
  refined.y.reserve(out.fileNodes + inner);
  refined.unknown.reserve((out.fileNodes + inner) * kDofsPerNode);
  // Inner nodes carry no nodal load: the load along the bar reaches them through the pieces.
  refined.nodalLoad.resize((out.fileNodes + inner) * kDofsPerNode, 0.0);
  refined.bars.clear();
  refined.bars.reserve(model.bars.size() * static_cast<std::size_t>(m));
  for (const ModelBar& bar : model.bars) {
    const double length = bar.length / m;
    const double dx = model.x[static_cast<std::size_t>(bar.j)] - model.x[static_cast<std::size_t>(bar.i)];
    const double dy = model.y[static_cast<std::size_t>(bar.j)] - model.y[static_cast<std::size_t>(bar.i)];
    int previous = bar.i;
    for (int e = 0; e < m; ++e) {
      int next = bar.j;
      if (e + 1 < m) {
        next = static_cast<int>(refined.x.size());
        const double t = static_cast<double>(e + 1) / m;
        refined.x.push_back(model.x[static_cast<std::size_t>(bar.i)] + t * dx);
        refined.y.push_back(model.y[static_cast<std::size_t>(bar.i)] + t * dy);
        // An inner node is free in every direction. The numbers go in right after its coordinates,
        // which keeps this list in step with the node indices.
        for (int d = 0; d < kDofsPerNode; ++d) refined.unknown.push_back(refined.unknowns++);
      }
      ModelBar piece = bar;
      piece.i = previous;
      piece.j = next;
      piece.length = length;
      // The part of the bar's load on this element, from the element's start.
      const double start = e * length;
      const double from = std::max(bar.loadStart, start);
      const double to = std::min(bar.loadEnd, start + length);
      // A 6 m bar in three elements, loaded from 1 to 5 m, gives local stretches of 1 to 2, 0 to 2
      // and 0 to 1 m. An element the load misses, or only touches at its end, counts as unloaded.
      piece.loaded = bar.loaded && to > from;
      piece.loadStart = piece.loaded ? from - start : 0;
      piece.loadEnd = piece.loaded ? to - start : 0;
      if (!piece.loaded) piece.qx = piece.qy = 0;
      refined.bars.push_back(piece);
      previous = next;
    }
  }
  return out;
}

}  // namespace portico::calc
