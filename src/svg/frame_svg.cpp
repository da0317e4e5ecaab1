#include "svg/frame_svg.hpp"

#include <algorithm>
#include <deque>
#include <numbers>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "svg/svg_layout.hpp"

namespace portico::svg {

using datos::Datos;
using datos::DatosBar;
using datos::DatosBeamLoad;
using datos::DatosNodalLoad;

namespace {

// Sizes in pixels of the frame's picture.
constexpr double kArrowLength = 44;     // nodal load arrows
constexpr double kArrowSpacing = 18;
constexpr int kMostArrowsDrawn = 24;    // in a row, one by one
constexpr double kLoadLabelLift = kLoadRowHeight + 6;  // from a beam to its value's baseline
constexpr double kDimensionGap = 28;    // from the supports or the frame to a dimension line
constexpr double kMomentRadius = 14;    // the arc of a nodal moment
constexpr double kAcrossBar = 0.34;     // sin 20 degrees: a bar load nearer its bar than this runs along it

// A group of labels of one kind and one size.
struct LabelGroup {
  std::string cls;
  double size;
  std::string body;
  std::size_t dropped = 0;
};

class Picture {
 public:
  explicit Picture(const Datos& datos) : d_(datos), f_(datos) {}

  std::string render() {
    layOut();
    std::string body;
    body.reserve(estimateSize());
    bars(body);
    supports(body);
    loads(body);
    dimensions(body);
    nodes(body);
    numbers();
    labels(body);
    // The notes go between the title and the frame, which moves down for them.
    return document(width_, height_, {}, rowDefs_, d_.titulo, noteTop_, noteLines(), body);
  }

 private:
  bool positioned(int node) const { return f_.positioned(node); }
  Point px(int node) const { return f_.px(node, {left_, top_}); }
  Point px(Point m) const { return f_.px(m, {left_, top_}); }

  void layOut() {
    top_ = kMargin;
    if (!d_.titulo.empty()) top_ += kTitleSize + 8;
    noteTop_ = top_;
    top_ += kLoadRowHeight + kValueSize + 20;
    // An upright nodal arrow stands above its node.
    const bool upright = std::any_of(d_.cargasNudos.begin(), d_.cargasNudos.end(),
                                     [](const DatosNodalLoad& load) { return load.fy != 0; });
    if (upright) top_ = std::max(top_, noteTop_ + kArrowLength + 12);
    // A nodal load's arrow and values left of its node: Fx's over its arrow,
    // Fy's and Mz's where those on the right have no room.
    double nodalLabel = 0;
    for (const DatosNodalLoad& load : d_.cargasNudos) {
      const auto width = [](const std::string& text) { return textWidth(text.size(), kValueSize); };
      if (drawsFx(load)) nodalLabel = std::max({nodalLabel, kArrowLength, width(fxText(load))});
      if (load.fy != 0) nodalLabel = std::max(nodalLabel, 6 + width(fyText(load)));
      if (load.mz != 0) nodalLabel = std::max(nodalLabel, kMomentRadius + 3 + width(mzText(load)));
    }
    // The row of a load on a column and its value stand at the column's left.
    const auto onColumn = [&](const DatosBeamLoad& load) {
      const DatosBar& bar = d_.barras[load.bar];
      if (!positioned(bar.from) || !positioned(bar.to)) return false;
      const Point a = f_.px(bar.from, {0, 0}), b = f_.px(bar.to, {0, 0});
      return std::fabs(b.x - a.x) < std::fabs(b.y - a.y);
    };
    const bool columnLoads = std::any_of(d_.cargasBarras.begin(), d_.cargasBarras.end(), onColumn);
    left_ = kMargin + std::max(nodalLabel, columnLoads ? kLoadLabelLift + kValueSize : 0) + 10;
    const double frameW = f_.widthPx();
    const double frameH = f_.heightPx();
    heightLineX_ = left_ + frameW + kDimensionGap;
    const double right = f_.heights.empty() ? kMargin + 16 : kDimensionGap + 8 + textWidth(std::max<std::size_t>(f_.widestHeight, 4), kValueSize) + kMargin;
    width_ = left_ + frameW + right;
    spanLineY_ = top_ + frameH + kSupportDepth + kDimensionGap;
    height_ = spanLineY_ + (f_.spans.empty() ? 0 : kValueSize + 8) + kMargin;
  }

