// The diagrams of an analysis, parsed back by a real XML parser, on frames
// whose results are written here by hand from closed-form cases.

#include "calc/diagrams_svg.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/svg_document.hpp"
#include "svg/svg_layout.hpp"
#include "support/file_test_support.hpp"
#include "support/whole_data_file.hpp"
#include "support/worked_example.hpp"
#include "datos/datos_reader.hpp"

namespace portico::calc {
namespace {

using testing::overlap;
using testing::SvgDocument;
using testing::SvgLabel;

constexpr double kE = 2100000;
constexpr double kInercia = 0.001333;

// Two nodes, both supports, one bar of type 2 between them.
datos::Datos twoNodes(double x1, double y1, bool fixedEnd) {
  datos::Datos d;
  d.titulo = "ENSAYO";
  d.numNudos = 2;
  d.numBarras = 1;
  d.nudosPorPiso = 2;
  d.modElast = kE;
  d.abscisas = {0, x1};
  d.ordenadas = {0, y1};
  d.tiposBarra = {{0.000675, 0.09}, {kInercia, 0.10}};
  d.barras = {{1, 2, 2}};
  d.apoyos = {{1, true, true, true}};
  if (fixedEnd) d.apoyos.push_back({2, true, true, true});
  return d;
}

// The fixed-fixed beam of 6 m under 1.5 t/m: qL/2 = 4.5 t at both ends,
// qL^2/12 = 4.5 t·m hogging there, qL^2/24 = 2.25 t·m sagging at mid-span,
// deflection there qL^4/384EI = 1.81 mm.
struct FixedBeam {
  datos::Datos datos = [] {
    datos::Datos d = twoNodes(6, 0, true);
    d.cargasBarras = {{0, 1.5, 0, 6, 270}};
    return d;
  }();
  Analysis analysis = [] {
    Analysis a;
    a.nodes = {{1, 0, 0, 0}, {2, 0, 0, 0}};
    a.reactions = {{1, 0, 4.5, 4.5}, {2, 0, 4.5, -4.5}};
    a.bars = {{1, 1, 2, 0, 4.5, 4.5, 0, 4.5, -4.5}};
    return a;
  }();
};

// A cantilever column of 3 m with 2 t to the right at its top: the base
// holds back 2 t and 6 t·m; the tip moves PL^3/3EI = 54 / 4252.5 m = 12.70 mm.
struct Cantilever {
  datos::Datos datos = [] {
    datos::Datos d = twoNodes(0, 3, false);
    d.barras[0].type = 1;
    d.cargasNudos = {{2, 2, 0, 0}};
    return d;
  }();
  Analysis analysis = [] {
    const double ei = kE * 0.000675;
    Analysis a;
    a.nodes = {{1, 0, 0, 0}, {2, 2 * 27 / (3 * ei), 0, -2 * 9 / (2 * ei)}};
    a.reactions = {{1, -2, 0, 6}};
    a.bars = {{1, 1, 2, 0, 2, 6, 0, -2, 0}};
    return a;
  }();
};

bool has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// The numbers of a path's d, whatever its commands.
std::vector<double> pathNumbers(const std::string& d) {
  std::string spaced;
  for (const char c : d) spaced += std::isalpha(static_cast<unsigned char>(c)) ? ' ' : c;
  std::istringstream in(spaced);
  std::vector<double> out;
  for (double v; in >> v;) out.push_back(v);
  return out;
}

struct XY {
  double x, y;
};

// The points of a path's d, absolute, control points included, for the
// commands M, L, Q and C and their relative forms.
std::vector<XY> pathPoints(const std::string& d) {
  std::vector<XY> out;
  XY at{0, 0};
  std::size_t i = 0;
  while (i < d.size()) {
    const char command = d[i++];
    if (command == 'z' || command == 'Z') continue;
    const int count = command == 'Q' || command == 'q' ? 2 : command == 'C' || command == 'c' ? 3 : 1;
    const bool relative = std::islower(static_cast<unsigned char>(command));
    const XY start = at;
    for (int k = 0; k < count; ++k) {
      char* end = nullptr;
      const double x = std::strtod(d.c_str() + i, &end);
      const double y = std::strtod(end, &end);
      i = static_cast<std::size_t>(end - d.c_str());
      const XY p = relative ? XY{start.x + x, start.y + y} : XY{x, y};
      out.push_back(p);
      at = p;
    }
  }
  return out;
}

std::string heading(const SvgDocument& svg, const std::string& view) {
  for (const xmlNodePtr v : svg.byClass("view")) {
    if (svg.attribute(v, "id") == view) return svg.text(svg.children(v).front());
  }
  return "";
}

// The characters of a UTF-8 text ("t·m" is three).
std::size_t characters(const std::string& utf8) {
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Every label of the diagrams, with the box a text covers: 0.6 of the font
// size a character, from 0.75 of the size above the baseline to 0.2 below;
// or, with the drawing's own metrics, the box that the drawing keeps clear
// for it (wider and taller).
std::vector<SvgLabel> labelsOf(const SvgDocument& svg, bool drawingMetrics = false) {
  std::vector<SvgLabel> out;
  for (const char* group :
       {"deformed-values", "moment-values", "shear-values", "axial-values", "reaction-values"}) {
    for (const xmlNodePtr g : svg.byClass(group)) {
      const double size = svg.number(g, "font-size");
      for (const xmlNodePtr t : svg.children(g)) {
        const std::string text = svg.text(t);
        const double x = svg.number(t, "x");  // every label is centred
        const double y = svg.number(t, "y");
        if (drawingMetrics) {
          const svg::Box b = svg::textBox(x, y, characters(text), size, svg::Anchor::Middle);
          out.push_back({text, group, b.x0, b.y0, b.x1, b.y1});
          continue;
        }
        const double width = 0.6 * size * static_cast<double>(characters(text));
        out.push_back({text, group, x - width / 2, y - 0.75 * size, x + width / 2, y + 0.2 * size});
      }
    }
  }
  return out;
}

// A line as drawn: a segment and half its stroke's width.
struct Line {
  XY a, b;
  double halfWidth;
  std::string what;
};

// The polylines of a path's d, the curves and arcs followed in small steps,
// for the commands M, L, H, V, Q, C, A, Z and their relative forms.
std::vector<std::vector<XY>> pathPolylines(const std::string& d) {
  std::vector<std::vector<XY>> out;
  XY at{0, 0};
  XY start{0, 0};
  const char* p = d.c_str();
  const auto next = [&p]() {
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    p = end;
    return v;
  };
  constexpr int kSteps = 24;
  while (*p != '\0') {
    const char command = *p++;
    const bool relative = std::islower(static_cast<unsigned char>(command));
    const XY base = relative ? at : XY{0, 0};
    const auto point = [&]() {
      const double x = next();
      const double y = next();
      return XY{base.x + x, base.y + y};
    };
    switch (std::tolower(static_cast<unsigned char>(command))) {
      case 'm':
        at = start = point();
        out.push_back({at});
        break;
      case 'l':
        at = point();
        out.back().push_back(at);
        break;
      case 'h':
        at = {base.x + next(), at.y};
        out.back().push_back(at);
        break;
      case 'v':
        at = {at.x, base.y + next()};
        out.back().push_back(at);
        break;
      case 'z':
        at = start;
        out.back().push_back(at);
        break;
      case 'q': {
        const XY c = point();
        const XY e = point();
        const XY s0 = at;
        for (int k = 1; k <= kSteps; ++k) {
          const double t = static_cast<double>(k) / kSteps, u = 1 - t;
          out.back().push_back({u * u * s0.x + 2 * u * t * c.x + t * t * e.x,
                                u * u * s0.y + 2 * u * t * c.y + t * t * e.y});
        }
        at = e;
        break;
      }
      case 'c': {
        const XY c1 = point();
        const XY c2 = point();
        const XY e = point();
        const XY s0 = at;
        for (int k = 1; k <= kSteps; ++k) {
          const double t = static_cast<double>(k) / kSteps, u = 1 - t;
          const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
          out.back().push_back({w0 * s0.x + w1 * c1.x + w2 * c2.x + w3 * e.x,
                                w0 * s0.y + w1 * c1.y + w2 * c2.y + w3 * e.y});
        }
        at = e;
        break;
      }
      case 'a': {
        // A circular arc, as the reactions' moments are drawn: its centre
        // from the chord, the radius and the flags.
        const double r = next();
        next();  // the second radius, the same
        next();  // the rotation
        const bool large = next() != 0;
        const bool sweep = next() != 0;
        const XY e = point();
        const XY s0 = at;
        const XY half{(s0.x - e.x) / 2, (s0.y - e.y) / 2};
        const double h2 = half.x * half.x + half.y * half.y;
        const double k = (large != sweep ? 1 : -1) * std::sqrt(std::max(0.0, (r * r - h2) / h2));
        const XY centre{(s0.x + e.x) / 2 + k * half.y, (s0.y + e.y) / 2 - k * half.x};
        const double from = std::atan2(s0.y - centre.y, s0.x - centre.x);
        double turn = std::atan2(e.y - centre.y, e.x - centre.x) - from;
        if (sweep && turn < 0) turn += 2 * std::numbers::pi;
        if (!sweep && turn > 0) turn -= 2 * std::numbers::pi;
        for (int i = 1; i <= kSteps; ++i) {
          const double angle = from + turn * i / kSteps;
          out.back().push_back({centre.x + r * std::cos(angle), centre.y + r * std::sin(angle)});
        }
        at = e;
        break;
      }
      default: break;  // blanks between commands
    }
  }
  return out;
}

void appendLines(std::vector<Line>& out, const std::string& d, XY offset, double halfWidth, const std::string& what) {
  for (const std::vector<XY>& polyline : pathPolylines(d)) {
    for (std::size_t i = 1; i < polyline.size(); ++i) {
      out.push_back({{polyline[i - 1].x + offset.x, polyline[i - 1].y + offset.y},
                     {polyline[i].x + offset.x, polyline[i].y + offset.y}, halfWidth, what});
    }
  }
}

// Every line the diagrams draw: the frame's bars in every view (the frame
// is drawn once and used by each view, moved down), the curves of the
// deformed shape and the outlines of the forces, and the reaction arrows,
// their heads as wide as they are drawn.
std::vector<Line> linesOf(const SvgDocument& svg) {
  std::vector<Line> frame;
  for (const auto& [cls, halfWidth] : {std::pair{"column", 1.25}, {"beam", 1.75}, {"bar", 1.0}}) {
    for (const xmlNodePtr path : svg.members(cls)) appendLines(frame, svg.attribute(path, "d"), {0, 0}, halfWidth, cls);
  }
  std::vector<Line> out;
  for (const xmlNodePtr view : svg.byClass("view")) {
    for (const xmlNodePtr child : svg.children(view)) {
      if (svg.attribute(child, "href") != "#frame") continue;
      for (const Line& l : frame) {
        const XY shift{svg.number(child, "x"), svg.number(child, "y")};
        out.push_back({{l.a.x + shift.x, l.a.y + shift.y}, {l.b.x + shift.x, l.b.y + shift.y}, l.halfWidth, l.what});
      }
    }
  }
  for (const auto& [cls, halfWidth] :
       {std::pair{"deformed", 1.0}, {"moment", 0.5}, {"shear", 0.5}, {"axial", 0.5}, {"reaction", 1.0}}) {
    for (const xmlNodePtr path : svg.members(cls)) {
      const std::size_t first = out.size();
      appendLines(out, svg.attribute(path, "d"), {0, 0}, halfWidth, cls);
      if (svg.attribute(path, "marker-end").empty() || out.size() == first) continue;
      // The arrow head: 10 long, 8 wide, back from the end of the last segment.
      const Line last = out.back();
      const double length = std::hypot(last.b.x - last.a.x, last.b.y - last.a.y);
      const double back = std::min(1.0, 10 / length);
      out.push_back({{last.b.x - back * (last.b.x - last.a.x), last.b.y - back * (last.b.y - last.a.y)}, last.b, 4,
                     "reaction head"});
    }
  }
  return out;
}

// Whether a line, as wide as it is drawn, meets the box: points along it a
// quarter of a pixel apart.
bool meets(const Line& l, const SvgLabel& box) {
  const double length = std::hypot(l.b.x - l.a.x, l.b.y - l.a.y);
  const int steps = std::max(1, static_cast<int>(std::ceil(length * 4)));
  for (int k = 0; k <= steps; ++k) {
    const double t = static_cast<double>(k) / steps;
    const double x = l.a.x + t * (l.b.x - l.a.x);
    const double y = l.a.y + t * (l.b.y - l.a.y);
    if (x > box.x0 - l.halfWidth && x < box.x1 + l.halfWidth && y > box.y0 - l.halfWidth && y < box.y1 + l.halfWidth) {
      return true;
    }
  }
  return false;
}

// The labels that a line strikes through, as "label (its group) / line": a
// line that meets the box the drawing means to keep clear for the label.
std::vector<std::string> labelsOnLines(const SvgDocument& svg) {
  const std::vector<Line> lines = linesOf(svg);
  std::vector<std::string> out;
  for (const SvgLabel& label : labelsOf(svg, true)) {
    for (const Line& l : lines) {
      if (std::max(l.a.x, l.b.x) + 4 < label.x0 || std::min(l.a.x, l.b.x) - 4 > label.x1 ||
          std::max(l.a.y, l.b.y) + 4 < label.y0 || std::min(l.a.y, l.b.y) - 4 > label.y1) {
        continue;
      }
      if (meets(l, label)) {
        out.push_back(label.text + " (" + label.group + ") / " + l.what);
        break;
      }
    }
  }
  return out;
}

// The geometry under the labels' placement: a segment against a box, and
// the lines of a picture kept in cells, as wide as they are drawn.
TEST(LabelPlacement, SegmentsMeetBoxes) {
  const svg::Box box{0, 0, 10, 10};
  struct Case {
    svg::Point a, b;
    bool meets;
    const char* what;
  };
  const Case cases[] = {
      {{-5, -5}, {15, 15}, true, "through it, both ends outside"},
      {{-5, 5}, {5, 5}, true, "one end inside"},
      {{2, 2}, {3, 3}, true, "inside"},
      {{10, -5}, {10, 15}, true, "along a side"},
      {{-5, 11}, {15, 11}, false, "beside it, parallel"},
      {{8, -5}, {15, 2}, false, "past a corner, its own box over the box"},
      {{11, 11}, {20, 30}, false, "away from it"},
      {{5, 5}, {5, 5}, true, "a point inside"},
      {{12, 5}, {12, 5}, false, "a point outside"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(svg::segmentMeetsBox(c.a, c.b, box), c.meets) << c.what;
    EXPECT_EQ(svg::segmentMeetsBox(c.b, c.a, box), c.meets) << c.what << ", the other way";
  }

  svg::LineSpace lines({0, 0, 400, 300});
  lines.add({0, 50}, {400, 50}, 2);      // a beam
  lines.add({0, 300}, {400, 0}, 0.5);    // a long slanted curve's chord
  lines.add({-80, -40}, {-60, -40}, 1);  // beyond the part labels may take
  EXPECT_TRUE(lines.meets({100, 38, 140, 48}));   // 2 above the beam: its width reaches it
  EXPECT_FALSE(lines.meets({100, 36, 140, 47.5}));
  EXPECT_TRUE(lines.meets({296, 70, 300, 80}));   // on the slanted line, far along it
  EXPECT_FALSE(lines.meets({20, 60, 60, 80}));    // under its box, off the line itself
  EXPECT_FALSE(lines.meets({330, 200, 390, 290}));
  EXPECT_TRUE(lines.meets({-75, -45, -70, -35}));
  EXPECT_FALSE(lines.meets({-50, -45, -45, -35}));

  // Bounds that are no box: every line in one cell, found all the same.
  svg::LineSpace unbounded({0, 0, std::numeric_limits<double>::infinity(), 300});
  unbounded.add({0, 50}, {400, 50}, 2);
  EXPECT_TRUE(unbounded.meets({100, 38, 140, 48}));
  EXPECT_FALSE(unbounded.meets({100, 60, 140, 70}));
}

// The label and line spaces answer as a test of every box and line kept
// would: labels over a large picture, into cells of negative coordinates and
// enough of them that the table of cells grows several times; lines over two
// views, the second after a reset that must forget the first.
TEST(LabelPlacement, SpacesAnswerAsATestOfEverythingKept) {
  std::mt19937 random(2024);
  const auto box = [&random](double range, double largest) {
    std::uniform_real_distribution<double> at(-range, range), size(0.5, largest);
    const double x = at(random), y = at(random);
    return svg::Box{x, y, x + size(random), y + size(random)};
  };
  const auto overlap = [](const svg::Box& a, const svg::Box& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
  };

  svg::LabelSpace labels;
  std::vector<svg::Box> kept;
  int placed = 0, refused = 0;
  for (int k = 0; k < 6000; ++k) {
    const svg::Box b = box(3000, 120);
    const bool free = std::none_of(kept.begin(), kept.end(), [&](const svg::Box& o) { return overlap(b, o); });
    ASSERT_EQ(labels.place(b), free) << "label " << k;
    (free ? placed : refused) += 1;
    if (free) kept.push_back(b);
  }
  EXPECT_GT(placed, 1000);
  EXPECT_GT(refused, 1000);
  for (int k = 0; k < 6000; ++k) {
    const svg::Box b = box(3200, 40);
    const bool free = std::none_of(kept.begin(), kept.end(), [&](const svg::Box& o) { return overlap(b, o); });
    ASSERT_EQ(labels.fits(b), free) << "query " << k;
    const svg::Point p{b.x0, b.y0}, q{b.x1 + 60, b.y1 - 30};
    const bool crosses =
        std::any_of(kept.begin(), kept.end(), [&](const svg::Box& o) { return svg::segmentMeetsBox(p, q, o); });
    ASSERT_EQ(labels.meets(p, q), crosses) << "leader " << k;
  }

  svg::LineSpace lines;
  for (const svg::Box view : {svg::Box{0, 0, 4000, 3000}, svg::Box{0, 3100, 4000, 6000}}) {
    lines.reset(view);
    std::vector<svg::LineSpace::Segment> drawn;
    std::uniform_real_distribution<double> along(-200, 200), width(0.3, 3);
    for (int k = 0; k < 3000; ++k) {
      const svg::Box b = box(2500, 100);
      const svg::Point a{b.x0 + 2000, b.y0 + view.y0 + 1500};
      // Straight ones, as bars are, and slanted ones of any length.
      const svg::Point z = k % 3 == 0 ? svg::Point{a.x + along(random), a.y}
                                      : svg::Point{a.x + along(random), a.y + along(random)};
      drawn.push_back({a, z, width(random)});
      lines.add(a, z, drawn.back().halfWidth);
    }
    int met = 0;
    for (int k = 0; k < 6000; ++k) {
      const svg::Box b = box(2600, 40);
      const svg::Box at{b.x0 + 2000, b.y0 + view.y0 + 1500, b.x1 + 2000, b.y1 + view.y0 + 1500};
      const bool meets =
          std::any_of(drawn.begin(), drawn.end(), [&](const svg::LineSpace::Segment& s) { return s.meets(at); });
      ASSERT_EQ(lines.meets(at), meets) << "box " << k << " of the view at " << view.y0;
      met += meets ? 1 : 0;
    }
    EXPECT_GT(met, 500);
    EXPECT_LT(met, 5500);
  }
}

TEST(DiagramsSvg, FixedBeamValuesAndTensionSide) {
  const FixedBeam beam;
  const SvgDocument svg(diagramsSvg(beam.datos, beam.analysis));
  ASSERT_TRUE(svg.wellFormed());
  std::vector<std::string> views;
  for (const xmlNodePtr v : svg.byClass("view")) views.push_back(svg.attribute(v, "id"));
  EXPECT_EQ(views, (std::vector<std::string>{"deformed-view", "moment-view", "shear-view", "axial-view"}));

  const std::vector<std::string> moments = svg.texts("moment-values");
  EXPECT_TRUE(has(moments, "-4.50")) << ::testing::PrintToString(moments);
  EXPECT_TRUE(has(moments, "2.25")) << ::testing::PrintToString(moments);
  const std::vector<std::string> shears = svg.texts("shear-values");
  EXPECT_TRUE(has(shears, "4.50") && has(shears, "-4.50")) << ::testing::PrintToString(shears);
  EXPECT_TRUE(svg.members("axial").empty()) << "no axial force, nothing drawn";
  EXPECT_TRUE(has(svg.texts("deformed-values"), "1.81"));

  // The moment: the ends above the beam (hogging), the middle below it by
  // half as much, drawn as one parabola: from node i to the value there, a
  // quadratic to the value at node j, back to node j.
  const std::vector<xmlNodePtr> paths = svg.members("moment");
  ASSERT_EQ(paths.size(), 1u);
  const std::vector<XY> m = pathPoints(svg.attribute(paths[0], "d"));
  ASSERT_EQ(m.size(), 5u);
  const double beamY = m[0].y;
  EXPECT_EQ(m[4].y, beamY);
  const double endOrdinate = beamY - m[1].y;
  EXPECT_GT(endOrdinate, 20);
  EXPECT_NEAR(beamY - m[3].y, endOrdinate, 0.1);
  const double middleY = 0.25 * m[1].y + 0.5 * m[2].y + 0.25 * m[3].y;
  EXPECT_NEAR(middleY - beamY, endOrdinate / 2, 0.2);
  EXPECT_NEAR(0.25 * m[1].x + 0.5 * m[2].x + 0.25 * m[3].x, (m[0].x + m[4].x) / 2, 0.2);

  // The shear: +4.5 at node i above the beam, -4.5 at node j below it.
  const std::vector<XY> v = pathPoints(svg.attribute(svg.members("shear").at(0), "d"));
  ASSERT_EQ(v.size(), 4u);
  EXPECT_NEAR(v[0].y - v[1].y, endOrdinate, 0.1) << "the largest values of both views drawn alike";
  EXPECT_NEAR(v[2].y - v[3].y, endOrdinate, 0.1) << "below the beam at node j";

  // The deformed beam sags by the factor stated in its heading times the
  // deflection at the frame's scale; both ends stay.
  const std::string title = heading(svg, "deformed-view");
  const std::size_t at = title.find("dibujados ");
  ASSERT_NE(at, std::string::npos) << title;
  const double factor = std::atof(title.c_str() + at + 10);
  EXPECT_GT(factor, 1) << title;
  const std::vector<XY> curve = pathPoints(svg.attribute(svg.members("deformed").at(0), "d"));
  ASSERT_EQ(curve.size(), 1u + 2 * 3u) << "two cubic pieces";
  EXPECT_EQ(curve.back().y, curve[0].y);
  const double pxPerMetre = (curve.back().x - curve[0].x) / 6;
  EXPECT_NEAR(curve[3].y - curve[0].y, factor * pxPerMetre * 1.5 * 1296 / (384 * kE * kInercia), 0.1);
  EXPECT_NEAR(curve[3].x, (curve[0].x + curve.back().x) / 2, 0.1);

  // The reactions: two upward forces and two moments, no horizontal force;
  // the moments of both signs labelled by their size, their arcs turned.
  EXPECT_EQ(svg.members("reaction").size(), 4u);
  std::vector<std::string> reactions = svg.texts("reaction-values");
  std::sort(reactions.begin(), reactions.end());
  EXPECT_EQ(reactions, (std::vector<std::string>{"4.50 t", "4.50 t", "4.50 t·m", "4.50 t·m"}));
}

// The base moment of the column puts its left fibres in tension: drawn on
// the left. The support pulls the column back to the left and turns it
// counter-clockwise.
TEST(DiagramsSvg, CantileverMomentOnTheLeftAndReactionsAsArrows) {
  const Cantilever column;
  const SvgDocument svg(diagramsSvg(column.datos, column.analysis));
  ASSERT_TRUE(svg.wellFormed());
  const std::vector<XY> m = pathPoints(svg.attribute(svg.members("moment").at(0), "d"));
  ASSERT_EQ(m.size(), 4u);  // node i, the values at both ends, node j
  const double columnX = m[0].x;
  EXPECT_GT(m[0].y, m[3].y) << "drawn upwards from node i";
  EXPECT_LT(m[1].x, columnX - 20) << "the base value on the left";
  EXPECT_NEAR(m[2].x, columnX, 0.1) << "nothing at the free top";
  EXPECT_TRUE(has(svg.texts("moment-values"), "-6.00"));
  EXPECT_TRUE(has(svg.texts("deformed-values"), "12.70"));

  const std::vector<xmlNodePtr> arrows = svg.members("reaction");
  ASSERT_EQ(arrows.size(), 2u);
  const std::vector<double> force = pathNumbers(svg.attribute(arrows[0], "d"));
  ASSERT_EQ(force.size(), 4u);
  EXPECT_LT(force[2], force[0]) << "pointing left";
  EXPECT_EQ(force[1], force[3]);
  const std::string arc = svg.attribute(arrows[1], "d");
  EXPECT_NE(arc.find("A16 16 0 0 0"), std::string::npos) << "counter-clockwise: " << arc;
  const std::vector<double> ends = pathNumbers(arc);
  EXPECT_LT(ends.back(), ends[1]) << "from below the node to above it, on its right";
  const std::vector<std::string> reactions = svg.texts("reaction-values");
  EXPECT_EQ(reactions, (std::vector<std::string>{"6.00 t·m", "2.00 t"})) << "the sizes, in t·m and t";
}

// A moment or a force of the other sign turns its arrow round.
TEST(DiagramsSvg, NegativeReactionsTurnTheArrows) {
  Cantilever column;
  for (BarEndForces& b : column.analysis.bars) {
    b.V1 = -b.V1, b.M1 = -b.M1, b.V2 = -b.V2;
  }
  column.analysis.reactions = {{1, 2, -1, -6}};
  const SvgDocument svg(diagramsSvg(column.datos, column.analysis));
  const std::vector<xmlNodePtr> arrows = svg.members("reaction");
  ASSERT_EQ(arrows.size(), 3u);
  const std::vector<double> down = pathNumbers(svg.attribute(arrows[0], "d"));
  EXPECT_GT(down[3], down[1]) << "the vertical force points down";
  const std::vector<double> right = pathNumbers(svg.attribute(arrows[1], "d"));
  EXPECT_GT(right[2], right[0]) << "the horizontal force points right";
  EXPECT_NE(svg.attribute(arrows[2], "d").find("A16 16 0 0 1"), std::string::npos) << "clockwise";
  std::vector<std::string> reactions = svg.texts("reaction-values");
  std::sort(reactions.begin(), reactions.end());
  EXPECT_EQ(reactions, (std::vector<std::string>{"1.00 t", "2.00 t", "6.00 t·m"})) << "no minus: the arrow shows it";
  const std::vector<XY> m = pathPoints(svg.attribute(svg.members("moment").at(0), "d"));
  EXPECT_GT(m.at(1).x, m[0].x + 20) << "the base moment now on the right";
}

// Every reaction component of analysed frames, of both signs, is an arrow
// the way it acts: an upward force points up, a force to the right points
// right, a counter-clockwise moment turns counter-clockwise; and every label
// is the component's size, with no minus.
TEST(DiagramsSvg, ReactionArrowsPointTheWayTheyActLabelledWithTheirSize) {
  FrameData gravity = testing::regularFrame(1, 2);  // bays of 5 and 4.5 m: thrusts both ways
  gravity.cargaHorizPiso = 0;
  FrameData wind = testing::regularFrame(2, 3);  // a strong wind lifts the windward column
  wind.cargaHorizPiso = 40;
  int positive[3] = {0, 0, 0}, negative[3] = {0, 0, 0};  // fx, fy, mz
  for (const FrameData& frame : {gravity, wind}) {
    SCOPED_TRACE(std::to_string(frame.numPisos) + " floors");
    const datos::Datos d = datos::readDatos(testing::wholeFileOf(frame));
    const Analysis a = analyse(d);
    const SvgDocument svg(diagramsSvg(d, a));
    ASSERT_TRUE(svg.wellFormed());
    // The nodes of the supports, where the deformed view draws them.
    double viewY = 0;
    for (const xmlNodePtr child : svg.children(svg.byClass("view").at(0))) {
      if (svg.attribute(child, "href") == "#frame") viewY = svg.number(child, "y");
    }
    const std::vector<xmlNodePtr> supports = svg.members("support");
    ASSERT_EQ(supports.size(), a.reactions.size());
    std::vector<std::string> expected;
    std::vector<std::string> found;
    const std::vector<xmlNodePtr> arrows = svg.members("reaction");
    for (std::size_t k = 0; k < a.reactions.size(); ++k) {
      const Reaction& r = a.reactions[k];
      const XY p{svg.number(supports[k], "x"), svg.number(supports[k], "y") + viewY};
      // The arrows at this support, by the kind of component they draw.
      int fx = 0, fy = 0, mz = 0;  // the sign each arrow shows, 0 for none
      int count = 0;
      for (const xmlNodePtr arrow : arrows) {
        const std::string path = svg.attribute(arrow, "d");
        const std::vector<double> n = pathNumbers(path);
        if (path.find('A') != std::string::npos) {
          if (std::fabs(n[0] - p.x - 8) > 1 || std::fabs(n[1] - p.y) > 16) continue;
          mz = path.find("A16 16 0 0 0") != std::string::npos ? 1 : -1;  // sweep 0: counter-clockwise on screen
        } else if (n[0] == n[2] && n[0] == p.x && n[1] > p.y) {
          fy = n[3] < n[1] ? 1 : -1;
        } else if (n[1] == n[3] && n[1] >= p.y && n[1] <= p.y + 25 && std::max(n[0], n[2]) < p.x &&
                   std::min(n[0], n[2]) > p.x - 60) {
          fx = n[2] > n[0] ? 1 : -1;
        } else {
          continue;
        }
        ++count;
      }
      int shown = 0;
      const double values[3] = {r.fx, r.fy, r.mz};
      const int signs[3] = {fx, fy, mz};
      for (int c = 0; c < 3; ++c) {
        if (std::fabs(values[c]) < 0.005) continue;
        ++shown;
        (values[c] > 0 ? positive : negative)[c]++;
        EXPECT_EQ(signs[c], values[c] > 0 ? 1 : -1) << "component " << c << " of the support at node " << r.node
                                                    << ": " << values[c];
        char text[32];
        std::snprintf(text, sizeof text, "%.2f %s", std::fabs(values[c]), c == 2 ? "t·m" : "t");
        expected.push_back(text);
      }
      EXPECT_EQ(count, shown) << "one arrow a component, at node " << r.node;
    }
    EXPECT_TRUE(svg.byClass("note").empty()) << "every reaction labelled";
    found = svg.texts("reaction-values");
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
  }
  for (int c = 0; c < 3; ++c) {
    EXPECT_GT(positive[c], 0) << "component " << c;
    EXPECT_GT(negative[c], 0) << "component " << c;
  }
}

// A frame that does not move and carries nothing: the views are there,
// with nothing drawn on them and no scale, and the heading says so.
TEST(DiagramsSvg, FrameAtRest) {
  const datos::Datos d = twoNodes(4, 0, true);
  Analysis a;
  a.nodes = {{1, 0, 0, 0}, {2, 0, 0, 0}};
  a.reactions = {{1, 0, 0, 0}, {2, 0, 0, 0}};
  a.bars = {{1, 1, 2, 0, 0, 0, 0, 0, 0}};
  const SvgDocument svg(diagramsSvg(d, a));
  ASSERT_TRUE(svg.wellFormed());
  for (const char* cls : {"deformed", "moment", "shear", "axial", "reaction"}) {
    EXPECT_TRUE(svg.members(cls).empty()) << cls;
  }
  EXPECT_TRUE(svg.byClass("scale").empty());
  EXPECT_NE(heading(svg, "deformed-view").find("el pórtico no se mueve"), std::string::npos);
  EXPECT_TRUE(svg.byClass("note").empty());
}

// Results for a frame from portico, made up bar by bar (the drawing needs no
// equilibrium): the beams as clamped under their load, the columns swaying
// with the floor.
Analysis madeUpResults(const datos::Datos& d) {
  Analysis a;
  for (std::size_t n = 0; n < d.abscisas.size(); ++n) {
    const double level = d.ordenadas[n];
    a.nodes.push_back({static_cast<int>(n + 1), 0.001 * level, -0.0001 * level, -0.0002 * (n % 3)});
  }
  for (const datos::DatosSupport& s : d.apoyos) a.reactions.push_back({s.node, -0.7, 10.0 + s.node, 1.3});
  for (std::size_t b = 0; b < d.barras.size(); ++b) {
    const datos::DatosBar& bar = d.barras[b];
    const double span = std::fabs(d.abscisas[bar.to - 1] - d.abscisas[bar.from - 1]);
    const int i = bar.from, j = bar.to, k = static_cast<int>(b + 1);
    if (bar.type == 2) {
      const double v = 1.5 * span / 2, m = 1.5 * span * span / 12;
      a.bars.push_back({k, i, j, 0.3, v, m, -0.3, v, -m});
    } else {
      a.bars.push_back({k, i, j, 20.0 - k % 7, 0.9, 1.4 + 0.01 * k, -20.0 + k % 7, -0.9, 1.3});
    }
  }
  return a;
}

TEST(DiagramsSvg, LabelsNeverOverlap) {
  for (const auto& [pisos, vanos] : {std::pair{2, 3}, {8, 12}, {4, 1}, {40, 30}}) {
    SCOPED_TRACE(std::to_string(pisos) + " floors, " + std::to_string(vanos) + " bays");
    const datos::Datos d = datos::readDatos(testing::wholeFileOf(testing::regularFrame(pisos, vanos)));
    const SvgDocument svg(diagramsSvg(d, madeUpResults(d)));
    ASSERT_TRUE(svg.wellFormed());
    const std::vector<SvgLabel> labels = labelsOf(svg);
    EXPECT_GT(labels.size(), 8u);
    std::vector<std::string> overlapping;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      for (std::size_t j = i + 1; j < labels.size(); ++j) {
        if (overlap(labels[i], labels[j])) overlapping.push_back(labels[i].text + " / " + labels[j].text);
      }
    }
    EXPECT_TRUE(overlapping.empty()) << ::testing::PrintToString(overlapping);
    // Every label stands inside the picture.
    const double width = svg.number(svg.root(), "width");
    for (const SvgLabel& l : labels) {
      EXPECT_GE(l.x0, 0) << l.text;
      EXPECT_LE(l.x1, width) << l.text;
    }
    EXPECT_EQ(svg.members("moment").size(), d.barras.size());
  }
}

// No line strikes a label through: not the frame's bars, the curves and
// outlines of any view, nor the reaction arrows; on the worked example and
// on a frame of 3 floors and 2 bays, both analysed, and on frames of made-up
// results.
TEST(DiagramsSvg, NoLabelOnALine) {
  struct Case {
    const char* name;
    datos::Datos datos;
    bool analysed;
  };
  const std::vector<Case> cases = {
      {"worked example", datos::readDatos(testing::kExampleFile), true},
      {"3 floors, 2 bays", datos::readDatos(testing::wholeFileOf(testing::regularFrame(3, 2))), true},
      {"2 floors, 3 bays, made up", datos::readDatos(testing::wholeFileOf(testing::regularFrame(2, 3))), false},
      {"4 floors, 1 bay, made up", datos::readDatos(testing::wholeFileOf(testing::regularFrame(4, 1))), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Analysis a = c.analysed ? analyse(c.datos) : madeUpResults(c.datos);
    const SvgDocument svg(diagramsSvg(c.datos, a));
    ASSERT_TRUE(svg.wellFormed());
    const std::vector<SvgLabel> labels = labelsOf(svg);
    // Labels there are, and lines to keep off: the check is not empty.
    EXPECT_GT(labels.size(), 10 * c.datos.barras.size() / 3);
    EXPECT_GT(linesOf(svg).size(), 4 * c.datos.barras.size());
    const std::vector<std::string> struck = labelsOnLines(svg);
    EXPECT_TRUE(struck.empty()) << struck.size() << " of " << labels.size() << ": "
                                << ::testing::PrintToString(struck);
  }
}

// The largest frame gives a picture of bounded size whose notes say how many
// values were left out; the largest of each view is always labelled.
TEST(DiagramsSvg, LargestFrame) {
  const datos::Datos d = datos::readDatos(testing::wholeFileOf(testing::largestFrame()));
  const Analysis a = madeUpResults(d);
  const std::string picture = diagramsSvg(d, a);
  EXPECT_LT(picture.size(), 40u << 20);
  const SvgDocument svg(picture);
  ASSERT_TRUE(svg.wellFormed());
  std::vector<std::string> notes;
  for (const xmlNodePtr t : svg.byClass("note")) notes.push_back(svg.text(t));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find(" valores no caben sin tapar una línea u otro valor y se omiten"), std::string::npos)
      << notes[0];
  EXPECT_TRUE(has(svg.texts("axial-values"), "-20.00"));
  const double height = svg.number(svg.root(), "height");
  EXPECT_LT(height, 4 * 20000 + 2000);
}

// What the reader left out of the file is said under the title, and the
// picture is wide enough for it.
TEST(DiagramsSvg, ReaderNotesUnderTheTitle) {
  FixedBeam beam;
  const std::string note(150, 'x');
  beam.datos.notes = {"two nodal loads name nodes that the file does not hold: left out", note};
  const SvgDocument svg(diagramsSvg(beam.datos, beam.analysis));
  std::vector<std::string> notes;
  for (const xmlNodePtr t : svg.byClass("note")) notes.push_back(svg.text(t));
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "Two nodal loads name nodes that the file does not hold: left out.",
                       "X" + note.substr(1) + "."}));
  EXPECT_GE(svg.number(svg.root(), "width"), 151 * 0.6 * 11);
}

