/*
 * Turns the results of an analysis into text in two forms, a report in aligned columns and a JSON
 * object, with a matching pair for the natural modes. Both forms go the same way: a function
 * appends to one string through small writers, which see to the widths, commas and signs of zero.
 * The bending extremes and the level drifts are worked out here from the file's data and the
 * analysis, by the same calls for both forms. The report also sums loads and reactions afresh, to
 * show the equilibrium. The modal texts are fragments, made to be joined to the main ones.
 */
#include "calc/results_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "calc/drift.hpp"
#include "calc/frame_model.hpp"
#include "calc/load_direction.hpp"
#include "textio/cp437.hpp"

namespace portico::calc {

namespace {

// The characters of a UTF-8 text (its columns on a terminal, for these texts).
std::size_t columns(std::string_view text) {
  // Continuation bytes in UTF-8 have the form 10xxxxxx, so counting the other bytes counts the
  // characters: "Módulo" has 7 bytes and gives 6. Padding by size() would shift each column whose
  // heading has an accent, a "·" or a "²".
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Text right-aligned in width columns, after a blank.
void cell(std::string& out, std::string_view text, std::size_t width) {
  // The blank is written whatever the width, so a text wider than its column pushes the line to
  // the right but never runs into its neighbour. Nothing is cut off.
  out.push_back(' ');
  const std::size_t have = columns(text);
  if (have < width) out.append(width - have, ' ');
  out.append(text);
}

// Text left-aligned in width columns, with no blank of its own before or after: a label that fills
// the width would touch what follows it.
void leftCell(std::string& out, std::string_view text, std::size_t width) {
  out.append(text);
  const std::size_t have = columns(text);
  if (have < width) out.append(width - have, ' ');
}

// A number with fixed decimals; a value that rounds to zero shows no sign.
// (std::to_chars writes what printf's %.*f and %.4e would, without the
// parsing of a format: a large frame's report has a million numbers. A C++
// library without a floating-point to_chars, the page's, has printf.)
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
std::string_view fixedText(char (&text)[400], double v, int decimals) {
  // The view points into the caller's array, which must outlive it. Taking the array by reference
  // keeps its size in the type, so sizeof is 400 here and not that of a pointer. to_chars writes
  // no closing zero; the length comes from the end it returns.
  const auto written = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, decimals);
  return std::string_view(text, static_cast<std::size_t>(written.ptr - text));
}
// Four decimals after the leading digit make the five significant digits of scientificCell.
std::string_view scientificText(char (&text)[64], double v) {
  const auto written = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific, 4);
  return std::string_view(text, static_cast<std::size_t>(written.ptr - text));
}
#else
// snprintf returns the length without the closing zero, so the view covers the same characters as
// the one from to_chars.
std::string_view fixedText(char (&text)[400], double v, int decimals) {
  const int written = std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return std::string_view(text, static_cast<std::size_t>(written));
}
std::string_view scientificText(char (&text)[64], double v) {
  const int written = std::snprintf(text, sizeof text, "%.4e", v);
  return std::string_view(text, static_cast<std::size_t>(written));
}
#endif

void fixedCell(std::string& out, double v, int decimals, std::size_t width) {
  char text[400];  // room for %f of the largest double
  std::string_view shown = fixedText(text, v, decimals);
  // The sign goes when nothing but zeros and the point follow it: -0.0004 with 3 decimals is
  // written "-0.000" and shown as "0.000", while "-0.001" has a 1 and keeps its sign. The test is
  // on the text, because the rounding decides it and not the value.
  if (shown.front() == '-' && shown.find_first_not_of("-0.") == std::string_view::npos) shown.remove_prefix(1);
  cell(out, shown, width);
}

// A number with five significant digits, in the exponent form: displacements
// run over many orders of magnitude.
void scientificCell(std::string& out, double v, std::size_t width) {
  char text[64];
  // A negative zero compares equal to 0, so this replaces it with a plain one. Tiny negative
  // values keep their sign, since the exponent form does not round them to zero.
  cell(out, scientificText(text, v == 0 ? 0.0 : v), width);
}

void integerCell(std::string& out, long long v, std::size_t width) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, v);
  cell(out, std::string_view(text, static_cast<std::size_t>(result.ptr - text)), width);
}

