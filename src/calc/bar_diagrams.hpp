#pragma once
// The state of one bar along its length, from its end forces, its end
// displacements and its loads: the axial force N(x), the shear V(x), the
// bending moment M(x) and the deflected shape, each a closed-form function of
// the distance x from the bar's node i, in the bar's local axes.
//
// Sign conventions, for the part of the bar from node i to a section x:
//   N(x) > 0 in tension;
//   M(x) > 0 where the fibres on the -y' side are in tension (a horizontal
//     beam drawn from left to right sags), so that M(0) = -M1 and M(L) = M2;
//   V(x) = dM/dx, so that V(0) = V1 and V(L) = -V2.
// With end 1's actions N1, V1, M1 and a uniform load (qx', qy') from a to b,
// written with Macaulay brackets <t> = max(t, 0):
//   N(x) = -N1 - qx' (<x-a> - <x-b>)
//   V(x) =  V1 + qy' (<x-a> - <x-b>)
//   M(x) = -M1 + V1 x + qy' (<x-a>^2 - <x-b>^2) / 2
// The transverse deflection is the cubic Hermite interpolation of the end
// displacements and rotations plus the deflection of the same bar under its
// loads with both ends clamped; the axial one is linear plus the clamped
// bar's own. Both are exact for a bar of the model.
//
// In a second-order analysis the axial force also acts on the deflection
// v(x) (P-delta). The analysis cuts the bar into equal elements, each bent by
// its own axial force N_e, and its end forces balance the bar in its
// deflected shape; along it, with the element e that holds x starting at x_e,
//   M(x) = -M1 + V1 x + qy' (<x-a>^2 - <x-b>^2) / 2
//          + sum over the elements before e of N (v(end) - v(start))
//          + N_e (v(x) - v(x_e)),
// that is the first-order law plus the integral of N v' from node i, so that
// M(0) = -M1 and M(L) = M2 still;
//   V(x) = dM/dx = V1 + qy' (<x-a> - <x-b>) + N_e v'(x): the shear across the
// bent section, which differs at the ends from V1 and -V2 (across the
// unbent bar) by N times the slope there. The deflection along each element
// is the law above for the element's own end displacements and its part of
// the loads. N(x) keeps the first-order law.

#include <vector>

#include "calc/analysis.hpp"
#include "datos/datos_reader.hpp"

namespace portico::calc {

// A uniform load on a bar in local components, t/m, from `from` to `to` (m
// from node i).
struct LocalLoad {
  double qx = 0;
  double qy = 0;
  double from = 0;
  double to = 0;
};

struct BarLine {
  int bar = 0;      // from 1
  double x0 = 0;    // node i, global, m
  double y0 = 0;
  double cosine = 1;  // the direction from node i to node j
  double sine = 0;
  double length = 0;  // m
  double ea = 0;      // t
  double ei = 0;      // t m^2
  double N1 = 0, V1 = 0, M1 = 0, N2 = 0, V2 = 0, M2 = 0;  // as in BarEndForces
  double u1 = 0, v1 = 0, r1 = 0, u2 = 0, v2 = 0, r2 = 0;  // end displacements, local, m and rad
  std::vector<LocalLoad> loads;
  // Second order only (empty in first order): the bar's elements, equal and
  // in order from node i, each with its end displacements and its part of
  // the loads, from its own start, and the axial force that bends it.
  std::vector<BarLine> elements;
  double bending = 0;  // of an element: t, tension positive
};

// The bars of an analysed frame, in order. Throws std::invalid_argument when
// the analysis does not hold every node and bar of the file.
std::vector<BarLine> barLines(const datos::Datos& datos, const Analysis& analysis);

double axialForce(const BarLine& bar, double x);
double shearForce(const BarLine& bar, double x);
double bendingMoment(const BarLine& bar, double x);

// The displacement of the section at x, in local axes: along the bar (u) and
// across it (v), in m; the slope dv/dx, and the strain du/dx.
struct LocalDisplacement {
  double u = 0;
  double v = 0;
};
LocalDisplacement displacement(const BarLine& bar, double x);
double slope(const BarLine& bar, double x);
double axialSlope(const BarLine& bar, double x);  // du/dx

// The points where a piecewise function of the bar changes its law: both
// ends and every start and end of a load inside the bar, in order.
std::vector<double> breakpoints(const BarLine& bar);

struct Extreme {
  double x = 0;
  double value = 0;
};

// The largest and the smallest value along the bar, and where (the first
// place, scanning from node i, where there are several).
struct Extremes {
  Extreme least;
  Extreme greatest;
};
Extremes axialExtremes(const BarLine& bar);
Extremes shearExtremes(const BarLine& bar);
Extremes momentExtremes(const BarLine& bar);

// The section of the bar that moves most, in magnitude of its displacement
// vector.
Extreme largestDisplacement(const BarLine& bar);

}  // namespace portico::calc
