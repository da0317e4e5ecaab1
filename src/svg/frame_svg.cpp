#include "svg/frame_svg.hpp"

#include <algorithm>
#include <deque>
#include <numbers>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <map>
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
    const double nodalLabel = d_.cargasNudos.empty() ? 0 : std::max(kArrowLength, textWidth(f_.widestNodal, kValueSize));
    left_ = kMargin + nodalLabel + 10;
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

  // The row of small arrows of a loaded bar, drawn along the x axis from 0 to
  // its length and above it, with the load's value over its middle, or without
  // it: one definition for every length, direction and value. A row of more
  // arrows than kMostArrowsDrawn draws them as a pattern of one arrow repeated,
  // so that no definition grows with its length.
  std::size_t rowId(double length, bool up, const std::string& value) {
    const std::int64_t tenths = std::llround(length * 10);
    auto [it, added] = rowIds_.insert({{tenths, up, value}, rowIds_.size()});
    if (!added) return it->second;
    const double len = static_cast<double>(tenths) / 10;
    const int arrows = std::max(2, static_cast<int>(std::lround(len / kArrowSpacing)) + 1);
    const double tip = up ? -kLoadRowHeight - 2 : -2;
    const double back = up ? 3.5 : -3.5;
    // One arrow standing at x, from the top of the row down to the bar.
    const auto arrow = [&](std::string& out, double x, double y0) {
      out += 'M';
      appendXY(out, {x, y0 - kLoadRowHeight - 2});
      out += 'V';
      appendNumber(out, y0 - 2);
      out += 'M';
      appendXY(out, {x - 2.5, y0 + tip + back});
      out += 'L';
      appendXY(out, {x, y0 + tip});
      out += 'L';
      appendXY(out, {x + 2.5, y0 + tip + back});
    };
    std::string& out = rowDefs_;
    const double spacing = len / (arrows - 1);
    const bool patterned = arrows > kMostArrowsDrawn;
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
    out += "\"><path d=\"M0 ";
    appendNumber(out, -kLoadRowHeight - 2);
    out += 'H';
    appendNumber(out, len);
    if (!patterned) {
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
      appendPoint(out, len / 2, -kLoadLabelLift);
      out += " text-anchor=\"middle\" font-size=\"";
      appendNumber(out, kValueSize);
      out += "\">";
      appendEscaped(out, value);
      out += "</text>";
    }
    out += "</g>\n";
    return it->second;
  }

  void bars(std::string& out) { appendBars(out, d_, f_, {left_, top_}); }

  void supports(std::string& out) { appendSupports(out, d_, f_, {left_, top_}, &space_); }

  void loads(std::string& out) {
    LabelGroup& values = group("load-values", kValueSize);
    openGroup(out, "nodal-load");
    for (const DatosNodalLoad& load : d_.cargasNudos) {
      if (!positioned(load.node)) continue;
      const Point p = px(load.node);
      const double tail = p.x - kArrowLength - 4;
      const double tip = p.x - 4;
      out += "<path marker-end=\"url(#head)\" d=\"M";
      appendXY(out, {load.fx < 0 ? tip : tail, p.y});
      out += 'H';
      appendNumber(out, load.fx < 0 ? tail : tip);
      out += "\"/>\n";
      label(values, (tail + tip) / 2, p.y - 5, valueText(load.fx) + " t", Anchor::Middle);
    }
    out += "</g>\n";
    openGroup(out, "beam-load");
    for (const DatosBeamLoad& load : d_.cargasBarras) {
      const DatosBar& bar = d_.barras[load.bar];
      if (!positioned(bar.from) || !positioned(bar.to)) continue;
      Point a = px(bar.from);
      Point b = px(bar.to);
      if (b.x < a.x) std::swap(a, b);
      const double length = std::hypot(b.x - a.x, b.y - a.y);
      const double angle = std::atan2(b.y - a.y, b.x - a.x);
      // The value stands over the middle of the row, turned with it.
      const std::string value = valueText(load.value) + " t/m";
      const double labelX = (a.x + b.x) / 2 + std::sin(angle) * kLoadLabelLift;
      const double labelY = (a.y + b.y) / 2 - std::cos(angle) * kLoadLabelLift;
      const bool labelled = space_.place(textBox(labelX, labelY, value.size(), kValueSize, Anchor::Middle));
      if (!labelled) ++values.dropped;
      out += "<use href=\"#r";
      out += std::to_string(rowId(length, load.value < 0, labelled ? value : std::string()));
      out += '"';
      if (a.y == b.y) {
        appendPoint(out, a.x, a.y);
      } else {
        out += " transform=\"translate(";
        appendXY(out, a);
        out += ") rotate(";
        appendNumber(out, angle * 180 / std::numbers::pi);
        out += ")\"";
      }
      out += "/>\n";
    }
    out += "</g>\n";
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
      if (std::fabs(b.x - a.x) >= std::fabs(b.y - a.y)) {
        label(barNumbers, mid.x, mid.y + kNumberSize + 4, std::to_string(i + 1), Anchor::Middle);
      } else {
        label(barNumbers, mid.x + 5, mid.y + kNumberSize * 0.35, std::to_string(i + 1), Anchor::Start);
      }
    }
  }

  LabelGroup& group(const char* cls, double size) {
    for (LabelGroup& g : groups_) {
      if (g.cls == cls) return g;
    }
    groups_.push_back({cls, size, {}, 0});
    return groups_.back();
  }

  void label(LabelGroup& g, double x, double y, const std::string& text, Anchor anchor) {
    if (!space_.place(textBox(x, y, text.size(), g.size, anchor))) {
      ++g.dropped;
      return;
    }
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

  // A scale with three significant digits: "0.081", "24.3".
  static std::string scaleText(double pxPerMetre) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3g", pxPerMetre);
    return buffer;
  }

  std::vector<std::string> noteLines() const {
    std::vector<std::string> lines;
    if (!d_.endsIn.empty()) {
      lines.push_back(d_.endsInsideSection
                          ? "The file ends early, in " + d_.endsIn + ": the rest of the file is missing."
                          : "The file ends early, before " + d_.endsIn +
                                ": that section and all after it are missing.");
    }
    appendSentences(lines, d_.notes);
    if (f_.positionedCount == 0) lines.emplace_back("The file holds no node to draw.");
    if (f_.twoScales) {
      lines.push_back("Not to scale, for the labels to fit: 1 m across is " + scaleText(f_.scaleX) +
                      " px, 1 m up is " + scaleText(f_.scaleY) + " px.");
    }
    if (!f_.numbersShown) lines.emplace_back("Node and bar numbers left out: the frame is too dense for them.");
    std::size_t dropped = 0;
    for (const LabelGroup& g : groups_) dropped += g.dropped;
    if (dropped > 0) {
      lines.push_back(std::to_string(dropped) + (dropped == 1 ? " label" : " labels") +
                      " left out where labels would overlap.");
    }
    return lines;
  }

  const Datos& d_;
  const FrameLayout f_;
  double top_ = 0, noteTop_ = 0, left_ = 0, width_ = 0, height_ = 0, heightLineX_ = 0, spanLineY_ = 0;
  std::map<std::tuple<std::int64_t, bool, std::string>, std::size_t> rowIds_;  // length, up, value
  std::string rowDefs_;
  LabelSpace space_;
  std::deque<LabelGroup> groups_;  // references to its groups stay valid
};

}  // namespace

std::string frameSvg(const Datos& datos) { return Picture(datos).render(); }

}  // namespace portico::svg