  std::size_t estimateSize() const {
    return 4096 + f_.positionedCount * 48 + d_.barras.size() * 48 + d_.cargasBarras.size() * 100;
  }

  // The shape of a row of small arrows along a bar, drawn along the x axis
  // from 0 to its length, on the side of -y (above a beam, left of a column):
  // the load's direction d in those axes (y down), and where the far ends of
  // the arrows stand past their ends at the bar. A load across the bar is a
  // row of arrows in its direction, the tips at the bar where it pushes onto
  // it from that side, the tails at the bar where it points away; a load
  // nearly along the bar is a row of arrows along it, in the band beside it.
  struct RowShape {
    double length;
    Point d;
    bool across;
    double shift;  // x of the far ends past the near ones
  };

  static double snapped(double v) { return std::fabs(v) < 1e-12 ? 0 : v; }

  static RowShape rowShape(std::int64_t tenths, int directionTenths) {
    const double phi = directionTenths * std::numbers::pi / 1800;
    const Point d{snapped(std::cos(phi)), snapped(std::sin(phi))};
    const bool across = std::fabs(d.y) >= kAcrossBar;
    return {static_cast<double>(tenths) / 10, d, across, across ? -kLoadRowHeight * d.x / d.y : 0};
  }

  // The row of a loaded stretch, with the load's value over its middle, or
  // without it: one definition for every length, direction and value. A row
  // of more arrows than kMostArrowsDrawn straight across its bar draws them as
  // a pattern of one arrow repeated, and a row of other arrows draws no more
  // than kMostArrowsDrawn, so that no definition grows with its length.
  std::size_t rowId(std::int64_t tenths, int directionTenths, const std::string& value) {
    auto [it, added] = rowIds_.insert({{tenths, directionTenths, value}, rowIds_.size()});
    if (!added) return it->second;
    const RowShape shape = rowShape(tenths, directionTenths);
    const double len = shape.length;
    const Point d = shape.d;
    const bool square = d.x == 0;
    int arrows = std::max(2, static_cast<int>(std::lround(len / kArrowSpacing)) + 1);
    if (!square) arrows = std::min(arrows, kMostArrowsDrawn);
    // The head of an arrow at its tip, turned to its direction.
    const auto head = [&](std::string& out, Point tip) {
      const Point back{tip.x - 3.5 * d.x, tip.y - 3.5 * d.y};
      const Point side{-d.y * 2.5, d.x * 2.5};
      out += 'M';
      appendXY(out, {back.x + side.x, back.y + side.y});
      out += 'L';
      appendXY(out, tip);
      out += 'L';
      appendXY(out, {back.x - side.x, back.y - side.y});
    };
    // One arrow across the bar at x, from the far side of the row to the bar.
    const auto arrow = [&](std::string& out, double x, double y0) {
      const Point nearEnd{x, y0 - 2};
      const Point farEnd{x + shape.shift, y0 - kLoadRowHeight - 2};
      out += 'M';
      appendXY(out, farEnd);
      if (square) {
        out += 'V';
        appendNumber(out, nearEnd.y);
      } else {
        out += 'L';
        appendXY(out, nearEnd);
      }
      head(out, d.y > 0 ? nearEnd : farEnd);
    };
    std::string& out = rowDefs_;
    const double spacing = len / (arrows - 1);
    const bool patterned = square && arrows > kMostArrowsDrawn;
    const std::string id = std::to_string(it->second);
    if (patterned) {
      // The pattern's tiles start half an arrow before every arrow; one tile
      // holds the arrow, 1 px below the top of the row's box.
      out += "<pattern id=\"p";
      out += id;
      out += "\" patternUnits=\"userSpaceOnUse\" x=\"-3\"";
      out += " y=\"";
      appendNumber(out, -kLoadRowHeight - 3);
      out += "\" width=\"";
      out += std::to_string(spacing);
      out += "\" height=\"";
      appendNumber(out, kLoadRowHeight + 2);
      out += "\"><path stroke=\"#b3261e\" stroke-width=\"1\" fill=\"none\" d=\"";
      arrow(out, 3, kLoadRowHeight + 3);
      out += "\"/></pattern>\n";
    }
    out += "<g id=\"r";
    out += id;
    out += "\"><path d=\"M";
    appendXY(out, {shape.shift, -kLoadRowHeight - 2});
    out += 'H';
    appendNumber(out, len + shape.shift);
    if (!shape.across) {
      // Along the bar: arrows in the middle of the band, pointing its way.
      const int count = std::clamp(static_cast<int>(std::lround(len / kArrowSpacing)), 1, kMostArrowsDrawn);
      const double along = std::min(12.0, 0.7 * len / count) * (d.x > 0 ? 1 : -1);
      for (int k = 0; k < count; ++k) {
        const double x = len * (k + 0.5) / count;
        const double y = -kLoadRowHeight / 2 - 2;
        out += 'M';
        appendXY(out, {x - along / 2, y});
        out += 'H';
        appendNumber(out, x + along / 2);
        head(out, {x + along / 2, y});
      }
    } else if (!patterned) {
      for (int k = 0; k < arrows; ++k) arrow(out, len * k / (arrows - 1), 0);
    }
    out += "\"/>";
    if (patterned) {
      out += "<rect x=\"-3\"";
      out += " y=\"";
      appendNumber(out, -kLoadRowHeight - 3);
      out += "\" width=\"";
      appendNumber(out, len + 6);
      out += "\" height=\"";
      appendNumber(out, kLoadRowHeight + 2);
      out += "\" fill=\"url(#p";
      out += id;
      out += ")\" stroke=\"none\"/>";
    }
    if (!value.empty()) {
      out += "<text class=\"load-value\"";
      appendPoint(out, len / 2 + shape.shift, -kLoadLabelLift);
      out += " text-anchor=\"middle\" font-size=\"";
      appendNumber(out, kValueSize);
      out += "\">";
      appendEscaped(out, value);
      out += "</text>";
    }
    out += "</g>\n";
    return it->second;
  }

