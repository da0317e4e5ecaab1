#include "calc/frame_model.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>

#include "calc/element.hpp"
#include "calc/load_direction.hpp"

namespace portico::calc {

namespace {

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

// "nudo 5", to follow "el" or "del".
std::string nodeName(std::size_t index) { return "nudo " + std::to_string(index + 1); }

// "barra 3 (nudos 3 y 4)", to follow "la" or "de la".
std::string barName(std::size_t index, const datos::DatosBar& bar) {
  return "barra " + std::to_string(index + 1) + " (nudos " + std::to_string(bar.from) + " y " +
         std::to_string(bar.to) + ")";
}

[[noreturn]] void fail(const std::string& why) { throw StructureError(why); }

// The checks name what they check only when it fails (what() gives the
// name): a large frame has tens of thousands of bars, whose names would cost
// more than their checks.
template <typename What>
void requireFinite(double v, const What& what) {
  if (!std::isfinite(v)) fail(what() + " no es un número finito");
}

template <typename What>
void requirePositive(double v, const What& what, const char* name) {
  requireFinite(v, what);
  if (v <= 0) fail(what() + " es " + number(v) + ": " + name + " debe ser mayor que cero");
}

// The parts of the frame that its bars join: a representative node for each.
class Parts {
 public:
  explicit Parts(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0); }
  std::size_t find(std::size_t a) {
    while (parent_[a] != a) a = parent_[a] = parent_[parent_[a]];
    return a;
  }
  void join(std::size_t a, std::size_t b) {
    a = find(a);
    b = find(b);
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);  // the lowest node leads
  }

 private:
  std::vector<std::size_t> parent_;
};

// What the supports of one part hold of its rigid motions (a translation in x,
// one in y and a turn about some point): a part of rigidly joined bars moves
// only as a rigid body unless the supports hold it in all three.
struct PartHold {
  std::size_t nodes = 0;
  bool hasBars = false;
  bool holdsRotation = false;
  // the supports held in x (their ordinates) and in y (their abscissas)
  std::vector<double> heldXAt, heldYAt;
  std::size_t firstHeldX = 0, firstHeldY = 0;
};

bool allSame(const std::vector<double>& values, double tolerance) {
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  return *hi - *lo <= tolerance;
}

void checkHeld(const Model& model, const std::vector<bool>& held) {
  const std::size_t n = model.nodeCount();
  if (n == 0) fail("el pórtico no tiene nudos");
  Parts parts(n);
  std::vector<bool> joined(n, false);
  for (const ModelBar& bar : model.bars) {
    parts.join(static_cast<std::size_t>(bar.i), static_cast<std::size_t>(bar.j));
    joined[static_cast<std::size_t>(bar.i)] = joined[static_cast<std::size_t>(bar.j)] = true;
  }
  if (model.supportNodes.empty()) fail("mecanismo: ningún nudo tiene apoyo (DEFINICION APOYOS está vacía)");

  double extent = 0;
  for (std::size_t k = 0; k < n; ++k) extent = std::max({extent, std::fabs(model.x[k]), std::fabs(model.y[k])});
  const double tolerance = 1e-12 * std::max(extent, 1.0);

  std::vector<PartHold> holds(n);
  for (std::size_t k = 0; k < n; ++k) {
    PartHold& part = holds[parts.find(k)];
    ++part.nodes;
    part.hasBars = part.hasBars || joined[k];
    if (!joined[k]) {
      // A node of no bar has three displacements of its own to be held.
      for (int d = 0; d < kDofsPerNode; ++d) {
        if (!held[k * kDofsPerNode + static_cast<std::size_t>(d)]) {
          fail("mecanismo: el " + nodeName(k) + " no está unido a ninguna barra y nada lo sujeta en " + kDofNames[d]);
        }
      }
      continue;
    }
    if (held[k * kDofsPerNode + 2]) part.holdsRotation = true;
    if (held[k * kDofsPerNode + 0]) {
      if (part.heldXAt.empty()) part.firstHeldX = k;
      part.heldXAt.push_back(model.y[k]);
    }
    if (held[k * kDofsPerNode + 1]) {
      if (part.heldYAt.empty()) part.firstHeldY = k;
      part.heldYAt.push_back(model.x[k]);
    }
  }
  for (std::size_t lead = 0; lead < n; ++lead) {
    const PartHold& part = holds[lead];
    if (part.nodes == 0 || !part.hasBars) continue;
    const std::string which =
        part.nodes == n ? std::string("el pórtico")
                        : "la parte del pórtico con el " + nodeName(lead) + " (" + std::to_string(part.nodes) + " nudos)";
    if (part.heldXAt.empty()) fail("mecanismo: nada sujeta " + which + " en x");
    if (part.heldYAt.empty()) fail("mecanismo: nada sujeta " + which + " en y");
    // Held in x at one level only and in y on one vertical only, it can still
    // turn about the point where they meet.
    if (!part.holdsRotation && allSame(part.heldXAt, tolerance) && allSame(part.heldYAt, tolerance)) {
      const std::string about = part.firstHeldX == part.firstHeldY
                                    ? "del " + nodeName(part.firstHeldX)
                                    : "del punto (" + number(part.heldYAt[0]) + ", " + number(part.heldXAt[0]) + ")";
      fail("mecanismo: " + which + " puede girar alrededor " + about + ": nada impide su giro");
    }
  }
}

}  // namespace