// The file's title is held in code page 437. It has to be converted before it joins the UTF-8 of
// the report or the JSON.
std::string utf8Title(const datos::Datos& datos) {
  std::string title;
  appendCp437AsUtf8(title, datos.titulo);
  return title;
}

// With the blank that cell() puts first, a number takes 13 columns and an index 8. The headings go
// through cell() with the same widths as the figures below them; change both together.
constexpr std::size_t kNumber = 12;  // the columns of a number
constexpr std::size_t kIndex = 7;    // of a node or bar number

// The label is padded to 34 columns with no blank after it, so a label must be shorter than that
// to stand clear of its value.
void summaryLine(std::string& out, std::string_view label, std::string_view value) {
  out.append("  ");
  leftCell(out, label, 34);
  out.append(value);
  out.push_back('\n');
}

// The loads in total, in global axes, with their moment about the origin.
struct Totals {
  double fx = 0, fy = 0, mz = 0;
  // Adds a force and a moment acting at (x, y).
  void add(double x, double y, double forceX, double forceY, double moment) {
    fx += forceX;
    fy += forceY;
    // The moment about the origin, counterclockwise positive: the couple itself plus x·Fy − y·Fx.
    // A force Fy = -2 at x = 3, y = 1 adds -6.
    mz += moment + x * forceY - y * forceX;
  }
};

// Sums the loads from the file's data and not from the analysis, so that the equilibrium check
// compares two separate sources. Node numbers count from 1 and the coordinate arrays from 0, hence
// the − 1; load.bar indexes the bars as it stands.
Totals loadTotals(const datos::Datos& d) {
  Totals t;
  for (const datos::DatosNodalLoad& load : d.cargasNudos) {
    const std::size_t k = static_cast<std::size_t>(load.node) - 1;
    t.add(d.abscisas[k], d.ordenadas[k], load.fx, load.fy, load.mz);
  }
  for (const datos::DatosBeamLoad& load : d.cargasBarras) {
    const datos::DatosBar& bar = d.barras[load.bar];
    const BarGeometry g =
        barGeometry(d, static_cast<std::size_t>(bar.from) - 1, static_cast<std::size_t>(bar.to) - 1);
    // The stretch the analysis loads, cut at the bar's end.
    const LoadedStretch stretch = loadedStretch(load, g.length);
    // The load is per metre of the bar, so its resultant is the value times the loaded length,
    // turned into global axes by the cosine and sine.
    const double span = stretch.end - stretch.start;
    const auto [cosine, sine] = loadDirection(load.angle);
    const double fx = load.value * span * cosine;
    const double fy = load.value * span * sine;
    // The resultant acts at the middle of the loaded length.
    const double along = (stretch.start + span / 2) / g.length;
    const double x = g.xi + along * g.dx;
    const double y = g.yi + along * g.dy;
    t.fx += fx;
    t.fy += fy;
    t.mz += x * fy - y * fx;
  }
  return t;
}

// The reactions are what the supports exert on the frame, so in equilibrium these totals are the
// opposite of those of loadTotals.
Totals reactionTotals(const datos::Datos& d, const Analysis& a) {
  Totals t;
  for (const Reaction& r : a.reactions) {
    const std::size_t k = static_cast<std::size_t>(r.node) - 1;
    t.add(d.abscisas[k], d.ordenadas[k], r.fx, r.fy, r.mz);
  }
  return t;
}

// The 12 columns of the label are matched by the empty leftCell in the heading of the equilibrium
// table.
void totalsLine(std::string& out, std::string_view label, const Totals& t) {
  out.append("  ");
  leftCell(out, label, 12);
  fixedCell(out, t.fx, 3, kNumber);
  fixedCell(out, t.fy, 3, kNumber);
  fixedCell(out, t.mz, 3, kNumber);
  out.push_back('\n');
}

void shortNumber(std::string& out, double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1e", v);
  out.append(text);
}