// The worked example, analysed: the values labelled are those of the report
// (beam 5's moment at node 6 is M2 = -4.452 t·m, its sagging 2.20 t·m; the
// middle base holds 14.153 t), and a real renderer draws every view in its
// colour.
TEST(DiagramsSvg, WorkedExampleAnalysedAndRendered) {
  testing::TempWorkingDir dir;
  const datos::Datos d = datos::readDatos(testing::kExampleFile);
  const Analysis a = analyse(d);
  const std::string picture = diagramsSvg(d, a);
  const SvgDocument svg(picture);
  ASSERT_TRUE(svg.wellFormed());
  const std::vector<std::string> moments = svg.texts("moment-values");
  EXPECT_TRUE(has(moments, "-4.45") && has(moments, "2.20")) << ::testing::PrintToString(moments);
  EXPECT_TRUE(has(svg.texts("reaction-values"), "14.15 t"));
  EXPECT_EQ(svg.members("moment").size(), d.barras.size());
  EXPECT_EQ(svg.members("deformed").size(), d.barras.size());

  const testing::Raster image = testing::rendered(picture, "diagrams");
  ASSERT_EQ(image.error, "");
  EXPECT_EQ(image.width, static_cast<unsigned>(svg.number(svg.root(), "width")));
  EXPECT_EQ(image.height, static_cast<unsigned>(svg.number(svg.root(), "height")));
  std::size_t inked = 0, orange = 0, green = 0, purple = 0;
  for (std::size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
    const int r = image.rgb[i], g = image.rgb[i + 1], b = image.rgb[i + 2];
    if (r < 200 || g < 200 || b < 200) ++inked;
    if (r > 160 && g > 60 && g < 130 && b < 60) ++orange;   // the deformed shape
    if (g > r + 25 && g > b + 15) ++green;                  // the shear
    if (r > b - 60 && b > g + 30 && r > g + 10) ++purple;   // the axial force
  }
  const std::size_t total = image.rgb.size() / 3;
  EXPECT_GT(inked, total / 100);
  EXPECT_LT(inked, total / 2);
  EXPECT_GT(orange, 2000u);
  EXPECT_GT(green, 5000u);
  EXPECT_GT(purple, 4000u);
}