  // A box given in the axes of a row, turned by the angle (in radians) and
  // moved to its origin: the box on the page that holds it.
  static Box turnedBox(Point origin, double angle, const Box& local) {
    const double c = snapped(std::cos(angle));
    const double s = snapped(std::sin(angle));
    Box out{0, 0, 0, 0};
    bool first = true;
    for (const Point q : {Point{local.x0, local.y0}, Point{local.x1, local.y0}, Point{local.x0, local.y1},
                          Point{local.x1, local.y1}}) {
      const Point p{origin.x + q.x * c - q.y * s, origin.y + q.x * s + q.y * c};
      if (first) out = {p.x, p.y, p.x, p.y};
      first = false;
      out = {std::min(out.x0, p.x), std::min(out.y0, p.y), std::max(out.x1, p.x), std::max(out.y1, p.y)};
    }
    return out;
  }

  // A loaded stretch as drawn: where its row starts on the page, the row's
  // angle and shape, and the value it is labelled with.
  struct Row {
    Point origin;
    double angle;  // in radians, on the page (y down)
    std::int64_t tenths;
    int directionTenths;
    bool partial;
    std::string value;
  };

  // A bar load on the page: its row along the bar from the bar's end at the
  // left (at the bottom, for a bar nearer upright than level), the stretch
  // from the bar's first node that the load covers, and its direction: the
  // load's angle counter-clockwise from +x, half a turn further for a
  // negative value, which acts the other way.
  std::optional<Row> rowOf(const DatosBeamLoad& load) const {
    const DatosBar& bar = d_.barras[load.bar];
    if (!positioned(bar.from) || !positioned(bar.to)) return std::nullopt;
    Point a = px(bar.from);
    Point b = px(bar.to);
    const bool level = std::fabs(b.x - a.x) >= std::fabs(b.y - a.y);
    const bool reversed = level ? b.x < a.x : b.y > a.y;
    if (reversed) std::swap(a, b);
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    const double angle = std::atan2(b.y - a.y, b.x - a.x);
    const Point ma = f_.metres(bar.from);
    const Point mb = f_.metres(bar.to);
    const double metres = std::hypot(mb.x - ma.x, mb.y - ma.y);
    double t0 = 0, t1 = 1;
    bool partial = false;
    if (metres > 0 && std::isfinite(load.start) && std::isfinite(load.span)) {
      const double tolerance = std::max(0.005, metres * 1e-6);
      partial = std::fabs(load.start) > tolerance || std::fabs(load.start + load.span - metres) > tolerance;
      if (partial) {
        t0 = std::clamp(load.start / metres, 0.0, 1.0);
        t1 = std::clamp((load.start + load.span) / metres, t0, 1.0);
      }
    }
    if (reversed) std::tie(t0, t1) = std::pair{1 - t1, 1 - t0};
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const std::int64_t tenths = std::llround(length * (t1 - t0) * 10);
    const Point origin{a.x + length * t0 * c, a.y + length * t0 * s};
    // The load's direction on the page, then in the row's axes.
    const double angleOf = std::isfinite(load.angle) ? std::fmod(load.angle, 360) : 270;
    const double turns = (load.value < 0 ? angleOf + 180 : angleOf) * std::numbers::pi / 180;
    const Point page{snapped(std::cos(turns)), snapped(-std::sin(turns))};
    const Point local{page.x * c + page.y * s, -page.x * s + page.y * c};
    const int direction = static_cast<int>(std::lround(std::atan2(local.y, local.x) * 1800 / std::numbers::pi));
    std::string value = valueText(std::fabs(load.value)) + " t/m";
    if (partial) value += ", x = " + valueText(load.start) + " a " + valueText(load.start + load.span);
    return Row{origin, angle, tenths, direction, partial, value};
  }

