#include "calc/diagrams_svg.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "calc/bar_diagrams.hpp"
#include "svg/svg_layout.hpp"

namespace portico::calc {

using datos::Datos;
using svg::Anchor;
using svg::appendNumber;
using svg::appendPoint;
using svg::appendXY;
using svg::FrameLayout;
using svg::kMargin;
using svg::kNoteSize;
using svg::kValueSize;
using svg::Point;
using svg::valueText;

namespace {

constexpr double kHeadingSize = 12;
constexpr double kLargestOrdinate = 80;  // pixels, for the largest value of a force
constexpr double kSmallestOrdinate = 6;
constexpr double kOrdinateShare = 0.3;   // of the shortest bar, for the largest ordinate
constexpr double kDeformedShare = 0.06;  // of the frame's longer side, for the largest displacement
constexpr double kLeastDrawn = 0.3;      // pixels: a curve that never leaves its bar by more is not drawn
constexpr double kReactionArrow = 36;
constexpr double kMomentRadius = 16;
constexpr double kLabelGap = 3;
constexpr double kLeaderFrom = 6;        // pixels between a value's point and its label, from which a leader joins them
constexpr double kLineClearance = 0.5;   // pixels kept between a label and a line, beyond the line's half width
constexpr double kNoise = 1e-9;          // of the largest force
constexpr double kViewGap = 18;

enum class Kind { Deformed, Moment, Shear, Axial };

struct KindText {
  const char* cls;
  const char* values;
  const char* leaders;
  const char* heading;
  const char* unit;
};

KindText textOf(Kind kind) {
  switch (kind) {
    case Kind::Deformed: return {"deformed", "deformed-values", "deformed-leaders", "Deformada", "mm"};
    case Kind::Moment:
      return {"moment", "moment-values", "moment-leaders",
              "Momento flector M (t·m), dibujado del lado traccionado", "t·m"};
    case Kind::Shear:
      return {"shear", "shear-values", "shear-leaders",
              "Esfuerzo cortante V (t), V = dM/dx; el positivo, del lado +y'", "t"};
    case Kind::Axial:
      return {"axial", "axial-values", "axial-leaders",
              "Esfuerzo axil N (t), positivo en tracción; el positivo, del lado +y'", "t"};
  }
  return {};
}

// The characters of a UTF-8 text, for its width: "t·m" is three.
std::size_t characters(std::string_view utf8) {
  return static_cast<std::size_t>(std::count_if(
      utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// 1, 2 or 5 times a power of ten: the largest not above v, for v > 0.
double roundDown(double v) {
  const double power = std::pow(10.0, std::floor(std::log10(v)));
  for (const double m : {5.0, 2.0, 1.0}) {
    if (m * power <= v * (1 + 1e-12)) return m * power;
  }
  return power / 2;
}

// A factor as the heading shows it: "200", "2.5e+06" where it is huge.
std::string factorText(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, v >= 1e6 || v < 1 ? "%.3g" : "%.0f", v);
  return buffer;
}

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(double k, Point a) { return {k * a.x, k * a.y}; }

// The data of a path, in tenths of a pixel: the first point absolute, every
// segment after it relative to where it starts, for a short text. The line
// it draws, its curves in short straight pieces, goes into the lines that
// labels keep off.
class PathData {
 public:
  PathData(std::string& out, svg::LineSpace& lines, double halfWidth, Point start)
      : out_(out), lines_(lines), halfWidth_(halfWidth), at_(tenths(start)), first_(at_) {
    out_ += "<path d=\"M";
    appendXY(out_, at_);
  }
  void line(Point to) {
    out_ += 'l';
    const Point from = at_;
    step(to);
    lines_.add(from, at_, halfWidth_);
  }
  void quadratic(Point control, Point to) {
    out_ += 'q';
    offset(control);
    out_ += ' ';
    const Point from = at_;
    const Point c = tenths(control);
    step(to);
    trace([&](double t) { return ((1 - t) * (1 - t)) * from + (2 * t * (1 - t)) * c + (t * t) * at_; }, from);
  }
  void cubic(Point c1, Point c2, Point to) {
    out_ += 'c';
    offset(c1);
    out_ += ' ';
    offset(c2);
    out_ += ' ';
    const Point from = at_;
    const Point k1 = tenths(c1);
    const Point k2 = tenths(c2);
    step(to);
    trace(
        [&](double t) {
          const double u = 1 - t;
          return (u * u * u) * from + (3 * u * u * t) * k1 + (3 * u * t * t) * k2 + (t * t * t) * at_;
        },
        from);
  }
  void close() {
    out_ += 'z';
    lines_.add(at_, first_, halfWidth_);
  }
  void end() { out_ += "\"/>\n"; }

 private:
  static Point tenths(Point p) { return {std::round(p.x * 10) / 10, std::round(p.y * 10) / 10}; }
  void offset(Point p) { appendXY(out_, tenths(p) - at_); }
  void step(Point to) {
    offset(to);
    at_ = tenths(to);
  }
  // A curve from its start to at_, in straight pieces a few pixels long,
  // each close to the curve.
  template <typename Curve>
  void trace(const Curve& curve, Point from) {
    const double reach = std::hypot(at_.x - from.x, at_.y - from.y) +
                         std::hypot(curve(0.5).x - from.x, curve(0.5).y - from.y);
    // Clamped before it becomes an int: a far-off node makes the reach huge.
    const double wanted = std::ceil(reach / 6);
    const int pieces = wanted >= 32 ? 32 : wanted > 2 ? static_cast<int>(wanted) : 2;
    Point last = from;
    for (int k = 1; k <= pieces; ++k) {
      const Point p = k == pieces ? at_ : curve(static_cast<double>(k) / pieces);
      lines_.add(last, p, halfWidth_);
      last = p;
    }
  }
  std::string& out_;
  svg::LineSpace& lines_;
  double halfWidth_;
  Point at_;
  Point first_;
};

// A bar as drawn: its ends in pixels; its direction and the perpendicular
// on its +y' side as unit vectors of the picture (whose y grows downwards),
// for the ordinates of the forces; and the pixels of a metre along its local
// axes x' and y', for the displacements (the same as the unit vectors times
// the scale, unless the frame is drawn at two scales).
struct BarPx {
  Point a, b;
  Point along;
  Point across;
  Point metreX;
  Point metreY;
  Point at(const BarLine& bar, double x) const { return a + (x / bar.length) * (b - a); }
};

// A point in whole pixels, for a set of the points labelled.
struct PointHash {
  std::size_t operator()(const std::pair<long long, long long>& p) const {
    const auto x = static_cast<std::uint64_t>(p.first);
    const auto y = static_cast<std::uint64_t>(p.second);
    return static_cast<std::size_t>((x * 0x9E3779B97F4A7C15ULL) ^ (y + 0x7F4A7C15ULL + (x << 6) + (x >> 2)));
  }
};

// A value to label: where it stands and which way its label moves off.
struct Mark {
  double magnitude;
  Point tip;
  Point outwards;  // unit
  Point along;     // unit, the bar's direction, to slide the label along it: into the bar at its ends
  std::string text;
  bool atEnd = false;  // at an end of its bar, where a label past the end would seem another bar's
};

class Drawing {
 public:
  Drawing(const Datos& datos, const Analysis& analysis, const std::vector<ShapeView>& shapes,
          const std::vector<ModeView>& modes)
      : d_(datos), a_(analysis), f_(datos), bars_(barLines(datos, analysis)), shapes_(shapes), modes_(modes) {}

  std::string render() {
    measure();
    std::string body;
    double y = top();
    for (const Kind kind : kResultViews) y = view(body, kind, y);
    for (const ShapeView& shape : shapes_) y = shapeView(body, shape, y);
    for (std::size_t k = 0; k < modes_.size(); ++k) y = modeView(body, k, y);
    return document(body, y);
  }

  // The views of the results asked for (by their index in kResultViews),
  // each drawn where the whole picture has it.
  std::vector<DiagramsView> views(const std::vector<int>& indices) {
    measure();
    std::vector<DiagramsView> drawn;
    double y = top();
    for (int k = 0; k < kViews; ++k) {
      const Kind kind = kResultViews[k];
      if (std::find(indices.begin(), indices.end(), k) == indices.end()) {
        y = viewPlace(kind, y).next;
        continue;
      }
      const std::size_t before = dropped_;
      DiagramsView v{k, {}, 0};
      y = view(v.svg, kind, y);
      v.dropped = dropped_ - before;
      drawn.push_back(std::move(v));
    }
    return drawn;
  }

  // The whole picture of the views of the results, those not given drawn
  // here.
  std::string assemble(std::vector<DiagramsView> given) {
    const DiagramsView* byIndex[kViews] = {};
    for (const DiagramsView& v : given) {
      if (v.index < 0 || v.index >= kViews || byIndex[v.index]) {
        throw std::invalid_argument("a view of the diagrams that is none of the four, or one given twice");
      }
      byIndex[v.index] = &v;
    }
    std::vector<int> missing;
    for (int k = 0; k < kViews; ++k) {
      if (!byIndex[k]) missing.push_back(k);
    }
    const std::vector<DiagramsView> drawn = views(missing);  // (measures the frame, even when none is missing)
    for (const DiagramsView& v : drawn) byIndex[v.index] = &v;
    std::string body;
    std::size_t dropped = 0;
    double y = top();
    for (int k = 0; k < kViews; ++k) {
      body += byIndex[k]->svg;
      dropped += byIndex[k]->dropped;
      y = viewPlace(kResultViews[k], y).next;
    }
    dropped_ = dropped;
    return document(body, y);
  }

 private:
  static constexpr int kViews = 4;
  static constexpr Kind kResultViews[kViews] = {Kind::Deformed, Kind::Moment, Kind::Shear, Kind::Axial};

  // The document, its views' body ending at y.
  std::string document(const std::string& body, double y) {
    height_ = y - kViewGap + kMargin;
    const std::string rules = std::string(kRules) + std::string(modes_.empty() ? "" : kShapeRule);
    return svg::document(width_, height_, rules, defs(), d_.titulo, noteTop(), noteLines(), body);
  }

  static constexpr std::string_view kRules =
      ".view-title{fill:#000;font-weight:bold}\n"
      ".deformed{stroke:#c05800;stroke-width:2;fill:none}\n"
      ".moment{stroke:#1f4e9c;stroke-width:1;fill:#1f4e9c;fill-opacity:0.22}\n"
      ".shear{stroke:#1b7f3b;stroke-width:1;fill:#1b7f3b;fill-opacity:0.22}\n"
      ".axial{stroke:#7b3fa0;stroke-width:1;fill:#7b3fa0;fill-opacity:0.22}\n"
      ".deformed-values{fill:#c05800}\n"
      ".moment-values{fill:#1f4e9c}\n"
      ".shear-values{fill:#1b7f3b}\n"
      ".axial-values{fill:#7b3fa0}\n"
      ".reaction{stroke:#b3261e;stroke-width:2;fill:none}\n"
      ".reaction-values{fill:#b3261e}\n"
      ".deformed-leaders,.moment-leaders,.shear-leaders,.axial-leaders,.reaction-leaders{fill:none;stroke-width:0.7}\n"
      ".deformed-leaders{stroke:#c05800}\n"
      ".moment-leaders{stroke:#1f4e9c}\n"
      ".shear-leaders{stroke:#1b7f3b}\n"
      ".axial-leaders{stroke:#7b3fa0}\n"
      ".reaction-leaders{stroke:#b3261e}\n"
      ".scale{stroke:#000;stroke-width:1;fill:none}\n"
      ".scale-value{fill:#000;stroke:none}\n";
  static constexpr std::string_view kShapeRule = ".shape{stroke:#0f766e;stroke-width:2;fill:none}\n";

  bool drawable(const BarLine& bar) const {
    const datos::DatosBar& b = d_.barras[static_cast<std::size_t>(bar.bar - 1)];
    return bar.length > 0 && f_.positioned(b.from) && f_.positioned(b.to);
  }

  BarPx geometry(const BarLine& bar, Point origin) const {
    const datos::DatosBar& b = d_.barras[static_cast<std::size_t>(bar.bar - 1)];
    BarPx g{f_.px(b.from, origin), f_.px(b.to, origin), {}, {}, {}, {}};
    const double length = std::hypot(g.b.x - g.a.x, g.b.y - g.a.y);
    g.along = length > 0 ? (1 / length) * (g.b - g.a) : Point{bar.cosine, -bar.sine};
    g.across = {g.along.y, -g.along.x};
    g.metreX = {bar.cosine * f_.scaleX, -bar.sine * f_.scaleY};
    g.metreY = {-bar.sine * f_.scaleX, -bar.cosine * f_.scaleY};
    return g;
  }

  static double value(Kind kind, const BarLine& bar, double x) {
    switch (kind) {
      case Kind::Moment: return bendingMoment(bar, x);
      case Kind::Shear: return shearForce(bar, x);
      case Kind::Axial: return axialForce(bar, x);
      case Kind::Deformed: break;
    }
    return 0;
  }

  static Extremes extremes(Kind kind, const BarLine& bar) {
    switch (kind) {
      case Kind::Moment: return momentExtremes(bar);
      case Kind::Shear: return shearExtremes(bar);
      case Kind::Axial: return axialExtremes(bar);
      case Kind::Deformed: break;
    }
    return {};
  }

  // The side a positive value is drawn on: the moment on the fibres in
  // tension, -y' where it is positive; the others on +y'.
  static double side(Kind kind) { return kind == Kind::Moment ? -1 : 1; }

  // The largest values, the scale of every view and the room around the frame.
  void measure() {
    double shortest = 0;
    mostMoved_.clear();
    for (const BarLine& bar : bars_) {
      if (!drawable(bar)) {
        mostMoved_.push_back({});
        continue;
      }
      const BarPx g = geometry(bar, {});
      const double length = std::hypot(g.b.x - g.a.x, g.b.y - g.a.y);
      if (length > 0 && (shortest == 0 || length < shortest)) shortest = length;
      for (const Kind kind : {Kind::Moment, Kind::Shear, Kind::Axial}) {
        const Extremes e = extremes(kind, bar);
        double& largest = largest_[static_cast<std::size_t>(kind)];
        largest = std::max({largest, std::fabs(e.least.value), std::fabs(e.greatest.value)});
      }
      mostMoved_.push_back(calc::largestDisplacement(bar));
      largestDisplacement_ = std::max(largestDisplacement_, mostMoved_.back().value);
    }
    ordinate_ = std::clamp(kOrdinateShare * shortest, kSmallestOrdinate, kLargestOrdinate);
    // A force that is the rounding of the others' sums, and nothing more, is
    // not drawn: its scale would blow the crumbs up to full size.
    const double noise = kNoise * std::max({largest_[1], largest_[2], largest_[3]});
    for (const Kind kind : {Kind::Moment, Kind::Shear, Kind::Axial}) {
      const double largest = largest_[static_cast<std::size_t>(kind)];
      perUnit_[static_cast<std::size_t>(kind)] =
          largest > noise && std::isfinite(largest) ? ordinate_ / largest : 0;
    }
    const double extent = std::max(f_.widthPx(), f_.heightPx());
    if (largestDisplacement_ > 0 && std::isfinite(largestDisplacement_)) {
      const double target = std::max(12.0, kDeformedShare * extent);
      factor_ = roundDown(target / (largestDisplacement_ * f_.scale));
    }
    const double deformedPx = largestDisplacement_ * factor_ * f_.scale;
    room_ = std::max({ordinate_, deformedPx, kMomentRadius}) + kValueSize + 2 * kLabelGap + 4;
    side_ = std::max(room_ + svg::textWidth(8, kValueSize), kReactionArrow + 20 + svg::textWidth(9, kValueSize));
    // The supports by node, and the room under the deepest for the reactions.
    supportAt_.assign(f_.positionedCount + 1, 0);
    double deepest = 0;
    for (std::size_t k = 0; k < d_.apoyos.size(); ++k) {
      const int node = d_.apoyos[k].node;
      if (!f_.positioned(node)) continue;
      supportAt_[static_cast<std::size_t>(node)] = k + 1;
      deepest = std::max(deepest, supportBoxAt(node, {}).y1);
    }
    below_ = std::max(room_, deepest + 4 + kReactionArrow + kValueSize + 6);
    left_ = kMargin + side_;
    width_ = left_ + f_.widthPx() + side_ + kMargin;
    for (const Kind kind : {Kind::Deformed, Kind::Moment, Kind::Shear, Kind::Axial}) {
      width_ = std::max(width_, 2 * kMargin + svg::textWidth(characters(heading(kind)), kHeadingSize) + 120);
    }
    for (const ShapeView& shape : shapes_) {
      width_ = std::max(width_, 2 * kMargin + svg::textWidth(characters(shape.heading), kHeadingSize) + 120);
    }
    for (const ModeView& mode : modes_) {
      width_ = std::max(width_, 2 * kMargin + svg::textWidth(characters(mode.heading), kHeadingSize) + 120);
    }
    // The frame's bars and supports, once, for every view.
    frame_ += "<g id=\"frame\">\n";
    svg::appendBars(frame_, d_, f_, {left_, 0});
    svg::appendSupports(frame_, d_, f_, {left_, 0});
    frame_ += "</g>\n";
  }

  // Where the notes start, under the title, and the first view under them.
  double noteTop() const { return kMargin + (d_.titulo.empty() ? 0 : svg::kTitleSize + 8); }
  double top() const { return noteTop() + 8; }

  std::string heading(Kind kind) const {
    if (shape_) return shape_->heading + ": dibujada " + factorText(factor_) + " veces su tamaño";
    if (kind != Kind::Deformed) return textOf(kind).heading;
    std::string text = "Deformada: ";
    text += factor_ > 0 ? "desplazamientos (mm) dibujados " + factorText(factor_) + " veces su tamaño"
                        : "el pórtico no se mueve";
    text += "; reacciones (t, t·m) en el sentido en que actúan sobre la estructura";
    return text;
  }

  std::string defs() const {
    return frame_ +
           "<marker id=\"reaction-head\" viewBox=\"0 0 10 10\" refX=\"10\" refY=\"5\" markerUnits=\"userSpaceOnUse\" "
           "markerWidth=\"10\" markerHeight=\"10\" orient=\"auto\"><path d=\"M0 1L10 5L0 9z\" "
           "fill=\"#b3261e\" stroke=\"none\"/></marker>\n";
  }

  // Where a view of the kind from y down stands: its heading's baseline, the
  // frame's top-left corner, its bottom, and where the next view starts.
  struct ViewPlace {
    double baseline;
    Point origin;
    double bottom;
    double next;
  };
  ViewPlace viewPlace(Kind kind, double y) const {
    const double baseline = y + kHeadingSize;
    const Point origin{left_, baseline + 6 + room_};
    const double bottom = origin.y + f_.heightPx() + (kind == Kind::Deformed ? below_ : room_);
    return {baseline, origin, bottom, bottom + kViewGap};
  }

  // One view, from y down; gives where the next one starts. Its labels
  // keep to its own band, in a space of their own: a view is drawn the same
  // whether the views above it were drawn before it or not.
  double view(std::string& out, Kind kind, double y) {
    const KindText text = textOf(kind);
    out += "<g class=\"view\" id=\"";
    out += shape_ ? shape_->id : std::string(text.cls) + "-view";
    out += "\">\n<text class=\"view-title\"";
    const ViewPlace place = viewPlace(kind, y);
    const double baseline = place.baseline;
    appendPoint(out, kMargin, baseline);
    out += " font-size=\"";
    appendNumber(out, kHeadingSize);
    out += "\">";
    svg::appendEscaped(out, heading(kind));
    out += "</text>\n";
    if (kind != Kind::Deformed) scaleBar(out, kind, baseline);
    const Point origin = place.origin;
    const double bottom = place.bottom;
    band_ = {0, baseline + 5, width_, bottom + kViewGap / 2};
    space_ = svg::LabelSpace();
    // The supports' symbols of this view stay clear of labels, and so do its
    // lines: the bars, and the curves and arrows drawn over them.
    for (const datos::DatosSupport& s : d_.apoyos) {
      if (f_.positioned(s.node)) space_.place(supportBoxAt(s.node, f_.px(s.node, origin)));
    }
    lines_.reset(band_);
    for (const datos::DatosBar& b : d_.barras) {
      if (!f_.positioned(b.from) || !f_.positioned(b.to)) continue;
      const double halfWidth = (b.type == 1 ? 1.25 : b.type == 2 ? 1.75 : 1.0) + kLineClearance;
      lines_.add(f_.px(b.from, origin), f_.px(b.to, origin), halfWidth);
    }
    out += "<use href=\"#frame\"";
    appendPoint(out, 0, origin.y);
    if (kind == Kind::Deformed) out += " opacity=\"0.35\"";
    out += "/>\n";
    std::vector<Mark> marks;
    svg::openGroup(out, text.cls);
    for (std::size_t i = 0; i < bars_.size(); ++i) {
      const BarLine& bar = bars_[i];
      if (!drawable(bar)) continue;
      if (kind == Kind::Deformed) {
        // A shape's view labels no value.
        deformedBar(out, bar, geometry(bar, origin), shape_ ? nullptr : &mostMoved_[i], marks);
      } else {
        forceBar(out, kind, bar, geometry(bar, origin), marks);
      }
    }
    out += "</g>\n";
    if (shape_) marks.clear();
    if (kind == Kind::Deformed && !shape_) reactions(out, origin);
    labels(out, text.values, text.leaders, marks);
    out += "</g>\n";
    return place.next;
  }

  // A shape's view, from y down: each piece of a bar the cubic of its ends'
  // displacements and rotations, the largest displacement drawn as long as
  // the deformed shape's largest.
  double modeView(std::string& out, std::size_t index, double y) {
    const ModeView& view = modes_[index];
    out += "<g class=\"view\" id=\"shape-" + std::to_string(index + 1) + "-view\">\n<text class=\"view-title\"";
    const double baseline = y + kHeadingSize;
    appendPoint(out, kMargin, baseline);
    out += " font-size=\"";
    appendNumber(out, kHeadingSize);
    out += "\">";
    svg::appendEscaped(out, view.heading);
    out += "</text>\n";
    const double drawn = std::max(12.0, kDeformedShare * std::max(f_.widthPx(), f_.heightPx()));
    const double room = std::max(room_, drawn + 4);
    const Point origin{left_, baseline + 6 + room};
    out += "<use href=\"#frame\"";
    appendPoint(out, 0, origin.y);
    out += " opacity=\"0.35\"/>\n";
    svg::openGroup(out, "shape");
    double largest = 0;
    for (const auto& points : view.bars) {
      for (const NodeDisplacement& p : points) largest = std::max({largest, std::fabs(p.ux), std::fabs(p.uy)});
    }
    const double k = largest > 0 ? drawn / (f_.scale * largest) : 0;  // metres of the picture a unit
    for (const BarLine& bar : bars_) {
      const std::size_t b = static_cast<std::size_t>(bar.bar - 1);
      if (!drawable(bar) || b >= view.bars.size() || view.bars[b].size() < 2) continue;
      const std::vector<NodeDisplacement>& points = view.bars[b];
      const BarPx g = geometry(bar, origin);
      const double pieces = static_cast<double>(points.size() - 1);
      const double L = bar.length / pieces;
      const double c = bar.cosine, s = bar.sine;
      for (std::size_t e = 0; e + 1 < points.size(); ++e) {
        const NodeDisplacement& p = points[e];
        const NodeDisplacement& q = points[e + 1];
        const double u1 = c * p.ux + s * p.uy, v1 = -s * p.ux + c * p.uy;
        const double u2 = c * q.ux + s * q.uy, v2 = -s * q.ux + c * q.uy;
        const Point from = g.a + (static_cast<double>(e) / pieces) * (g.b - g.a);
        const Point to = g.a + (static_cast<double>(e + 1) / pieces) * (g.b - g.a);
        // u along the piece is linear, v across it the cubic of v1, r1, v2,
        // r2: together one cubic Bezier, exact.
        const Point a = from + (k * u1) * g.metreX + (k * v1) * g.metreY;
        const Point z = to + (k * u2) * g.metreX + (k * v2) * g.metreY;
        const Point chord = (1 / L) * (to - from) + (k * (u2 - u1) / L) * g.metreX;
        PathData path(out, lines_, 1 + kLineClearance, a);
        path.cubic(a + (L / 3) * (chord + (k * p.rz) * g.metreY), z - (L / 3) * (chord + (k * q.rz) * g.metreY), z);
        path.end();
      }
    }
    out += "</g>\n</g>\n";
    return origin.y + f_.heightPx() + room + kViewGap;
  }

  // A bar of a round value of the force beside the heading.
  void scaleBar(std::string& out, Kind kind, double baseline) {
    const double perUnit = perUnit_[static_cast<std::size_t>(kind)];
    if (perUnit <= 0) return;
    const double largest = largest_[static_cast<std::size_t>(kind)];
    const double v = roundDown(largest / 2);
    const double length = v * perUnit;
    const double x = kMargin + svg::textWidth(characters(heading(kind)), kHeadingSize) + 16;
    const double y = baseline - 4;
    out += "<g class=\"scale\"><path d=\"M";
    appendXY(out, {x, y - 4});
    out += "v8M";
    appendXY(out, {x, y});
    out += 'h';
    appendNumber(out, length);
    out += "M";
    appendXY(out, {x + length, y - 4});
    out += "v8\"/><text class=\"scale-value\"";
    appendPoint(out, x + length + 6, baseline);
    out += " font-size=\"";
    appendNumber(out, kValueSize);
    out += "\">";
    out += factorText(v);
    out += ' ';
    out += textOf(kind).unit;
    out += "</text></g>\n";
  }

  void forceBar(std::string& out, Kind kind, const BarLine& bar, const BarPx& g, std::vector<Mark>& marks) {
    const double k = perUnit_[static_cast<std::size_t>(kind)] * side(kind);
    if (k == 0) return;
    const Extremes e = extremes(kind, bar);
    if (std::max(std::fabs(e.least.value), std::fabs(e.greatest.value)) * std::fabs(k) < kLeastDrawn) return;
    const auto tip = [&](double x) { return g.at(bar, x) + (k * value(kind, bar, x)) * g.across; };
    const std::vector<double> points = breakpoints(bar);
    PathData path(out, lines_, 0.5 + kLineClearance, g.a);
    path.line(tip(0));
    for (std::size_t i = 1; i < points.size(); ++i) {
      const double from = points[i - 1];
      const double to = points[i];
      const auto slope = [&](double x) { return (1 / bar.length) * (g.b - g.a) + (k * shearForce(bar, x)) * g.across; };
      if (kind == Kind::Moment && !bar.elements.empty()) {
        // In second order M takes in the deflection, a cubic along an
        // unloaded element: one cubic Bezier from the values and the
        // slopes, dM/dx = V, at both ends.
        const double third = (to - from) / 3;
        path.cubic(tip(from) + third * slope(from), tip(to) - third * slope(to), tip(to));
      } else if (kind == Kind::Shear && !bar.elements.empty()) {
        // And V its slope, a quadratic there: the quadratic Bezier through
        // the middle.
        const Point middle = tip((from + to) / 2);
        path.quadratic(2 * middle - 0.5 * (tip(from) + tip(to)), tip(to));
      } else if (kind == Kind::Moment && !bar.loads.empty()) {
        // M is quadratic here, and so is its curve: one quadratic Bezier,
        // its control point where the tangents at both ends meet.
        path.quadratic(tip(from) + ((to - from) / 2) * slope(from), tip(to));
      } else {
        path.line(tip(to));
      }
    }
    path.line(g.b);
    path.close();
    path.end();
    // The values at both ends and the extremes between them.
    std::vector<double> at{0, bar.length};
    for (const Extreme& x : {e.least, e.greatest}) {
      if (x.x > 0 && x.x < bar.length) at.push_back(x.x);
    }
    for (const double x : at) {
      const double v = value(kind, bar, x);
      const Point outwards = (v * side(kind) >= 0 ? 1.0 : -1.0) * g.across;
      const bool atEnd = x == 0 || x == bar.length;
      marks.push_back({std::fabs(v), tip(x), outwards, x == bar.length ? -1.0 * g.along : g.along,
                       valueText(v), atEnd});
    }
  }

  // The deformed bar: between its breakpoints one cubic Bezier, from the
  // points and tangents of the curve at both ends, exact for an unloaded bar
  // (a cubic) and close for a loaded one (a quartic, cut in two).
  // A shape view: the deformed view of the shape's displacements, with no
  // loads on the bars, at a factor of its own.
  double shapeView(std::string& out, const ShapeView& shape, double y) {
    Datos unloaded = d_;
    unloaded.cargasBarras.clear();
    unloaded.cargasNudos.clear();
    Analysis moved;
    moved.nodes = shape.shape;
    moved.bars.resize(a_.bars.size());
    std::vector<BarLine> lines = barLines(unloaded, moved);
    double largest = 0;
    for (const BarLine& bar : lines) {
      if (drawable(bar)) largest = std::max(largest, calc::largestDisplacement(bar).value);
    }
    double factor = 0;
    if (largest > 0 && std::isfinite(largest)) {
      const double target = std::max(12.0, kDeformedShare * std::max(f_.widthPx(), f_.heightPx()));
      factor = roundDown(target / (largest * f_.scale));
    }
    std::swap(bars_, lines);
    std::swap(factor_, factor);
    shape_ = &shape;
    const double next = view(out, Kind::Deformed, y);
    shape_ = nullptr;
    std::swap(factor_, factor);
    std::swap(bars_, lines);
    return next;
  }

  // most: the bar's largest displacement, to label; none for no label.
  void deformedBar(std::string& out, const BarLine& bar, const BarPx& g, const Extreme* most,
                   std::vector<Mark>& marks) {
    if (factor_ <= 0) return;
    const double k = factor_;
    const auto point = [&](double x) {
      const LocalDisplacement d = displacement(bar, x);
      return g.at(bar, x) + (k * d.u) * g.metreX + (k * d.v) * g.metreY;
    };
    const auto tangent = [&](double x) {
      return (1 / bar.length) * (g.b - g.a) + (k * axialSlope(bar, x)) * g.metreX + (k * slope(bar, x)) * g.metreY;
    };
    std::vector<double> points = breakpoints(bar);
    if (!bar.loads.empty()) {
      const std::size_t ends = points.size();
      for (std::size_t i = 1; i < ends; ++i) points.push_back((points[i - 1] + points[i]) / 2);
      std::sort(points.begin(), points.end());
    }
    PathData path(out, lines_, 1 + kLineClearance, point(0));
    for (std::size_t i = 1; i < points.size(); ++i) {
      const double from = points[i - 1];
      const double to = points[i];
      const double third = (to - from) / 3;
      path.cubic(point(from) + third * tangent(from), point(to) - third * tangent(to), point(to));
    }
    path.end();
    if (most == nullptr || most->value <= 0) return;
    const LocalDisplacement d = displacement(bar, most->x);
    const Point moved = d.u * g.metreX + d.v * g.metreY;
    const double size = std::hypot(moved.x, moved.y);
    if (size <= 0) return;
    marks.push_back({most->value, point(most->x), (1 / size) * moved, g.along, valueText(most->value * 1000)});
  }

  // The reactions at every support, each component drawn the way it acts on
  // the structure and labelled with its size: the forces as arrows that push
  // on the support or pull away from it, the moment as an arc round the node.
  void reactions(std::string& out, Point origin) {
    svg::openGroup(out, "reaction");
    std::vector<Mark> values;
    for (const Reaction& r : a_.reactions) {
      if (!f_.positioned(r.node)) continue;
      const Point p = f_.px(r.node, origin);
      // Clear of the support's symbol: below it, and left of it.
      const svg::Box symbol = supportBoxAt(r.node, p);
      if (valueText(r.fy) != "0.00") {
        const double near = std::max(symbol.y1, p.y) + 4;
        const double far = near + kReactionArrow;
        arrow(out, {p.x, r.fy > 0 ? far : near}, {p.x, r.fy > 0 ? near : far});
        values.push_back({std::fabs(r.fy), {p.x, far}, {0, 1}, {1, 0}, valueText(std::fabs(r.fy)) + " t"});
      }
      if (valueText(r.fx) != "0.00") {
        const double y = symbol.y1 > p.y + 1 ? p.y + svg::kSupportDepth : p.y;
        const double near = std::min(symbol.x0, p.x) - 3;
        const double far = near - kReactionArrow;
        arrow(out, {r.fx > 0 ? far : near, y}, {r.fx > 0 ? near : far, y});
        values.push_back({std::fabs(r.fx), {far, y}, {-1, 0}, {0, 1}, valueText(std::fabs(r.fx)) + " t"});
      }
      if (valueText(r.mz) != "0.00") {
        // From 60 degrees below the node's right to 60 above it, counter-
        // clockwise for a positive moment.
        const bool ccw = r.mz > 0;
        const auto on = [&](double degrees) {
          const double a = degrees * std::numbers::pi / 180;
          return Point{p.x + kMomentRadius * std::cos(a), p.y - kMomentRadius * std::sin(a)};
        };
        const Point from = on(ccw ? -60 : 60);
        const Point to = on(ccw ? 60 : -60);
        out += "<path marker-end=\"url(#reaction-head)\" d=\"M";
        appendXY(out, from);
        out += 'A';
        appendNumber(out, kMomentRadius);
        out += ' ';
        appendNumber(out, kMomentRadius);
        out += ccw ? " 0 0 0 " : " 0 0 1 ";
        appendXY(out, to);
        out += "\"/>\n";
        // The arc in steps of 10 degrees; its last 40, about the head's
        // length, as wide as the head.
        for (int k = 0; k < 12; ++k) {
          const double a = (ccw ? -60 : 60) + (ccw ? 10 : -10) * k;
          lines_.add(on(a), on(a + (ccw ? 10 : -10)), (k >= 8 ? 4 : 1) + kLineClearance);
        }
        values.push_back({std::fabs(r.mz), {p.x + kMomentRadius, p.y - kMomentRadius * 0.5}, {1, 0}, {0, 1},
                          valueText(std::fabs(r.mz)) + " t·m"});
      }
    }
    out += "</g>\n";
    labels(out, "reaction-values", "reaction-leaders", values);
  }

  // The box of the symbol of the support at a node, at its point p; an empty
  // box at p for a node that is no support.
  svg::Box supportBoxAt(int node, Point p) const {
    const std::size_t n = static_cast<std::size_t>(node);
    if (n >= supportAt_.size() || supportAt_[n] == 0) return {p.x, p.y, p.x, p.y};
    return svg::supportBox(p, svg::supportSymbol(d_.apoyos[supportAt_[n] - 1]));
  }

  // An arrow from one point to another, its head 10 pixels long and 8 wide.
  void arrow(std::string& out, Point from, Point to) {
    out += "<path marker-end=\"url(#reaction-head)\" d=\"M";
    appendXY(out, from);
    out += 'L';
    appendXY(out, to);
    out += "\"/>\n";
    lines_.add(from, to, 1 + kLineClearance);
    const double length = std::hypot(to.x - from.x, to.y - from.y);
    if (length > 0) lines_.add(to - std::min(1.0, 10 / length) * (to - from), to, 4 + kLineClearance);
  }

  // Where a label may stand, nearest first: beyond its point, off it by a
  // gap (the place a label takes when nothing is in the way), slid along the
  // bar, then farther out; then all round the point, at growing distances.
  // Each with its distance from the point, the ones off the outward side a
  // little farther, so that a label keeps to its side where it can, and the
  // ones past the end of its bar much farther.
  static constexpr double kDiagonal = 0.70710678118654752;
  static constexpr Point kCompass[8] = {{1, 0},  {kDiagonal, kDiagonal},   {0, 1},  {-kDiagonal, kDiagonal},
                                        {-1, 0}, {-kDiagonal, -kDiagonal}, {0, -1}, {kDiagonal, -kDiagonal}};
  static void places(const Mark& m, double w, double h, std::vector<std::pair<double, Point>>& out) {
    out.clear();
    const double off = kLabelGap + std::fabs(m.outwards.x) * w / 2 + std::fabs(m.outwards.y) * h / 2;
    const double slide = std::fabs(m.along.x) * (w / 2 + 4) + std::fabs(m.along.y) * (h / 2 + 4);
    const auto add = [&](Point centre, double penalty) {
      const Point d = centre - m.tip;
      // The distance from the point to the nearest side of the box.
      const double gx = std::max(0.0, std::fabs(d.x) - w / 2);
      const double gy = std::max(0.0, std::fabs(d.y) - h / 2);
      const double gap = std::sqrt(gx * gx + gy * gy);
      // At the end of a bar, a label whose middle is past the end comes last.
      const bool past = m.atEnd && d.x * m.along.x + d.y * m.along.y < -0.5;
      out.push_back({gap + penalty + (past ? 40 : 0), centre});
    };
    for (const double s : {0.0, 1.0, -1.0}) add(m.tip + off * m.outwards + (s * slide) * m.along, 0);
    for (int ring = 1; ring <= 4; ++ring) {
      for (const double s : {0.0, 0.5, -0.5, 1.0, -1.0, 1.5, -1.5}) {
        add(m.tip + (off + 5 * ring) * m.outwards + (s * slide) * m.along, 0);
      }
    }
    for (const double reach : {3.0, 9.0, 16.0}) {
      for (const Point u : kCompass) {
        // Far enough along u that the box is reach pixels from the point.
        const double clear = std::min(std::fabs(u.x) > 1e-9 ? (w / 2) / std::fabs(u.x) : 1e300,
                                      std::fabs(u.y) > 1e-9 ? (h / 2) / std::fabs(u.y) : 1e300);
        add(m.tip + (clear + reach) * u, 3);
      }
    }
    // Nearest first, places as near in the order they were added (a stable
    // sort of a few dozen, in place).
    for (std::size_t i = 1; i < out.size(); ++i) {
      const std::pair<double, Point> p = out[i];
      std::size_t j = i;
      for (; j > 0 && p.first < out[j - 1].first; --j) out[j] = out[j - 1];
      out[j] = p;
    }
  }

  // The labels of a group, the largest values first, each beside its point
  // where it meets no label placed before, no line of the view and no
  // support, inside its view; joined to its point by a leader where it
  // stands off it. Values equal but for rounding (the two ends of a
  // symmetric frame) keep the order in which they come, whatever the last
  // bits of the solution.
  void labels(std::string& out, const char* cls, const char* leaderCls, std::vector<Mark>& marks) {
    double largest = 0;
    for (const Mark& m : marks) largest = std::max(largest, m.magnitude);
    order_.clear();
    for (std::size_t i = 0; i < marks.size(); ++i) {
      order_.push_back({largest > 0 ? std::llround(marks[i].magnitude / largest * 1e9) : 0LL, i});
    }
    std::stable_sort(order_.begin(), order_.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::string body;
    std::string leaders;
    std::unordered_set<std::pair<long long, long long>, PointHash> labelled;
    labelled.reserve(marks.size());
    for (const auto& [rank, index] : order_) {
      const Mark& m = marks[index];
      if (m.text == "0.00" || !std::isfinite(m.tip.x) || !std::isfinite(m.tip.y)) continue;
      // One label for a value at a point, where bars meet.
      if (!labelled.insert({std::llround(m.tip.x), std::llround(m.tip.y)}).second) continue;
      const std::size_t chars = characters(m.text);
      const double w = svg::textWidth(chars, kValueSize) + 2;
      const double h = 1.05 * kValueSize + 2;
      bool placed = false;
      places(m, w, h, places_);
      // What stood in the way of the places tried, to try first on the next
      // ones: most of them lie over one another.
      labelsInTheWay_.clear();
      linesInTheWay_.clear();
      const auto blocked = [&](const svg::Box& box) {
        for (const svg::Box& b : labelsInTheWay_) {
          if (box.x0 < b.x1 && b.x0 < box.x1 && box.y0 < b.y1 && b.y0 < box.y1) return true;
        }
        for (const svg::LineSpace::Segment& s : linesInTheWay_) {
          if (s.meets(box)) return true;
        }
        if (const svg::Box* b = space_.firstMet(box)) {
          labelsInTheWay_.push_back(*b);
          return true;
        }
        if (const svg::LineSpace::Segment* s = lines_.firstMet(box)) {
          linesInTheWay_.push_back(*s);
          return true;
        }
        return false;
      };
      for (const auto& [gap, centre] : places_) {
        const double baseline = centre.y + 0.275 * kValueSize;
        const svg::Box box = svg::textBox(centre.x, baseline, chars, kValueSize, Anchor::Middle);
        if (box.x0 < band_.x0 || box.x1 > band_.x1 || box.y0 < band_.y0 || box.y1 > band_.y1) continue;
        if (blocked(box)) continue;
        // A leader from the point to the nearest point of the box, a pixel
        // short of it, crossing no other label.
        const Point end{std::clamp(m.tip.x, box.x0, box.x1), std::clamp(m.tip.y, box.y0, box.y1)};
        const double length = std::hypot(end.x - m.tip.x, end.y - m.tip.y);
        const bool leader = gap > kLeaderFrom && length > 1;
        const Point short_ = leader ? end - (1 / length) * (end - m.tip) : end;
        if (leader && space_.meets(m.tip, short_)) continue;
        if (!space_.place(box)) continue;
        if (leader) {
          leaders += 'M';
          appendXY(leaders, m.tip);
          leaders += 'L';
          appendXY(leaders, short_);
          lines_.add(m.tip, short_, 0.35 + kLineClearance);
        }
        body += "<text";
        appendPoint(body, centre.x, baseline);
        body += '>';
        svg::appendEscaped(body, m.text);
        body += "</text>\n";
        placed = true;
        break;
      }
      if (!placed) ++dropped_;
    }
    if (!leaders.empty()) {
      out += "<path class=\"";
      out += leaderCls;
      out += "\" d=\"";
      out += leaders;
      out += "\"/>\n";
    }
    out += "<g class=\"";
    out += cls;
    out += "\" font-size=\"";
    appendNumber(out, kValueSize);
    out += "\" text-anchor=\"middle\">\n";
    out += body;
    out += "</g>\n";
  }

  std::vector<std::string> noteLines() const {
    std::vector<std::string> lines;
    // What the reader of the file left out, as sentences.
    svg::appendSentences(lines, d_.notes);
    if (dropped_ > 0) {
      lines.push_back(std::to_string(dropped_) +
                      (dropped_ == 1 ? " valor no cabe sin tapar" : " valores no caben sin tapar") +
                      " una línea u otro valor y se omite" + (dropped_ == 1 ? "" : "n") +
                      "; se muestran los mayores.");
    }
    return lines;
  }


  const Datos& d_;
  const Analysis& a_;
  const FrameLayout f_;
  std::vector<BarLine> bars_;            // of the view being drawn: the results', or a shape's
  const std::vector<ShapeView>& shapes_;
  const std::vector<ModeView>& modes_;
  const ShapeView* shape_ = nullptr;    // the shape view being drawn
  double largest_[4] = {0, 0, 0, 0};  // by kind
  double perUnit_[4] = {0, 0, 0, 0};  // pixels a unit of the force, by kind
  double largestDisplacement_ = 0;
  std::vector<Extreme> mostMoved_;  // by bar of the results: its largest displacement
  double factor_ = 0;
  double ordinate_ = 0;
  double room_ = 0, side_ = 0, below_ = 0;
  double left_ = 0, width_ = 0, height_ = 0;
  std::string frame_;
  std::vector<std::size_t> supportAt_;  // by node: 1 + the index of its support, 0 for none
  svg::LabelSpace space_;
  svg::LineSpace lines_;   // of the view being drawn
  std::vector<std::pair<long long, std::size_t>> order_;  // of the labels of a group: rank and index
  std::vector<std::pair<double, Point>> places_;  // where the label being placed may stand
  std::vector<svg::Box> labelsInTheWay_;            // of the places tried for it
  std::vector<svg::LineSpace::Segment> linesInTheWay_;
  svg::Box band_{0, 0, 0, 0};  // where the labels of the view being drawn may stand
  std::size_t dropped_ = 0;
};

}  // namespace

std::string diagramsSvg(const Datos& datos, const Analysis& analysis, const std::vector<ShapeView>& shapes,
                        const std::vector<ModeView>& modes) {
  return Drawing(datos, analysis, shapes, modes).render();
}

std::vector<DiagramsView> diagramsViews(const Datos& datos, const Analysis& analysis, const std::vector<int>& indices) {
  const std::vector<ShapeView> shapes;
  const std::vector<ModeView> modes;
  return Drawing(datos, analysis, shapes, modes).views(indices);
}

std::string diagramsOfViews(const Datos& datos, const Analysis& analysis, std::vector<DiagramsView> views) {
  const std::vector<ShapeView> shapes;
  const std::vector<ModeView> modes;
  return Drawing(datos, analysis, shapes, modes).assemble(std::move(views));
}

}  // namespace portico::calc