// What the results may lack, under their own heading, when anything.
void warningsSection(std::string& out, const Analysis& a) {
  if (a.warnings.empty()) return;
  out.append("\nAvisos\n");
  for (const std::string& warning : a.warnings) out.append("  ").append(warning).push_back('\n');
}

}  // namespace

bool carriesLoad(const BarLine& bar) {
  return std::any_of(bar.loads.begin(), bar.loads.end(),
                     [](const LocalLoad& load) { return load.qx != 0 || load.qy != 0; });
}

std::string reportText(const datos::Datos& d, const Analysis& a, ReportOrder order) {
  std::string out;
  // An estimate of the length from the counts, to save reallocations; a longer report still grows
  // the string.
  out.reserve(200 + 64 * a.nodes.size() + 56 * a.reactions.size() + 128 * a.bars.size());
  out.append(utf8Title(d));
  out.append(order == ReportOrder::Second ? "\nCálculo elástico en segundo orden del pórtico plano, por el método de rigidez\n\n"
                                          : "\nCálculo elástico lineal del pórtico plano, por el método de rigidez\n\n");

  out.append("Resumen\n");
  summaryLine(out, "Nudos", std::to_string(a.nodes.size()));
  summaryLine(out, "Barras", std::to_string(a.bars.size()));
  summaryLine(out, "Apoyos", std::to_string(a.reactions.size()));
  char modulus[64];
  std::snprintf(modulus, sizeof modulus, "%.10g t/m²", d.modElast);
  summaryLine(out, "Módulo de elasticidad E", modulus);
  // Any declared number other than 1, zero included, gives the longer sentence, which tells the
  // reader that one set of loads was calculated.
  summaryLine(out, "Hipótesis de carga",
              d.numHipotesis == 1
                  ? std::string("1")
                  : "1 (el fichero declara " + std::to_string(d.numHipotesis) +
                        ", pero contiene una sola serie de cargas, que se calcula como una hipótesis)");
  summaryLine(out, "Unidades", "t, m; ángulos en rad");
  warningsSection(out, a);

  out.append("\nDesplazamientos de los nudos (ejes globales: x a la derecha, y hacia arriba, giros antihorarios)\n");
  cell(out, "Nudo", kIndex);
  cell(out, "ux (m)", kNumber);
  cell(out, "uy (m)", kNumber);
  cell(out, "giro (rad)", kNumber);
  out.push_back('\n');
  for (const NodeDisplacement& n : a.nodes) {
    integerCell(out, n.node, kIndex);
    scientificCell(out, n.ux, kNumber);
    scientificCell(out, n.uy, kNumber);
    scientificCell(out, n.rz, kNumber);
    out.push_back('\n');
  }

  out.append("\nDesplome de los niveles (nivel: los nudos de una ordenada; ux medio: su desplazamiento horizontal medio;\n"
             "  desplome: su ux medio menos el del nivel inferior; h: la altura sobre el nivel inferior)\n");
  cell(out, "Nivel", kIndex);
  for (const char* heading : {"y (m)", "ux medio (m)", "desplome (m)", "h (m)", "desplome/h"}) {
    cell(out, heading, kNumber);
  }
  out.push_back('\n');
  for (const LevelDrift& level : levelDrifts(d, a)) {
    integerCell(out, level.level, kIndex);
    fixedCell(out, level.y, 3, kNumber);
    scientificCell(out, level.ux, kNumber);
    scientificCell(out, level.drift, kNumber);
    fixedCell(out, level.height, 3, kNumber);
    scientificCell(out, level.ratio, kNumber);
    out.push_back('\n');
  }

  out.append("\nReacciones en los apoyos (lo que el apoyo ejerce sobre la estructura, ejes globales)\n");
  cell(out, "Nudo", kIndex);
  cell(out, "Fx (t)", kNumber);
  cell(out, "Fy (t)", kNumber);
  cell(out, "Mz (t·m)", kNumber);
  out.push_back('\n');
  for (const Reaction& r : a.reactions) {
    integerCell(out, r.node, kIndex);
    fixedCell(out, r.fx, 3, kNumber);
    fixedCell(out, r.fy, 3, kNumber);
    fixedCell(out, r.mz, 3, kNumber);
    out.push_back('\n');
  }

  out.append("\nEsfuerzos en los extremos de las barras (ejes locales: x' del nudo i al nudo j, y' a 90° antihorario)\n"
             "  N, V, M: lo que el nudo ejerce sobre la barra. M+ máx y M− máx: el mayor y el menor momento flector\n"
             "  a lo largo de la barra (positivo si tracciona la cara -y'), y su distancia x al nudo i\n");
  cell(out, "Barra", kIndex);
  cell(out, "Nudo i", kIndex);
  cell(out, "Nudo j", kIndex);
  for (const char* heading : {"N1 (t)", "V1 (t)", "M1 (t·m)", "N2 (t)", "V2 (t)", "M2 (t·m)", "M+ máx (t·m)",
                              "x (m)", "M− máx (t·m)", "x (m)"}) {
    cell(out, heading, kNumber);
  }
  out.push_back('\n');
  // The loop below pairs lines[k] with a.bars[k], while resultsJson looks the line up by b.bar −
  // 1. The two agree as long as the bars stand in the order of their numbers, from 1 without gaps.
  const std::vector<BarLine> lines = barLines(d, a);
  for (std::size_t k = 0; k < a.bars.size(); ++k) {
    const BarEndForces& b = a.bars[k];
    integerCell(out, b.bar, kIndex);
    integerCell(out, b.i, kIndex);
    integerCell(out, b.j, kIndex);
    const Extremes moments = momentExtremes(lines[k]);
    // The order of these ten values is that of the ten headings above; nothing else ties a figure
    // to its heading.
    for (const double v : {b.N1, b.V1, b.M1, b.N2, b.V2, b.M2, moments.greatest.value, moments.greatest.x,
                           moments.least.value, moments.least.x}) {
      fixedCell(out, v, 3, kNumber);
    }
    out.push_back('\n');
  }

  out.append("\nComprobación del equilibrio (ejes globales; momentos respecto del origen)\n");
  out.append("  ");
  leftCell(out, "", 12);
  cell(out, "Fx (t)", kNumber);
  cell(out, "Fy (t)", kNumber);
  cell(out, "Mz (t·m)", kNumber);
  out.push_back('\n');
  const Totals reactions = reactionTotals(d, a);
  const Totals loads = loadTotals(d);
  totalsLine(out, "Reacciones", reactions);
  totalsLine(out, "Cargas", loads);
  // The sums should come out near zero. What rounding leaves, say -1e-13, is shown as 0.000
  // because fixedCell drops the sign.
  totalsLine(out, "Suma", {reactions.fx + loads.fx, reactions.fy + loads.fy, reactions.mz + loads.mz});
  out.append("  Residuo de K·u = f: mayor componente ");
  shortNumber(out, a.largestResidual);
  out.append(" (t o t·m); ‖K·u − f‖/‖f‖ = ");
  shortNumber(out, a.residual);
  out.push_back('\n');
  return out;
}