  // The first of the places given where the label meets no other label and
  // no line; false when none is free.
  struct Place {
    double x, y;
    Anchor anchor;
  };
  bool labelAtFirstFree(LabelGroup& g, const std::string& text, std::initializer_list<Place> places) {
    for (const Place& p : places) {
      if (placed(textBox(p.x, p.y, text.size(), g.size, p.anchor))) {
        appendLabel(g, p.x, p.y, text, p.anchor);
        return true;
      }
    }
    ++g.dropped;
    return false;
  }

  // Keeps a line of the given half width free of labels: a level or upright
  // one as one box, a slanted one as boxes along it, each as long as a
  // third of a label's height, so that the boxes hold little more than the
  // line.
  static std::vector<Box> linePieces(Point a, Point b, double halfWidth) {
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    const bool straight = a.x == b.x || a.y == b.y;
    const int pieces = straight ? 1 : static_cast<int>(std::clamp(std::ceil(length / 4), 1.0, 8192.0));
    std::vector<Box> out;
    for (int k = 0; k < pieces; ++k) {
      const Point p{a.x + (b.x - a.x) * k / pieces, a.y + (b.y - a.y) * k / pieces};
      const Point q{a.x + (b.x - a.x) * (k + 1) / pieces, a.y + (b.y - a.y) * (k + 1) / pieces};
      out.push_back({std::min(p.x, q.x) - halfWidth, std::min(p.y, q.y) - halfWidth, std::max(p.x, q.x) + halfWidth,
                     std::max(p.y, q.y) + halfWidth});
    }
    return out;
  }

  void keepLineFree(Point a, Point b, double halfWidth) {
    for (const Box& box : linePieces(a, b, halfWidth)) space_.keepFree(box);
  }

  static bool level(double angle) { return snapped(std::sin(angle)) == 0 || snapped(std::cos(angle)) == 0; }

  // A point given in the axes of a row, on the page.
  static Point onPage(const Row& row, double x, double y) {
    const double c = snapped(std::cos(row.angle));
    const double s = snapped(std::sin(row.angle));
    return {row.origin.x + x * c - y * s, row.origin.y + x * s + y * c};
  }

  // The band of a slanted row, kept free of the labels placed after it: the
  // line along its middle, as wide as the band, from the first far or near
  // end to the last.
  void keepSlantedRowFree(const Row& row, const RowShape& shape) {
    const double middle = -kLoadRowHeight / 2 - 2;
    keepLineFree(onPage(row, std::min(0.0, shape.shift), middle),
                 onPage(row, shape.length + std::max(0.0, shape.shift), middle), kLoadRowHeight / 2 + 1);
  }

  // The value of a row over its middle, turned with it, where it meets no
  // label and no line: one box for a row along a level or an upright bar,
  // boxes along it for a slanted one.
  bool placeRowLabel(const Row& row, const RowShape& shape) {
    const Box text = textBox(shape.length / 2 + shape.shift, -kLoadLabelLift, row.value.size(), kValueSize,
                             Anchor::Middle);
    if (level(row.angle)) return placed(turnedBox(row.origin, row.angle, text));
    const double middle = (text.y0 + text.y1) / 2;
    const std::vector<Box> pieces =
        linePieces(onPage(row, text.x0, middle), onPage(row, text.x1, middle), (text.y1 - text.y0) / 2);
    for (const Box& box : pieces) {
      if (!within(box) || !space_.fits(box)) return false;
    }
    for (const Box& box : pieces) space_.keepFree(box);
    return true;
  }

