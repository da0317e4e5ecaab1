#include "calc/bar_diagrams.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "calc/frame_model.hpp"
#include "calc/load_direction.hpp"

namespace portico::calc {

namespace {

// The Macaulay bracket <t>^n: 0 before the point, t^n after it.
double bracket(double t, int n) {
  if (t <= 0) return 0;
  double p = 1;
  for (int k = 0; k < n; ++k) p *= t;
  return p;
}

// The sum over the loads of q (<x-a>^n - <x-b>^n), with q the component chosen.
template <class Component>
double loadTerm(const BarLine& bar, double x, int n, Component component) {
  double sum = 0;
  for (const LocalLoad& load : bar.loads) {
    sum += component(load) * (bracket(x - load.from, n) - bracket(x - load.to, n));
  }
  return sum;
}

double qx(const LocalLoad& load) { return load.qx; }
double qy(const LocalLoad& load) { return load.qy; }

// The deflection from node i of a bar clamped there only: EI v'''' = qy'
// with v(0) = v'(0) = 0 and no end forces, and its slope.
double looseDeflection(const BarLine& bar, double x) { return loadTerm(bar, x, 4, qy) / (24 * bar.ei); }
double looseSlope(const BarLine& bar, double x) { return loadTerm(bar, x, 3, qy) / (6 * bar.ei); }

// The cubic c2 x^2 + c3 x^3 that clamps the loose deflection at node j too.
struct Clamping {
  double c2 = 0;
  double c3 = 0;
};
Clamping clamping(const BarLine& bar) {
  if (bar.loads.empty()) return {};
  const double l = bar.length;
  const double vl = looseDeflection(bar, l);
  const double sl = looseSlope(bar, l);
  const double c3 = (2 * vl / l - sl) / (l * l);
  const double c2 = (-vl - c3 * l * l * l) / (l * l);
  return {c2, c3};
}

// The axial displacement of the bar clamped at both ends under qx': EA u'' = -qx'.
double looseStretch(const BarLine& bar, double x) { return -loadTerm(bar, x, 2, qx) / (2 * bar.ea); }
double clampedStretch(const BarLine& bar, double x) {
  if (bar.loads.empty()) return 0;
  return looseStretch(bar, x) - x / bar.length * looseStretch(bar, bar.length);
}
double clampedStretchSlope(const BarLine& bar, double x) {
  if (bar.loads.empty()) return 0;
  return -loadTerm(bar, x, 1, qx) / bar.ea - looseStretch(bar, bar.length) / bar.length;
}

// The largest and smallest of f over the points given.
template <class F>
Extremes extremesAt(const std::vector<double>& points, F f) {
  Extremes e;
  bool first = true;
  for (const double x : points) {
    const double v = f(x);
    if (first || v < e.least.value) e.least = {x, v};
    if (first || v > e.greatest.value) e.greatest = {x, v};
    first = false;
  }
  return e;
}

// A root of g between a and b, where g changes sign, by bisection.
template <class G>
double root(G g, double a, double b) {
  double ga = g(a);
  for (int k = 0; k < 80 && b - a > 0; ++k) {
    const double m = 0.5 * (a + b);
    if (m <= a || m >= b) break;
    const double gm = g(m);
    if ((gm <= 0) == (ga <= 0)) {
      a = m;
      ga = gm;
    } else {
      b = m;
    }
  }
  return 0.5 * (a + b);
}

// The element of a second-order bar that holds x, and where it starts.
struct HeldBy {
  const BarLine& element;
  double start;
};
HeldBy elementAt(const BarLine& bar, double x) {
  const std::size_t m = bar.elements.size();
  const double length = bar.length / static_cast<double>(m);
  const double k = std::floor(x / length);
  const std::size_t e = k > 0 ? std::min(m - 1, static_cast<std::size_t>(k)) : 0;
  return {bar.elements[e], static_cast<double>(e) * length};
}

// d2v/dx2 of a bar's own law (no elements): of the cubic, and of the
// clamped bar's deflection.
double curvature(const BarLine& bar, double x) {
  const double l = bar.length;
  const double s = x / l;
  const double hermite = (12 * s - 6) / (l * l) * bar.v1 + (6 * s - 4) / l * bar.r1 +
                         (6 - 12 * s) / (l * l) * bar.v2 + (6 * s - 2) / l * bar.r2;
  if (bar.loads.empty()) return hermite;
  const Clamping c = clamping(bar);
  return hermite + loadTerm(bar, x, 2, qy) / (2 * bar.ei) + 2 * c.c2 + 6 * c.c3 * x;
}

// The moment of the axial force about the deflection, the integral of N v'
// from node i to x: nothing in first order.
double axialForceOnDeflection(const BarLine& bar, double x) {
  if (bar.elements.empty()) return 0;
  const HeldBy held = elementAt(bar, x);
  double sum = 0;
  for (const BarLine& e : bar.elements) {
    if (&e == &held.element) break;
    sum += e.bending * (e.v2 - e.v1);
  }
  const BarLine& e = held.element;
  return sum + e.bending * (displacement(e, x - held.start).v - e.v1);
}

// dV/dx of a second-order bar: the load, and the axial force on the curvature.
double shearSlope(const BarLine& bar, double x) {
  const HeldBy held = elementAt(bar, x);
  return loadTerm(bar, x, 0, qy) + held.element.bending * curvature(held.element, x - held.start);
}

// The extremes of f, smooth between the bar's breakpoints with the
// derivative df: at the breakpoints, and where df changes sign on a grid of
// each piece, refined by bisection. The grid's ends stand a hair inside the
// piece, where df follows the piece's own law.
template <class F, class D>
Extremes smoothExtremes(const BarLine& bar, F f, D df) {
  std::vector<double> points = breakpoints(bar);
  const std::size_t ends = points.size();
  constexpr int kSteps = 8;
  for (std::size_t k = 1; k < ends; ++k) {
    const double a = points[k - 1];
    const double b = points[k];
    const auto at = [&](int i) { return a + (b - a) * std::clamp(static_cast<double>(i) / kSteps, 1e-9, 1 - 1e-9); };
    double previous = df(at(0));
    for (int i = 1; i <= kSteps; ++i) {
      const double g = df(at(i));
      if ((previous < 0 && g > 0) || (previous > 0 && g < 0)) points.push_back(root(df, at(i - 1), at(i)));
      previous = g;
    }
  }
  std::sort(points.begin(), points.end());
  return extremesAt(points, f);
}

// The bar's end displacements in its local axes.
void localDisplacement(const BarLine& line, const NodeDisplacement& d, double& u, double& v, double& r) {
  u = d.ux * line.cosine + d.uy * line.sine;
  v = -d.ux * line.sine + d.uy * line.cosine;
  r = d.rz;
}

// A bar of a second-order analysis as its elements.
void cutIntoElements(BarLine& line, const BentBar& bent) {
  const std::size_t m = bent.tension.size();
  if (m == 0 || bent.nodes.size() != m + 1) {
    throw std::invalid_argument("bar " + std::to_string(line.bar) + " has not one node more than elements");
  }
  const double length = line.length / static_cast<double>(m);
  line.elements.resize(m);
  for (std::size_t e = 0; e < m; ++e) {
    const double start = static_cast<double>(e) * length;
    BarLine& element = line.elements[e];
    element.bar = line.bar;
    element.x0 = line.x0 + start * line.cosine;
    element.y0 = line.y0 + start * line.sine;
    element.cosine = line.cosine;
    element.sine = line.sine;
    element.length = length;
    element.ea = line.ea;
    element.ei = line.ei;
    element.bending = bent.tension[e];
    localDisplacement(line, bent.nodes[e], element.u1, element.v1, element.r1);
    localDisplacement(line, bent.nodes[e + 1], element.u2, element.v2, element.r2);
    for (const LocalLoad& load : line.loads) {
      const double from = std::max(load.from, start);
      const double to = std::min(load.to, start + length);
      if (to > from) element.loads.push_back({load.qx, load.qy, from - start, to - start});
    }
  }
}

}  // namespace

double axialSlope(const BarLine& bar, double x) {
  if (!bar.elements.empty()) {
    const HeldBy held = elementAt(bar, x);
    return axialSlope(held.element, x - held.start);
  }
  return (bar.u2 - bar.u1) / bar.length + clampedStretchSlope(bar, x);
}

std::vector<BarLine> barLines(const datos::Datos& datos, const Analysis& analysis) {
  const std::size_t nodes = std::min(datos.abscisas.size(), datos.ordenadas.size());
  if (analysis.nodes.size() < nodes || analysis.bars.size() != datos.barras.size()) {
    throw std::invalid_argument("the analysis does not hold every node and bar of the frame");
  }
  std::vector<BarLine> lines(datos.barras.size());
  for (std::size_t b = 0; b < datos.barras.size(); ++b) {
    const datos::DatosBar& bar = datos.barras[b];
    const BarEndForces& f = analysis.bars[b];
    const auto node = [&](int n) {
      if (n < 1 || static_cast<std::size_t>(n) > nodes) {
        throw std::invalid_argument("bar " + std::to_string(b + 1) + " names node " + std::to_string(n) +
                                    ", which the frame does not have");
      }
      return static_cast<std::size_t>(n - 1);
    };
    const std::size_t i = node(bar.from);
    const std::size_t j = node(bar.to);
    if (bar.type < 1 || static_cast<std::size_t>(bar.type) > datos.tiposBarra.size()) {
      throw std::invalid_argument("bar " + std::to_string(b + 1) + " is of a type the frame does not have");
    }
    const datos::DatosBarType& type = datos.tiposBarra[static_cast<std::size_t>(bar.type - 1)];
    BarLine& line = lines[b];
    line.bar = static_cast<int>(b + 1);
    const BarGeometry g = barGeometry(datos, i, j);
    line.x0 = g.xi;
    line.y0 = g.yi;
    line.length = g.length;
    line.cosine = line.length > 0 ? g.dx / line.length : 1;
    line.sine = line.length > 0 ? g.dy / line.length : 0;
    line.ea = datos.modElast * type.area;
    line.ei = datos.modElast * type.inercia;
    line.N1 = f.N1;
    line.V1 = f.V1;
    line.M1 = f.M1;
    line.N2 = f.N2;
    line.V2 = f.V2;
    line.M2 = f.M2;
    localDisplacement(line, analysis.nodes[i], line.u1, line.v1, line.r1);
    localDisplacement(line, analysis.nodes[j], line.u2, line.v2, line.r2);
  }
  for (const datos::DatosBeamLoad& load : datos.cargasBarras) {
    if (load.bar >= lines.size()) throw std::invalid_argument("a bar load names a bar the frame does not have");
    BarLine& line = lines[load.bar];
    const LoadedStretch s = loadedStretch(load, line.length);
    if (s.end <= s.start) continue;
    const LoadComponents q = localLoadComponents(load, line.cosine, line.sine);
    line.loads.push_back({q.qx, q.qy, s.start, s.end});
  }
  if (!analysis.bentBars.empty()) {
    if (analysis.bentBars.size() != lines.size()) {
      throw std::invalid_argument("the second-order analysis does not hold every bar of the frame");
    }
    for (std::size_t b = 0; b < lines.size(); ++b) cutIntoElements(lines[b], analysis.bentBars[b]);
  }
  return lines;
}

double axialForce(const BarLine& bar, double x) { return -bar.N1 - loadTerm(bar, x, 1, qx); }

double shearForce(const BarLine& bar, double x) {
  const double across = bar.V1 + loadTerm(bar, x, 1, qy);
  if (bar.elements.empty()) return across;
  const HeldBy held = elementAt(bar, x);
  return across + held.element.bending * slope(held.element, x - held.start);
}

double bendingMoment(const BarLine& bar, double x) {
  const double moment = -bar.M1 + bar.V1 * x + loadTerm(bar, x, 2, qy) / 2;
  return bar.elements.empty() ? moment : moment + axialForceOnDeflection(bar, x);
}

LocalDisplacement displacement(const BarLine& bar, double x) {
  if (!bar.elements.empty()) {
    const HeldBy held = elementAt(bar, x);
    return displacement(held.element, x - held.start);
  }
  const double l = bar.length;
  const double s = x / l;
  const double s2 = s * s;
  const double s3 = s2 * s;
  const double v = (1 - 3 * s2 + 2 * s3) * bar.v1 + l * (s - 2 * s2 + s3) * bar.r1 + (3 * s2 - 2 * s3) * bar.v2 +
                   l * (s3 - s2) * bar.r2;
  const Clamping c = clamping(bar);
  const double clamped = bar.loads.empty() ? 0 : looseDeflection(bar, x) + c.c2 * x * x + c.c3 * x * x * x;
  return {(1 - s) * bar.u1 + s * bar.u2 + clampedStretch(bar, x), v + clamped};
}

double slope(const BarLine& bar, double x) {
  if (!bar.elements.empty()) {
    const HeldBy held = elementAt(bar, x);
    return slope(held.element, x - held.start);
  }
  const double l = bar.length;
  const double s = x / l;
  const double s2 = s * s;
  const double hermite = (-6 * s + 6 * s2) / l * bar.v1 + (1 - 4 * s + 3 * s2) * bar.r1 +
                         (6 * s - 6 * s2) / l * bar.v2 + (3 * s2 - 2 * s) * bar.r2;
  if (bar.loads.empty()) return hermite;
  const Clamping c = clamping(bar);
  return hermite + looseSlope(bar, x) + 2 * c.c2 * x + 3 * c.c3 * x * x;
}

std::vector<double> breakpoints(const BarLine& bar) {
  std::vector<double> points{0, bar.length};
  for (const LocalLoad& load : bar.loads) {
    if (load.from > 0 && load.from < bar.length) points.push_back(load.from);
    if (load.to > 0 && load.to < bar.length) points.push_back(load.to);
  }
  // The ends of a second-order bar's elements, where the laws change too.
  const std::size_t m = bar.elements.size();
  for (std::size_t e = 1; e < m; ++e) points.push_back(bar.length * static_cast<double>(e) / static_cast<double>(m));
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  return points;
}

// N and V are linear between breakpoints: their extremes are at them (N's
// in second order too).
Extremes axialExtremes(const BarLine& bar) {
  return extremesAt(breakpoints(bar), [&](double x) { return axialForce(bar, x); });
}

// In second order V and M curve between breakpoints: their extremes are
// where dV/dx and dM/dx = V pass through zero.
Extremes shearExtremes(const BarLine& bar) {
  const auto shear = [&](double x) { return shearForce(bar, x); };
  if (!bar.elements.empty()) return smoothExtremes(bar, shear, [&](double x) { return shearSlope(bar, x); });
  return extremesAt(breakpoints(bar), shear);
}

// M is quadratic between breakpoints: its extremes are at them or where the
// shear, linear there, passes through zero.
Extremes momentExtremes(const BarLine& bar) {
  if (!bar.elements.empty()) {
    return smoothExtremes(bar, [&](double x) { return bendingMoment(bar, x); },
                          [&](double x) { return shearForce(bar, x); });
  }
  std::vector<double> points = breakpoints(bar);
  const std::size_t ends = points.size();
  for (std::size_t k = 1; k < ends; ++k) {
    const double a = points[k - 1];
    const double b = points[k];
    const double va = shearForce(bar, a);
    const double vb = shearForce(bar, b);
    if ((va < 0 && vb > 0) || (va > 0 && vb < 0)) points.push_back(a + (b - a) * va / (va - vb));
  }
  std::sort(points.begin(), points.end());
  return extremesAt(points, [&](double x) { return bendingMoment(bar, x); });
}

// The square of the displacement is smooth: its maxima are at the ends or
// where its derivative, u u' + v v', passes through zero, found on a grid of
// the bar and refined by bisection.
Extreme largestDisplacement(const BarLine& bar) {
  const auto size = [&](double x) {
    const LocalDisplacement d = displacement(bar, x);
    return std::hypot(d.u, d.v);
  };
  const auto growth = [&](double x) {
    const LocalDisplacement d = displacement(bar, x);
    return d.u * axialSlope(bar, x) + d.v * slope(bar, x);
  };
  std::vector<double> points = breakpoints(bar);
  constexpr int kSteps = 32;
  double previous = growth(0);
  for (int k = 1; k <= kSteps; ++k) {
    const double a = bar.length * (k - 1) / kSteps;
    const double b = bar.length * k / kSteps;
    const double g = growth(b);
    if (previous > 0 && g <= 0) points.push_back(root(growth, a, b));
    previous = g;
  }
  std::sort(points.begin(), points.end());
  return extremesAt(points, size).greatest;
}

}  // namespace portico::calc