void appendRoundTripPrintf(std::string& out, double v) {
  char text[40];
  // Tries 15, 16 and then 17 significant digits and stops at the first text that reads back as v.
  // 17 suffice for any double, so the last is taken without reading it back; this also ends the
  // loop for a NaN, which equals nothing. 0.1 stops at 15, 1/3 at 16, and 0.1 + 0.2 needs 17:
  // 0.30000000000000004.
  for (int precision = 15;; ++precision) {
    std::snprintf(text, sizeof text, "%.*g", precision, v);
    if (precision == 17 || std::strtod(text, nullptr) == v) break;
  }
  out.append(text);
}

void appendRoundTrip(std::string& out, double v) {
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
  char text[40];
  // Without a format or precision, to_chars gives the shortest text that reads back exactly. It
  // may differ from the printf form for the same double: 100000 is "1e+05" here and "100000"
  // there.
  const auto result = std::to_chars(text, text + sizeof text, v);
  out.append(text, result.ptr);
#else
  appendRoundTripPrintf(out, v);
#endif
}

namespace {

void jsonString(std::string& out, std::string_view utf8) {
  out.push_back('"');
  for (const char c : utf8) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (u < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", u);
      out.append(escape);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

// A negative zero is a zero: no sign that a reader would take for a value.
void jsonField(std::string& out, const char* name, double v) {
  // The comma comes first, so a field can't open an object. Each object here begins with a
  // jsonIndex whose first is true. Names are written without escaping.
  out.append(",\"").append(name).append("\":");
  appendRoundTrip(out, v == 0 ? 0.0 : v);
}

void jsonIndex(std::string& out, const char* name, int v, bool first = false) {
  if (!first) out.push_back(',');
  out.append("\"").append(name).append("\":").append(std::to_string(v));
}

// An array of objects, one a line, each written by its fields.
template <class Item, class Fields>
void jsonArray(std::string& out, const char* name, const std::vector<Item>& items, Fields fields) {
  // The array begins with a comma too, so some member must already stand before it. The braces are
  // written here; fields writes just what goes between them.
  out.append(",\n\"").append(name).append("\":[");
  for (std::size_t k = 0; k < items.size(); ++k) {
    out.append(k ? ",\n{" : "\n{");
    fields(items[k]);
    out.push_back('}');
  }
  out.push_back(']');
}

}  // namespace

std::string resultsJson(const datos::Datos& d, const Analysis& a) {
  std::string out;
  out.reserve(100 + 80 * a.nodes.size() + 80 * a.reactions.size() + 180 * a.bars.size());
  // The title opens the object without a comma, and every later member brings its own; it must
  // stay first.
  out.append("{\"title\":");
  // The glyphs of the title's bytes: a control byte is a glyph there too.
  jsonString(out, utf8Title(d));
  jsonArray(out, "nodes", a.nodes, [&](const NodeDisplacement& n) {
    jsonIndex(out, "node", n.node, true);
    jsonField(out, "ux", n.ux);
    jsonField(out, "uy", n.uy);
    jsonField(out, "rz", n.rz);
  });
  jsonArray(out, "reactions", a.reactions, [&](const Reaction& r) {
    jsonIndex(out, "node", r.node, true);
    jsonField(out, "fx", r.fx);
    jsonField(out, "fy", r.fy);
    jsonField(out, "mz", r.mz);
  });
  const std::vector<BarLine> lines = barLines(d, a);
  jsonArray(out, "bars", a.bars, [&](const BarEndForces& b) {
    // Chosen by the bar's number, since the callback gets the item and not its position.
    const Extremes moments = momentExtremes(lines[static_cast<std::size_t>(b.bar - 1)]);
    jsonIndex(out, "bar", b.bar, true);
    jsonIndex(out, "i", b.i);
    jsonIndex(out, "j", b.j);
    jsonField(out, "N1", b.N1);
    jsonField(out, "V1", b.V1);
    jsonField(out, "M1", b.M1);
    jsonField(out, "N2", b.N2);
    jsonField(out, "V2", b.V2);
    jsonField(out, "M2", b.M2);
    jsonField(out, "Mmax", moments.greatest.value);
    jsonField(out, "xMmax", moments.greatest.x);
    jsonField(out, "Mmin", moments.least.value);
    jsonField(out, "xMmin", moments.least.x);
  });
  jsonArray(out, "drift", levelDrifts(d, a), [&](const LevelDrift& level) {
    jsonIndex(out, "level", level.level, true);
    jsonField(out, "y", level.y);
    jsonField(out, "ux", level.ux);
    jsonField(out, "drift", level.drift);
    jsonField(out, "height", level.height);
    jsonField(out, "ratio", level.ratio);
  });
  // The member is left out when there are no warnings, so a reader of the JSON must allow for its
  // absence.
  if (!a.warnings.empty()) {
    out.append(",\n\"warnings\":[");
    for (std::size_t k = 0; k < a.warnings.size(); ++k) {
      if (k) out.push_back(',');
      jsonString(out, a.warnings[k]);
    }
    out.push_back(']');
  }
  out.append("}\n");
  return out;
}

std::string modalReport(const ModalAnalysis& m) {
  std::string out;
  out.append("\nModos propios (K·φ = ω²·M·φ; masas de las cargas hacia abajo, con g = 9.81 m/s²)\n");
  char text[64];
  std::snprintf(text, sizeof text, "%.6g t·s²/m", m.mass);
  summaryLine(out, "Masa total", text);
  // Two causes leave no modes, and the mass tells them apart: with mass, none of it can move;
  // without mass, there is nothing to vibrate. The lines on elements and error are skipped in both
  // cases.
  if (m.modes.empty()) {
    out.append(m.mass > 0 ? "  Ningún modo: la masa está toda en los apoyos.\n"
                          : "  El pórtico no tiene masa: ninguna carga actúa hacia abajo, y no hay modos.\n");
    return out;
  }
  summaryLine(out, "Elementos por barra", std::to_string(m.elementsPerBar));
  std::snprintf(text, sizeof text, "%.0e", m.estimatedError());
  summaryLine(out, "Error relativo estimado de T", text);
  // With 10 asked for and 1 found, the sentence takes the singular "tiene". The size is cast to
  // int so that the comparison is between signed numbers.
  if (static_cast<int>(m.modes.size()) < m.requested) {
    out.append("  Se piden " + std::to_string(m.requested) + " modos, pero solo " + std::to_string(m.modes.size()) +
               (m.modes.size() == 1 ? " tiene" : " tienen") + " masa que los mueva.\n");
  }
  out.append("  Masas efectivas en x e y: fracciones de la masa total, y sus sumas acumuladas\n");
  cell(out, "Modo", kIndex);
  for (const char* heading : {"T (s)", "f (Hz)", "masa x", "suma x", "masa y", "suma y"}) cell(out, heading, kNumber);
  out.push_back('\n');
  // The running sums show how much of the mass the modes so far account for: modes with 0.80 and
  // 0.12 in x give 0.80 and 0.92 under "suma x".
  double sumX = 0, sumY = 0;
  for (const NaturalMode& mode : m.modes) {
    sumX += mode.massX;
    sumY += mode.massY;
    integerCell(out, mode.mode, kIndex);
    fixedCell(out, mode.period, 4, kNumber);
    fixedCell(out, mode.frequency, 4, kNumber);
    for (const double v : {mode.massX, sumX, mode.massY, sumY}) fixedCell(out, v, 4, kNumber);
    out.push_back('\n');
  }
  return out;
}

// Unlike jsonArray, this writes no name and no comma before the bracket, so the caller puts the
// key. An empty shape gives [].
void appendShapeJson(std::string& out, const std::vector<NodeDisplacement>& shape) {
  out.push_back('[');
  for (std::size_t n = 0; n < shape.size(); ++n) {
    const NodeDisplacement& p = shape[n];
    out.append(n ? ",{" : "{");
    jsonIndex(out, "node", p.node, true);
    jsonField(out, "ux", p.ux);
    jsonField(out, "uy", p.uy);
    jsonField(out, "rz", p.rz);
    out.push_back('}');
  }
  out.push_back(']');
}

std::string modalJson(const ModalAnalysis& m) {
  // The text starts with a comma and closes just its own object, so it fits before the final brace
  // of resultsJson. The mass comes first and is written directly, because jsonField would put a
  // comma ahead of it.
  std::string out = ",\n\"modal\":{\"mass\":";
  appendRoundTrip(out, m.mass);
  out.append(",\"modes\":[");
  for (std::size_t k = 0; k < m.modes.size(); ++k) {
    const NaturalMode& mode = m.modes[k];
    out.append(k ? ",\n{" : "\n{");
    jsonIndex(out, "mode", mode.mode, true);
    jsonField(out, "period", mode.period);
    jsonField(out, "frequency", mode.frequency);
    jsonField(out, "mass_x", mode.massX);
    jsonField(out, "mass_y", mode.massY);
    out.append(",\"shape\":");
    // The shape at the file's nodes is written; modelShape, at the nodes of the divided bars, is
    // not.
    appendShapeJson(out, mode.shape);
    out.push_back('}');
  }
  out.append("]}");
  return out;
}

}  // namespace portico::calc