  // What the labels keep clear of: the bars, the lines of the dimensions, the
  // rows of the bar loads along level and upright bars and the nodal arrows.
  void keepLinesFree(const std::vector<std::optional<Row>>& rows) {
    constexpr double kHalfStroke = 1.75;  // of the widest bar line
    for (const DatosBar& bar : d_.barras) {
      if (positioned(bar.from) && positioned(bar.to)) keepLineFree(px(bar.from), px(bar.to), kHalfStroke);
    }
    if (f_.groundNodes.size() >= 2) {
      const double x0 = px(f_.groundNodes.front()).x;
      const double x1 = px(f_.groundNodes.back()).x;
      space_.keepFree({std::min(x0, x1) - 4, spanLineY_ - 4, std::max(x0, x1) + 4, spanLineY_ + 4});
    }
    if (f_.leftNodes.size() >= 2) {
      const double y0 = px(f_.leftNodes.front()).y;
      const double y1 = px(f_.leftNodes.back()).y;
      space_.keepFree({heightLineX_ - 4, std::min(y0, y1) - 4, heightLineX_ + 4, std::max(y0, y1) + 4});
    }
    // The rows along level and upright bars; a slanted row's band is kept
    // free once its own value is placed.
    for (const std::optional<Row>& row : rows) {
      if (!row || !level(row->angle)) continue;
      const RowShape shape = rowShape(row->tenths, row->directionTenths);
      space_.keepFree(turnedBox(row->origin, row->angle,
                                {std::min(0.0, shape.shift) - 2.5, -kLoadRowHeight - 2,
                                 std::max(shape.length, shape.length + shape.shift) + 2.5, -2}));
    }
    for (const DatosNodalLoad& load : d_.cargasNudos) {
      if (!positioned(load.node)) continue;
      const Point p = px(load.node);
      if (drawsFx(load)) space_.keepFree({p.x - kArrowLength - 4, p.y - 1.5, p.x - 4, p.y + 1.5});
      if (load.fy != 0) space_.keepFree({p.x - 1.5, p.y - kArrowLength - 4, p.x + 1.5, p.y - 4});
      if (load.mz != 0) {
        // The arc, open at the lower right, where the node's number stands.
        const double r = kMomentRadius + 1;
        space_.keepFree({p.x - r, p.y - r, p.x + r, p.y});
        space_.keepFree({p.x - r, p.y, p.x, p.y + r});
      }
    }
  }

  // The values of a nodal load's components: their sizes, in t and t·m.
  static std::string fxText(const DatosNodalLoad& load) { return valueText(std::fabs(load.fx)) + " t"; }
  static std::string fyText(const DatosNodalLoad& load) { return valueText(std::fabs(load.fy)) + " t"; }
  static std::string mzText(const DatosNodalLoad& load) { return valueText(std::fabs(load.mz)) + " t·m"; }

  // A record of no load at all still shows its horizontal arrow, of 0.00 t.
  static bool drawsFx(const DatosNodalLoad& load) { return load.fx != 0 || (load.fy == 0 && load.mz == 0); }

  void bars(std::string& out) { appendBars(out, d_, f_, {left_, top_}); }

  void supports(std::string& out) { appendSupports(out, d_, f_, {left_, top_}, &space_); }