Model buildModel(const datos::Datos& d) {
  if (!d.endsIn.empty()) {
    fail("el fichero acaba antes de tiempo, en la sección \"" + d.endsIn + "\" o antes: el pórtico está incompleto");
  }
  // A file whose 16-bit counts wrapped leaves out what names a node it does
  // not hold: the frame it describes is not the one it was written for.
  if (!d.notes.empty()) {
    std::string what;
    for (const std::string& note : d.notes) what += (what.empty() ? "" : "; ") + note;
    fail("no se calcula un pórtico del que el fichero deja fuera una parte: " + what);
  }
  requirePositive(d.modElast, [] { return std::string("el módulo de elasticidad E"); }, "E");
  if (d.abscisas.size() != d.ordenadas.size()) fail("el fichero no tiene tantas ordenadas como abscisas");

  Model model;
  const std::size_t n = d.abscisas.size();
  model.x = d.abscisas;
  model.y = d.ordenadas;
  for (std::size_t k = 0; k < n; ++k) {
    requireFinite(model.x[k], [&] { return "la abscisa del " + nodeName(k); });
    requireFinite(model.y[k], [&] { return "la ordenada del " + nodeName(k); });
  }

  model.bars.reserve(d.barras.size());
  for (std::size_t b = 0; b < d.barras.size(); ++b) {
    const datos::DatosBar& in = d.barras[b];
    if (in.from < 1 || static_cast<std::size_t>(in.from) > n || in.to < 1 || static_cast<std::size_t>(in.to) > n) {
      fail("la " + barName(b, in) + " nombra un nudo que no existe");
    }
    if (in.type < 1 || static_cast<std::size_t>(in.type) > d.tiposBarra.size()) {
      fail("la " + barName(b, in) + " es del tipo de barra " + std::to_string(in.type) + ", que no existe");
    }
    const datos::DatosBarType& type = d.tiposBarra[static_cast<std::size_t>(in.type) - 1];
    const auto typeName = [&] { return "tipo de barra " + std::to_string(in.type) + " (de la " + barName(b, in) + ")"; };
    requirePositive(type.inercia, [&] { return "el momento de inercia I del " + typeName(); }, "I");
    requirePositive(type.area, [&] { return "el área A del " + typeName(); }, "A");

    ModelBar bar;
    bar.i = in.from - 1;
    bar.j = in.to - 1;
    const BarGeometry g = barGeometry(d, static_cast<std::size_t>(bar.i), static_cast<std::size_t>(bar.j));
    bar.length = g.length;
    requireFinite(bar.length, [&] { return "la longitud de la " + barName(b, in); });
    if (bar.length == 0) fail("la " + barName(b, in) + " tiene longitud cero: sus dos nudos están en el mismo punto");
    bar.c = g.dx / bar.length;
    bar.s = g.dy / bar.length;
    bar.EA = d.modElast * type.area;
    bar.EI = d.modElast * type.inercia;
    requireFinite(bar.EA, [&] { return "la rigidez axial E·A de la " + barName(b, in); });
    requireFinite(bar.EI, [&] { return "la rigidez a flexión E·I de la " + barName(b, in); });
    requireFinite(12 * bar.EI / (bar.length * bar.length * bar.length),
                  [&] { return "la rigidez 12·E·I/L³ de la " + barName(b, in); });
    model.bars.push_back(bar);
  }

  std::vector<bool> loadSeen(model.bars.size(), false);
  for (const datos::DatosBeamLoad& load : d.cargasBarras) {
    if (load.bar >= model.bars.size()) {
      fail("una carga en barra nombra la barra " + std::to_string(load.bar + 1) + ", que no existe");
    }
    ModelBar& bar = model.bars[load.bar];
    const auto name = [&] { return "la carga de la " + barName(load.bar, d.barras[load.bar]); };
    if (loadSeen[load.bar]) fail("la " + barName(load.bar, d.barras[load.bar]) + " tiene una segunda carga");
    loadSeen[load.bar] = true;
    requireFinite(load.value, name);
    requireFinite(load.start, [&] { return "el comienzo de " + name(); });
    requireFinite(load.span, [&] { return "la longitud de " + name(); });
    requireFinite(load.angle, [&] { return "la dirección de " + name(); });
    // Past the bar's end by more than the file's rounding is an error.
    const double end = load.start + load.span;
    if (load.start < 0 || load.span < 0 || end > bar.length * (1 + 1e-9) + 0.015) {
      fail(name() + ", desde " + number(load.start) + " m a lo largo de " + number(load.span) +
           " m, se sale de la barra, de " + number(bar.length) + " m");
    }
    bar.loaded = load.value != 0;  // an entry of no load is no load
    if (!bar.loaded) continue;
    const LoadComponents q = localLoadComponents(load, bar.c, bar.s);
    bar.qx = q.qx;
    bar.qy = q.qy;
    const LoadedStretch stretch = loadedStretch(load, bar.length);
    bar.loadStart = stretch.start;
    bar.loadEnd = stretch.end;
  }

  model.nodalLoad.assign(n * kDofsPerNode, 0.0);
  for (const datos::DatosNodalLoad& load : d.cargasNudos) {
    if (load.node < 1 || static_cast<std::size_t>(load.node) > n) {
      fail("una carga en nudo nombra el nudo " + std::to_string(load.node) + ", que no existe");
    }
    const std::size_t k = static_cast<std::size_t>(load.node) - 1;
    requireFinite(load.fx, [&] { return "la carga Fx en el " + nodeName(k); });
    requireFinite(load.fy, [&] { return "la carga Fy en el " + nodeName(k); });
    requireFinite(load.mz, [&] { return "la carga Mz en el " + nodeName(k); });
    model.nodalLoad[k * kDofsPerNode + 0] += load.fx;
    model.nodalLoad[k * kDofsPerNode + 1] += load.fy;
    model.nodalLoad[k * kDofsPerNode + 2] += load.mz;
  }

  std::vector<bool> held(n * kDofsPerNode, false);
  std::vector<bool> supported(n, false);
  for (const datos::DatosSupport& support : d.apoyos) {
    if (support.node < 1 || static_cast<std::size_t>(support.node) > n) {
      fail("un apoyo nombra el nudo " + std::to_string(support.node) + ", que no existe");
    }
    const std::size_t k = static_cast<std::size_t>(support.node) - 1;
    if (supported[k]) fail("el " + nodeName(k) + " tiene un segundo apoyo");
    supported[k] = true;
    model.supportNodes.push_back(k);
    held[k * kDofsPerNode + 0] = support.fixedX;
    held[k * kDofsPerNode + 1] = support.fixedY;
    held[k * kDofsPerNode + 2] = support.fixedRotation;
  }
  checkHeld(model, held);

  model.unknown.assign(n * kDofsPerNode, -1);
  for (std::size_t k = 0; k < held.size(); ++k) {
    if (!held[k]) model.unknown[k] = model.unknowns++;
  }
  return model;
}

// The element's matrices, for the code that reads them as arrays.
Matrix6 localStiffness(const ModelBar& bar) {
  const ElementMatrix k = element::stiffness(bar);
  Matrix6 out;
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < 6; ++c) out[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = k(r, c);
  }
  return out;
}

// T g and T^T l, written out (element::rotation is T).
Vector6 toLocal(const ModelBar& bar, const Vector6& g) {
  return {bar.c * g[0] + bar.s * g[1], -bar.s * g[0] + bar.c * g[1], g[2],
          bar.c * g[3] + bar.s * g[4], -bar.s * g[3] + bar.c * g[4], g[5]};
}

Vector6 toGlobal(const ModelBar& bar, const Vector6& l) {
  return {bar.c * l[0] - bar.s * l[1], bar.s * l[0] + bar.c * l[1], l[2],
          bar.c * l[3] - bar.s * l[4], bar.s * l[3] + bar.c * l[4], l[5]};
}

Vector6 fixedEndActions(const ModelBar& bar) {
  const ElementVector f = element::fixedEndActions(bar);
  return {f[0], f[1], f[2], f[3], f[4], f[5]};
}

}  // namespace portico::calc