// The picture of the README is the worked example's, as drawn now. After a
// change to the drawing, make it again:
//   build/portico-calc tests/data/worked-example.DATOS -o /dev/null --svg doc/worked-example-diagrams.svg
//   rsvg-convert -o doc/worked-example-diagrams.png doc/worked-example-diagrams.svg
TEST(DiagramsSvg, CommittedPictureOfTheWorkedExampleIsCurrent) {
  const datos::Datos d = datos::readDatos(testing::kExampleFile);
  EXPECT_TRUE(diagramsSvg(d, analyse(d)) ==
              testing::readWholeFile(std::string(PORTICO_DOC_DIR) + "/worked-example-diagrams.svg"))
      << "doc/worked-example-diagrams.svg is not what the program draws";
}

// The views drawn apart, in any grouping, some left for the assembly to
// draw, put together as the whole picture is: byte for byte, notes of the
// values left out included (the 40 x 30 frame drops many), and the titles
// and reader's notes that move the views down.
TEST(DiagramsSvg, ViewsDrawnApartMakeTheWholePicture) {
  struct Case {
    const char* name;
    datos::Datos datos;
    Analysis analysis;
  };
  std::vector<Case> cases;
  {
    const datos::Datos d = datos::readDatos(testing::kExampleFile);
    cases.push_back({"worked example", d, analyse(d)});
  }
  {
    const datos::Datos d = datos::readDatos(testing::wholeFileOf(testing::regularFrame(40, 30)));
    cases.push_back({"40 floors, 30 bays, made up", d, madeUpResults(d)});
  }
  {
    FixedBeam beam;
    beam.datos.titulo.clear();
    beam.datos.notes = {"a note of the reader's"};
    cases.push_back({"fixed beam, no title, a note", beam.datos, beam.analysis});
  }
  const std::vector<std::vector<std::vector<int>>> groupings = {
      {{0, 2}, {1, 3}}, {{3}, {1}, {0}, {2}}, {{0, 1, 2, 3}}, {{3, 1}}, {}, {{2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string whole = diagramsSvg(c.datos, c.analysis);
    if (std::string_view(c.name).starts_with("40")) {
      ASSERT_NE(whole.find("se omiten"), std::string::npos);
    }
    for (const auto& grouping : groupings) {
      SCOPED_TRACE(::testing::PrintToString(grouping));
      std::vector<DiagramsView> views;
      for (const std::vector<int>& group : grouping) {
        std::vector<DiagramsView> drawn = diagramsViews(c.datos, c.analysis, group);
        ASSERT_EQ(drawn.size(), group.size());
        for (std::size_t k = 1; k < drawn.size(); ++k) EXPECT_LT(drawn[k - 1].index, drawn[k].index);
        for (DiagramsView& v : drawn) views.push_back(std::move(v));
      }
      const std::string assembled = diagramsOfViews(c.datos, c.analysis, views);
      EXPECT_TRUE(assembled == whole) << assembled.size() << " bytes against " << whole.size();
    }
  }
  const FixedBeam beam;
  for (const std::vector<int>& wrong : {std::vector<int>{4}, {-1}, {1, 1}}) {
    std::vector<DiagramsView> views;
    for (const int index : wrong) views.push_back({index, "", 0});
    EXPECT_THROW(diagramsOfViews(beam.datos, beam.analysis, views), std::invalid_argument);
  }
}

TEST(DiagramsSvg, AnalysisOfAnotherFrameIsRefused) {
  const FixedBeam beam;
  Analysis tooFew = beam.analysis;
  tooFew.bars.clear();
  EXPECT_THROW(diagramsSvg(beam.datos, tooFew), std::invalid_argument);
}

}  // namespace
}  // namespace portico::calc