  // A nodal load at the node, by its components: Fx as an arrow on the left
  // of the node, Fy as one above it, each in the direction it acts and
  // labelled with its size; Mz as an arc around the node with a head in its
  // sense (counter-clockwise for a positive one), open at the lower right.
  void nodalLoad(std::string& out, LabelGroup& values, const DatosNodalLoad& load) {
    const Point p = px(load.node);
    const double r = kMomentRadius;
    if (drawsFx(load)) {
      const double tail = p.x - kArrowLength - 4;
      const double tip = p.x - 4;
      out += "<path marker-end=\"url(#head)\" d=\"M";
      appendXY(out, {load.fx < 0 ? tip : tail, p.y});
      out += 'H';
      appendNumber(out, load.fx < 0 ? tail : tip);
      out += "\"/>\n";
      labelAtFirstFree(values, fxText(load),
                       {{(tail + tip) / 2, p.y - 5, Anchor::Middle},
                        {p.x - r - 2, p.y - 5, Anchor::End},
                        {(tail + tip) / 2, p.y - kValueSize - 8, Anchor::Middle},
                        {(tail + tip) / 2, p.y + kValueSize + 3, Anchor::Middle},
                        {p.x - r - 2, p.y + kValueSize + 3, Anchor::End}});
    }
    if (load.fy != 0) {
      const double tail = p.y - kArrowLength - 4;
      const double tip = p.y - 4;
      out += "<path marker-end=\"url(#head)\" d=\"M";
      appendXY(out, {p.x, load.fy > 0 ? tip : tail});
      out += 'V';
      appendNumber(out, load.fy > 0 ? tail : tip);
      out += "\"/>\n";
      const double middle = (tail + tip) / 2 + kValueSize * 0.35;
      labelAtFirstFree(values, fyText(load),
                       {{p.x + 5, middle, Anchor::Start},
                        {p.x - 5, middle, Anchor::End},
                        {p.x + 5, tail + kValueSize * 0.35, Anchor::Start},
                        {p.x - 5, tail + kValueSize * 0.35, Anchor::End}});
    }
    if (load.mz != 0) {
      const bool counterClockwise = load.mz > 0;
      const Point right{p.x + r, p.y};
      const Point below{p.x, p.y + r};
      if (!momentHead_) {
        // A head the size of the arc, defined once.
        rowDefs_ +=
            "<marker id=\"moment-head\" viewBox=\"0 0 10 10\" refX=\"8\" refY=\"5\" markerUnits=\"userSpaceOnUse\" "
            "markerWidth=\"7\" markerHeight=\"7\" orient=\"auto\"><path d=\"M0 1L10 5L0 9z\" "
            "fill=\"#b3261e\" stroke=\"none\"/></marker>\n";
        momentHead_ = true;
      }
      out += "<path marker-end=\"url(#moment-head)\" d=\"M";
      appendXY(out, counterClockwise ? right : below);
      out += 'A';
      appendXY(out, {r, r});
      out += counterClockwise ? " 0 1 0 " : " 0 1 1 ";
      appendXY(out, counterClockwise ? below : right);
      out += "\"/>\n";
      labelAtFirstFree(values, mzText(load),
                       {{p.x + r - 2, p.y - r - 5, Anchor::Start},
                        {p.x - r + 2, p.y - r - 5, Anchor::End},
                        {p.x - r - 2, p.y + r + kValueSize, Anchor::End},
                        {p.x - r - 2, p.y + r + 2 * kValueSize + 3, Anchor::End},
                        {p.x + 3, p.y - r - kValueSize - 8, Anchor::Start}});
    }
  }

  // The values of the bar loads are placed first, then those of the nodal
  // loads; the nodal loads are drawn first.
  void loads(std::string& out) {
    std::vector<std::optional<Row>> rows;
    rows.reserve(d_.cargasBarras.size());
    for (const DatosBeamLoad& load : d_.cargasBarras) rows.push_back(rowOf(load));
    keepLinesFree(rows);
    LabelGroup& values = group("load-values", kValueSize);
    std::string beamLoads;
    openGroup(beamLoads, "beam-load");
    for (const std::optional<Row>& row : rows) {
      if (!row) continue;
      partialLoads_ |= row->partial;
      const RowShape shape = rowShape(row->tenths, row->directionTenths);
      const bool labelled = placeRowLabel(*row, shape);
      if (!labelled) ++values.dropped;
      if (!level(row->angle)) keepSlantedRowFree(*row, shape);
      beamLoads += "<use href=\"#r";
      beamLoads += std::to_string(rowId(row->tenths, row->directionTenths, labelled ? row->value : std::string()));
      beamLoads += '"';
      if (row->angle == 0) {
        appendPoint(beamLoads, row->origin.x, row->origin.y);
      } else {
        beamLoads += " transform=\"translate(";
        appendXY(beamLoads, row->origin);
        beamLoads += ") rotate(";
        appendNumber(beamLoads, row->angle * 180 / std::numbers::pi);
        beamLoads += ")\"";
      }
      beamLoads += "/>\n";
    }
    beamLoads += "</g>\n";
    openGroup(out, "nodal-load");
    for (const DatosNodalLoad& load : d_.cargasNudos) {
      if (positioned(load.node)) nodalLoad(out, values, load);
    }
    out += "</g>\n";
    out += beamLoads;
  }

  // A dimension line from one point to another, with a slanted tick at each
  // of the points given.
  static void dimensionLine(std::string& out, Point from, Point to, const std::vector<Point>& ticks) {
    out += "<path class=\"dimension\" d=\"M";
    appendXY(out, from);
    out += 'L';
    appendXY(out, to);
    for (const Point& t : ticks) {
      out += 'M';
      appendXY(out, {t.x - 4, t.y + 4});
      out += "l8-8";
    }
    out += "\"/>\n";
  }

  void dimensions(std::string& out) {
    LabelGroup& values = group("dimension-values", kValueSize);
    if (f_.groundNodes.size() >= 2) {
      std::vector<Point> ticks;
      for (const int n : f_.groundNodes) ticks.push_back({px(n).x, spanLineY_});
      dimensionLine(out, ticks.front(), ticks.back(), ticks);
      for (std::size_t i = 0; i < f_.spans.size(); ++i) {
        label(values, (ticks[i].x + ticks[i + 1].x) / 2, spanLineY_ + kValueSize + 4, valueText(f_.spans[i]),
              Anchor::Middle);
      }
      label(values, std::max(ticks.front().x, ticks.back().x) + 8, spanLineY_ + 4, "m", Anchor::Start);
    }
    if (f_.leftNodes.size() >= 2) {
      std::vector<Point> ticks;
      for (const int n : f_.leftNodes) ticks.push_back({heightLineX_, px(n).y});
      dimensionLine(out, ticks.front(), ticks.back(), ticks);
      for (std::size_t i = 0; i < f_.heights.size(); ++i) {
        label(values, heightLineX_ + 6, (ticks[i].y + ticks[i + 1].y) / 2 + kValueSize * 0.35,
              valueText(f_.heights[i]), Anchor::Start);
      }
      label(values, heightLineX_ + 6, std::min(ticks.front().y, ticks.back().y) - 6, "m", Anchor::Start);
    }
  }

  void nodes(std::string& out) {
    const double radius = f_.numbersShown ? 3 : std::clamp(std::min(f_.bayPx > 0 ? f_.bayPx : 6, f_.floorPx > 0 ? f_.floorPx : 6) / 8, 1.0, 3.0);
    openGroup(out, "node");
    for (std::size_t i = 0; i < f_.positionedCount; ++i) {
      const Point p = px(static_cast<int>(i + 1));
      out += "<circle";
      appendPoint(out, p.x, p.y, "cx", "cy");
      out += " r=\"";
      appendNumber(out, radius);
      out += "\"/>\n";
    }
    out += "</g>\n";
  }

  // Node numbers below the node on its right (above it at a support), bar
  // numbers under the middle of a beam and right of the middle of a column.
  void numbers() {
    if (!f_.numbersShown) return;
    LabelGroup& nodeNumbers = group("node-numbers", kNumberSize);
    LabelGroup& barNumbers = group("bar-numbers", kNumberSize);
    for (std::size_t i = 0; i < f_.positionedCount; ++i) {
      const int n = static_cast<int>(i + 1);
      const Point p = px(n);
      // Above the node at a support, clear of a symbol drawn around it.
      const bool support = f_.supportNode[i + 1];
      const double clear = f_.supportAroundNode[i + 1] ? 4 : 0;
      label(nodeNumbers, p.x + 4 + clear, support ? p.y - 5 - clear : p.y + kNumberSize + 3, std::to_string(n),
            Anchor::Start);
    }
    for (std::size_t i = 0; i < d_.barras.size(); ++i) {
      const DatosBar& bar = d_.barras[i];
      if (!positioned(bar.from) || !positioned(bar.to)) continue;
      const Point a = px(bar.from);
      const Point b = px(bar.to);
      const Point mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
      if (a.x != b.x && a.y != b.y) {
        // A slanted bar: beside its middle, across it, on the side away from
        // its loads (below a bar nearer level, right of one nearer upright).
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        Point n{-(b.y - a.y) / length, (b.x - a.x) / length};
        if (std::fabs(b.x - a.x) >= std::fabs(b.y - a.y) ? n.y < 0 : n.x < 0) n = {-n.x, -n.y};
        const double reach = kNumberSize + 3;
        const double baseline = kNumberSize * 0.35;
        labelAtFirstFree(barNumbers, std::to_string(i + 1),
                         {{mid.x + n.x * reach, mid.y + n.y * reach + baseline, Anchor::Middle},
                          {mid.x - n.x * reach, mid.y - n.y * reach + baseline, Anchor::Middle}});
      } else if (std::fabs(b.x - a.x) >= std::fabs(b.y - a.y)) {
        label(barNumbers, mid.x, mid.y + kNumberSize + 4, std::to_string(i + 1), Anchor::Middle);
      } else {
        label(barNumbers, mid.x + 5, mid.y + kNumberSize * 0.35, std::to_string(i + 1), Anchor::Start);
      }
    }
  }

  // Whether the box stands inside the picture, below the title.
  bool within(const Box& b) const { return b.x0 >= 0 && b.x1 <= width_ && b.y0 >= noteTop_ && b.y1 <= height_; }

  // Whether a label's box is placed: inside the picture, where it meets no
  // other label and no line.
  bool placed(const Box& b) { return within(b) && space_.place(b); }

  LabelGroup& group(const char* cls, double size) {
    for (LabelGroup& g : groups_) {
      if (g.cls == cls) return g;
    }
    groups_.push_back({cls, size, {}, 0});
    return groups_.back();
  }

  void label(LabelGroup& g, double x, double y, const std::string& text, Anchor anchor) {
    if (!placed(textBox(x, y, text.size(), g.size, anchor))) {
      ++g.dropped;
      return;
    }
    appendLabel(g, x, y, text, anchor);
  }

  static void appendLabel(LabelGroup& g, double x, double y, const std::string& text, Anchor anchor) {
    g.body += "<text";
    appendPoint(g.body, x, y);
    g.body += anchorName(anchor);
    g.body += '>';
    appendEscaped(g.body, text);
    g.body += "</text>\n";
  }

  void labels(std::string& out) {
    for (const LabelGroup& g : groups_) {
      out += "<g class=\"";
      out += g.cls;
      out += "\" font-size=\"";
      appendNumber(out, g.size);
      out += "\">\n";
      out += g.body;
      out += "</g>\n";
    }
  }

  // A scale with three significant digits, never in powers of ten: "0.081",
  // "24.3", "1150".
  static std::string scaleText(double pxPerMetre) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.3g", pxPerMetre);
    if (pxPerMetre >= 1000) std::snprintf(buffer, sizeof buffer, "%.0f", std::strtod(buffer, nullptr));
    return buffer;
  }

  std::vector<std::string> noteLines() const {
    std::vector<std::string> lines;
    if (!d_.endsIn.empty()) {
      lines.push_back(d_.endsInsideSection
                          ? "El fichero se interrumpe dentro de " + d_.endsIn + ": falta el resto del fichero."
                          : "El fichero se interrumpe antes de " + d_.endsIn +
                                ": faltan esa sección y todas las que la siguen.");
    }
    appendSentences(lines, d_.notes);
    if (f_.positionedCount == 0) lines.emplace_back("El fichero no contiene ningún nudo que dibujar.");
    if (f_.twoScales) {
      lines.push_back("Fuera de escala, para que quepan los rótulos: 1 m en horizontal son " + scaleText(f_.scaleX) +
                      " px y 1 m en vertical, " + scaleText(f_.scaleY) + " px.");
    }
    if (!f_.numbersShown) {
      lines.emplace_back("Sin los números de nudos y barras: el pórtico es demasiado denso para ellos.");
    }
    if (partialLoads_) {
      lines.emplace_back("Cargas parciales: x, en m, desde el primer nudo de la barra.");
    }
    std::size_t dropped = 0;
    for (const LabelGroup& g : groups_) dropped += g.dropped;
    if (dropped > 0) {
      lines.push_back(std::to_string(dropped) +
                      (dropped == 1 ? " rótulo omitido donde se solaparía con otro o con una línea."
                                    : " rótulos omitidos donde se solaparían con otros o con una línea."));
    }
    return lines;
  }

  const Datos& d_;
  const FrameLayout f_;
  double top_ = 0, noteTop_ = 0, left_ = 0, width_ = 0, height_ = 0, heightLineX_ = 0, spanLineY_ = 0;
  std::map<std::tuple<std::int64_t, int, std::string>, std::size_t> rowIds_;  // length, direction, value
  std::string rowDefs_;
  LabelSpace space_;
  bool partialLoads_ = false;
  bool momentHead_ = false;  // its marker is defined
  std::deque<LabelGroup> groups_;  // references to its groups stay valid
};

}  // namespace

std::string frameSvg(const Datos& datos) { return Picture(datos).render(); }

}  // namespace portico::svg
