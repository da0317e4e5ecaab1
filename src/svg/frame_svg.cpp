#include "svg/frame_svg.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <numbers>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <unordered_map>
#include <vector>

#include "textio/cp437.hpp"

namespace portico::svg {

using datos::Datos;
using datos::DatosBar;
using datos::DatosBeamLoad;
using datos::DatosNodalLoad;

namespace {

// Sizes in pixels of the picture.
constexpr double kTitleSize = 16;
constexpr double kNoteSize = 11;
constexpr double kValueSize = 10;   // loads and dimensions
constexpr double kNumberSize = 9;   // node and bar numbers
constexpr double kCharWidth = 0.62; // of the font size, a generous average for digits
constexpr double kTargetExtent = 1000;  // the longer side of the frame, when labels allow
constexpr double kMaxExtent = 20000;    // never larger than this
constexpr double kNumbersMaxExtent = 2400;  // larger than the target for the node and bar numbers
constexpr double kFallbackScale = 60;   // pixels a metre for a frame of no extent
constexpr double kArrowLength = 44;     // nodal load arrows
constexpr double kLoadRowHeight = 10;   // beam load arrows
constexpr double kArrowSpacing = 18;
constexpr int kMostArrowsDrawn = 24;    // in a row, one by one
constexpr double kLoadLabelLift = kLoadRowHeight + 6;  // from a beam to its value's baseline
constexpr double kSupportDepth = 22;  // the deepest support symbol, the roller
constexpr double kDimensionGap = 28;    // from the supports or the frame to a dimension line
constexpr double kMargin = 12;

struct Point {
  double x = 0;
  double y = 0;
};

struct Box {
  double x0, y0, x1, y1;
};

// Boxes of the labels placed so far, in a grid of cells, so that a new label is
// placed only where it meets none of them.
class LabelSpace {
 public:
  bool place(const Box& box) {
    const auto [cx0, cy0, cx1, cy1] = cells(box);
    for (std::int64_t cy = cy0; cy <= cy1; ++cy) {
      for (std::int64_t cx = cx0; cx <= cx1; ++cx) {
        const auto it = grid_.find(key(cx, cy));
        if (it == grid_.end()) continue;
        for (const std::size_t i : it->second) {
          const Box& other = boxes_[i];
          if (box.x0 < other.x1 && other.x0 < box.x1 && box.y0 < other.y1 && other.y0 < box.y1) {
            return false;
          }
        }
      }
    }
    boxes_.push_back(box);
    for (std::int64_t cy = cy0; cy <= cy1; ++cy) {
      for (std::int64_t cx = cx0; cx <= cx1; ++cx) grid_[key(cx, cy)].push_back(boxes_.size() - 1);
    }
    return true;
  }

 private:
  static constexpr double kCell = 48;
  static std::uint64_t key(std::int64_t cx, std::int64_t cy) {
    return (static_cast<std::uint64_t>(cx) << 32) ^ static_cast<std::uint32_t>(cy);
  }
  static std::array<std::int64_t, 4> cells(const Box& b) {
    return {static_cast<std::int64_t>(std::floor(b.x0 / kCell)),
            static_cast<std::int64_t>(std::floor(b.y0 / kCell)),
            static_cast<std::int64_t>(std::floor(b.x1 / kCell)),
            static_cast<std::int64_t>(std::floor(b.y1 / kCell))};
  }
  std::vector<Box> boxes_;
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> grid_;
};

enum class Anchor { Start, Middle, End };

double textWidth(std::size_t chars, double size) { return static_cast<double>(chars) * size * kCharWidth; }

Box textBox(double x, double y, std::size_t chars, double size, Anchor anchor) {
  const double w = textWidth(chars, size);
  const double x0 = anchor == Anchor::Start ? x : anchor == Anchor::Middle ? x - w / 2 : x - w;
  return {x0 - 1, y - 0.8 * size - 1, x0 + w + 1, y + 0.25 * size + 1};
}

// The advance of a character of the title's bold face, in ems: the widths of
// DejaVu Sans Bold, rounded up; a character of the upper half of the code page
// as a wide letter. The title is given this width (textLength), so that it is
// never clipped whatever face draws it.
double boldAdvance(unsigned char c) {
  static constexpr std::array<double, 26> kUpper = {0.78, 0.77, 0.74, 0.84, 0.69, 0.69, 0.83, 0.84, 0.38,
                                                    0.38, 0.78, 0.64, 1.00, 0.84, 0.85, 0.74, 0.85, 0.77,
                                                    0.72, 0.69, 0.82, 0.78, 1.11, 0.78, 0.73, 0.73};
  static constexpr std::array<double, 26> kLower = {0.68, 0.72, 0.60, 0.72, 0.68, 0.44, 0.72, 0.72, 0.35,
                                                    0.35, 0.67, 0.35, 1.05, 0.72, 0.69, 0.72, 0.72, 0.50,
                                                    0.60, 0.48, 0.72, 0.66, 0.93, 0.65, 0.66, 0.59};
  if (c >= 'A' && c <= 'Z') return kUpper[c - 'A'];
  if (c >= 'a' && c <= 'z') return kLower[c - 'a'];
  if (c >= '0' && c <= '9') return 0.70;
  if (c == ' ') return 0.35;
  if (c == '.' || c == ',' || c == ':' || c == ';' || c == '\'' || c == '!' || c == '|') return 0.40;
  if (c < 128) return 1.0;  // signs and brackets: as wide as the widest (%, @)
  return 0.90;
}

double boldTextWidth(std::string_view cp437, double size) {
  double ems = 0;
  for (const char c : cp437) ems += boldAdvance(static_cast<unsigned char>(c));
  return ems * size;
}

// Pixels with one decimal at most: "12", "12.5", "-3".
void appendNumber(std::string& out, double v) {
  std::int64_t tenths = std::llround(v * 10);
  if (tenths < 0) {
    out.push_back('-');
    tenths = -tenths;
  }
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, tenths / 10).ptr;
  out.append(buffer, end);
  if (tenths % 10 != 0) {
    out.push_back('.');
    out.push_back(static_cast<char>('0' + tenths % 10));
  }
}

// A value of the file with two decimals, as the file shows it: "5.00", "-2.00".
std::string valueText(double v) {
  char buffer[48];
  const double rounded = std::round(v * 100) / 100;
  std::snprintf(buffer, sizeof buffer, "%.2f", rounded == 0 ? 0.0 : rounded);
  return buffer;
}

// A point as the attributes ` x="12" y="34"`, with the names given.
void appendPoint(std::string& out, double x, double y, const char* xName = "x", const char* yName = "y") {
  out += ' ';
  out += xName;
  out += "=\"";
  appendNumber(out, x);
  out += "\" ";
  out += yName;
  out += "=\"";
  appendNumber(out, y);
  out += '"';
}

void appendEscaped(std::string& out, std::string_view utf8) {
  for (const char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
}

const char* anchorName(Anchor anchor) {
  return anchor == Anchor::Start ? "" : anchor == Anchor::Middle ? " text-anchor=\"middle\"" : " text-anchor=\"end\"";
}

// A group of labels of one kind and one size.
struct LabelGroup {
  std::string cls;
  double size;
  std::string body;
  std::size_t dropped = 0;
};

class Picture {
 public:
  explicit Picture(const Datos& datos) : d_(datos) {}

  std::string render() {
    collectGeometry();
    chooseScale();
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
    const std::vector<std::string> lines = noteLines();
    const double shift = static_cast<double>(lines.size()) * (kNoteSize + 5);
    // The notes are in the regular face, narrower than the bold one; the frame
    // stands at the left, so the picture may widen for them.
    for (const std::string& line : lines) width_ = std::max(width_, kMargin * 2 + boldTextWidth(line, kNoteSize));
    std::string out;
    out.reserve(body.size() + 8192);
    header(out, shift);
    notes(out, lines);
    if (shift > 0) {
      out += "<g transform=\"translate(0 ";
      appendNumber(out, shift);
      out += ")\">\n";
    }
    out += body;
    if (shift > 0) out += "</g>\n";
    out += "</svg>\n";
    return out;
  }

 private:
  bool positioned(int node) const { return node >= 1 && static_cast<std::size_t>(node) <= positionedCount_; }
  Point metres(int node) const {
    const auto i = static_cast<std::size_t>(node - 1);
    return {d_.abscisas[i], d_.ordenadas[i]};
  }
  Point px(int node) const { return px(metres(node)); }
  // Whole pixels: the same node always gives the same point.
  Point px(Point m) const {
    return {std::round(left_ + (m.x - minX_) * scaleX_), std::round(top_ + (maxY_ - m.y) * scaleY_)};
  }

  void collectGeometry() {
    positionedCount_ = std::min(d_.abscisas.size(), d_.ordenadas.size());
    for (std::size_t i = 0; i < positionedCount_; ++i) {
      const double x = d_.abscisas[i];
      const double y = d_.ordenadas[i];
      if (i == 0) {
        minX_ = maxX_ = x;
        minY_ = maxY_ = y;
      }
      minX_ = std::min(minX_, x);
      maxX_ = std::max(maxX_, x);
      minY_ = std::min(minY_, y);
      maxY_ = std::max(maxY_, y);
    }
    // The spans from the ground level, the heights from the left-most nodes.
    const int perLevel = d_.nudosPorPiso;
    if (perLevel > 0) {
      for (int k = 1; k <= perLevel && positioned(k); ++k) groundNodes_.push_back(k);
      for (int n = 1; positioned(n); n += perLevel) leftNodes_.push_back(n);
    }
    supportSymbol_.assign(positionedCount_ + 1, std::nullopt);
    for (std::size_t i = 1; i < groundNodes_.size(); ++i) {
      spans_.push_back(metres(groundNodes_[i]).x - metres(groundNodes_[i - 1]).x);
    }
    for (std::size_t i = 1; i < leftNodes_.size(); ++i) {
      heights_.push_back(metres(leftNodes_[i]).y - metres(leftNodes_[i - 1]).y);
    }
    for (const DatosBeamLoad& load : d_.cargasBarras) {
      widestLoad_ = std::max(widestLoad_, valueText(load.value).size() + 4);  // " t/m"
    }
    for (const DatosNodalLoad& load : d_.cargasNudos) {
      widestNodal_ = std::max(widestNodal_, valueText(load.fx).size() + 2);  // " t"
    }
    for (const double v : spans_) widestSpan_ = std::max(widestSpan_, valueText(v).size());
    for (const double v : heights_) widestHeight_ = std::max(widestHeight_, valueText(v).size());
  }

  static double smallestPositive(const std::vector<double>& values) {
    double least = 0;
    for (const double v : values) {
      const double a = std::fabs(v);
      if (a > 1e-9 && (least == 0 || a < least)) least = a;
    }
    return least;
  }

  // The scale, in pixels a metre: the longer side at the target size, larger
  // where the values of the spans, the heights and the loads need the room.
  // A frame is drawn to scale unless that makes the picture larger than the
  // largest size: then each direction gets the scale its own labels need (a
  // bay of 12 km over floors of 3 m), and a note says so.
  void chooseScale() {
    const double extentX = maxX_ - minX_;
    const double extentY = maxY_ - minY_;
    const double extent = std::max(extentX, extentY);
    const double base = extent > 1e-9 ? kTargetExtent / extent : kFallbackScale;
    const double bay = smallestPositive(spans_);
    const double floor = smallestPositive(heights_);
    const bool loaded = !d_.cargasBarras.empty() || !d_.cargasNudos.empty();
    double needX = 0;
    double needY = 0;
    if (bay > 0) {
      const double needed = std::max(textWidth(widestSpan_, kValueSize),
                                     d_.cargasBarras.empty() ? 0 : textWidth(widestLoad_, kValueSize));
      needX = (needed + 8) / bay;
    }
    if (floor > 0) {
      const double needed = loaded ? kLoadRowHeight + 2 * kValueSize + 10 : kValueSize + 6;
      needY = needed / floor;
    }
    // Node and bar numbers need a bay for two of them beside half a load value,
    // and a floor for a number between the rows of load values. The picture
    // grows for them up to a moderate size.
    const std::size_t nodeDigits = std::to_string(std::max(d_.numNudos, 1)).size();
    const std::size_t barDigits = std::to_string(std::max<std::size_t>(d_.barras.size(), 1)).size();
    const double numberWidth = textWidth(std::max(nodeDigits, barDigits), kNumberSize);
    const double numbersBay = 2 * numberWidth + textWidth(widestLoad_, kValueSize) / 2 + 16;
    const double numbersFloor = (loaded ? kLoadRowHeight + 2 * kValueSize : 0) + 3 * kNumberSize + 16;
    const double numbersX = bay > 0 ? numbersBay / bay : 0;
    const double numbersY = floor > 0 ? numbersFloor / floor : 0;

    // To scale: one scale for both directions.
    double single = std::max({base, needX, needY});
    const double withNumbers = std::max({single, numbersX, numbersY});
    if (extent <= 1e-9 || withNumbers * extent <= kNumbersMaxExtent) single = withNumbers;
    if (extent > 1e-9) single = std::min(single, kMaxExtent / extent);
    const auto shows = [&](double sx, double sy) {
      return (bay == 0 || bay * sx >= numbersBay - 0.01) && (floor == 0 || floor * sy >= numbersFloor - 0.01);
    };
    scaleX_ = scaleY_ = single;

    // Each direction at the scale its own labels need, when one scale makes a
    // picture larger than a moderate size for labels that two scales show, or
    // one much larger than two scales need.
    const auto axisScale = [&](double axisExtent, double need, double numbers) {
      double scale = std::max(base, need);
      if (numbers * axisExtent <= kNumbersMaxExtent) scale = std::max(scale, numbers);
      return axisExtent > 1e-9 ? std::min(scale, kMaxExtent / axisExtent) : scale;
    };
    const double sx = axisScale(extentX, needX, numbersX);
    const double sy = axisScale(extentY, needY, numbersY);
    const double singleSide = single * extent;
    const double twoSide = std::max(sx * extentX, sy * extentY);
    const bool showsMore = shows(sx, sy) && !shows(single, single);
    if (extentX > 1e-9 && extentY > 1e-9 && singleSide > kNumbersMaxExtent * 0.5 &&
        (showsMore || twoSide * 4 <= singleSide)) {
      scaleX_ = sx;
      scaleY_ = sy;
      twoScales_ = true;
    }
    bayPx_ = bay * scaleX_;
    floorPx_ = floor * scaleY_;
    numbersShown_ = shows(scaleX_, scaleY_);
  }

  void layOut() {
    top_ = kMargin;
    if (!d_.titulo.empty()) top_ += kTitleSize + 8;
    noteTop_ = top_;
    top_ += kLoadRowHeight + kValueSize + 20;
    const double nodalLabel = d_.cargasNudos.empty() ? 0 : std::max(kArrowLength, textWidth(widestNodal_, kValueSize));
    left_ = kMargin + nodalLabel + 10;
    const double frameW = (maxX_ - minX_) * scaleX_;
    const double frameH = (maxY_ - minY_) * scaleY_;
    heightLineX_ = left_ + frameW + kDimensionGap;
    const double right = heights_.empty() ? kMargin + 16 : kDimensionGap + 8 + textWidth(std::max<std::size_t>(widestHeight_, 4), kValueSize) + kMargin;
    width_ = left_ + frameW + right;
    width_ = std::max(width_, kMargin * 2 + boldTextWidth(d_.titulo, kTitleSize));

    spanLineY_ = top_ + frameH + kSupportDepth + kDimensionGap;
    height_ = spanLineY_ + (spans_.empty() ? 0 : kValueSize + 8) + kMargin;
  }

  std::size_t estimateSize() const {
    return 4096 + positionedCount_ * 48 + d_.barras.size() * 48 + d_.cargasBarras.size() * 100;
  }

  void header(std::string& out, double shift) {
    const double width = std::ceil(width_);
    const double height = std::ceil(height_ + shift);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
    appendNumber(out, width);
    out += "\" height=\"";
    appendNumber(out, height);
    out += "\" viewBox=\"0 0 ";
    appendNumber(out, width);
    out += ' ';
    appendNumber(out, height);
    out +=
        "\" font-family=\"DejaVu Sans, Verdana, sans-serif\">\n"
        "<style>\n"
        ".column{stroke:#222;stroke-width:2.5}\n"
        ".beam{stroke:#1f4e9c;stroke-width:3.5}\n"
        ".bar{stroke:#555;stroke-width:2;stroke-dasharray:6 3}\n"
        ".node{fill:#000}\n"
        ".support{stroke:#000;stroke-width:1.5;fill:none}\n"
        ".nodal-load{stroke:#b3261e;stroke-width:2;fill:none}\n"
        ".beam-load{stroke:#b3261e;stroke-width:1;fill:none}\n"
        ".dimension{stroke:#666;stroke-width:1;fill:none}\n"
        ".note{fill:#b3261e}\n"
        ".load-values,.load-value{fill:#b3261e;stroke:none}\n"
        ".bar-numbers{fill:#1f4e9c;font-style:italic}\n"
        ".dimension-values{fill:#333}\n"
        "</style>\n"
        "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n"
        "<defs>\n"
        "<marker id=\"head\" viewBox=\"0 0 10 10\" refX=\"10\" refY=\"5\" markerUnits=\"userSpaceOnUse\" "
        "markerWidth=\"10\" markerHeight=\"10\" orient=\"auto\"><path d=\"M0 1L10 5L0 9z\" "
        "fill=\"#b3261e\" stroke=\"none\"/></marker>\n"
        "<g id=\"fixed\"><path d=\"M-14 5H14M-10 5l-5 7M-4 5l-5 7M2 5l-5 7M8 5l-5 7M14 5l-5 7\"/></g>\n"
        "<g id=\"pinned\"><path d=\"M0 0L-8 12H8zM-14 12H14M-9 12l-5 7M-3 12l-5 7M3 12l-5 7M9 12l-5 7M15 12l-5 7\"/></g>\n"
        "<g id=\"roller\"><path d=\"M0 0L-8 10H8zM-14 15H14M-9 15l-5 7M-3 15l-5 7M3 15l-5 7M9 15l-5 7M15 15l-5 7\"/>"
        "<circle cx=\"-4.5\" cy=\"12.5\" r=\"2.5\"/><circle cx=\"4.5\" cy=\"12.5\" r=\"2.5\"/></g>\n"
        "<g id=\"guided\"><path d=\"M-14 4H14M-14 10H14M-9 10l-5 7M-3 10l-5 7M3 10l-5 7M9 10l-5 7M15 10l-5 7\"/>"
        "<circle cx=\"-8\" cy=\"7\" r=\"2.5\"/><circle cy=\"7\" r=\"2.5\"/><circle cx=\"8\" cy=\"7\" r=\"2.5\"/></g>\n"
        "<g id=\"rotation-held\"><path d=\"M-6 -6H6V6H-6z\"/></g>\n"
        "<g id=\"free\"><circle r=\"6\" stroke-dasharray=\"2 2\"/></g>\n";
    out += rowDefs_;
    out += "</defs>\n";
    if (!d_.titulo.empty()) {
      out += "<text class=\"title\"";
      appendPoint(out, kMargin, kMargin + kTitleSize);
      out += " font-size=\"16\" font-weight=\"bold\" textLength=\"";
      appendNumber(out, boldTextWidth(d_.titulo, kTitleSize));
      out += "\" lengthAdjust=\"spacingAndGlyphs\">";
      std::string utf8;
      appendCp437AsUtf8(utf8, d_.titulo);
      appendEscaped(out, utf8);
      out += "</text>\n";
    }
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
      appendNumber(out, x);
      out += ' ';
      appendNumber(out, y0 - kLoadRowHeight - 2);
      out += 'V';
      appendNumber(out, y0 - 2);
      out += 'M';
      appendNumber(out, x - 2.5);
      out += ' ';
      appendNumber(out, y0 + tip + back);
      out += 'L';
      appendNumber(out, x);
      out += ' ';
      appendNumber(out, y0 + tip);
      out += 'L';
      appendNumber(out, x + 2.5);
      out += ' ';
      appendNumber(out, y0 + tip + back);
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

  // Every kind of element in a group of its class.
  static void openGroup(std::string& out, const char* cls) {
    out += "<g class=\"";
    out += cls;
    out += "\">\n";
  }

  void bars(std::string& out) {
    std::string columns, beams, others;
    for (const DatosBar& bar : d_.barras) {
      if (!positioned(bar.from) || !positioned(bar.to)) continue;
      std::string& to = bar.type == 1 ? columns : bar.type == 2 ? beams : others;
      const Point a = px(bar.from);
      const Point b = px(bar.to);
      to += "<path d=\"M";
      appendNumber(to, a.x);
      to += ' ';
      appendNumber(to, a.y);
      if (a.x == b.x) {
        to += 'V';
        appendNumber(to, b.y);
      } else if (a.y == b.y) {
        to += 'H';
        appendNumber(to, b.x);
      } else {
        to += 'L';
        appendNumber(to, b.x);
        to += ' ';
        appendNumber(to, b.y);
      }
      to += "\"/>\n";
    }
    for (const auto& [cls, body] : {std::pair{"column", &columns}, {"beam", &beams}, {"bar", &others}}) {
      openGroup(out, cls);
      out += *body;
      out += "</g>\n";
    }
  }

  // The symbol of a support by what it holds, drawn under the node, or at its
  // left, turned, where the node is free to move up and down.
  struct SupportSymbol {
    const char* id;
    bool turned;
    double depth;  // how far it reaches from the node, below it or to its left
    bool aroundNode;  // drawn around the node itself
  };

  static SupportSymbol supportSymbol(const datos::DatosSupport& s) {
    if (s.fixedX && s.fixedY) return s.fixedRotation ? SupportSymbol{"fixed", false, 12, false}
                                                     : SupportSymbol{"pinned", false, 19, false};
    if (s.fixedX != s.fixedY) {
      const bool turned = s.fixedX;  // free along y
      return s.fixedRotation ? SupportSymbol{"guided", turned, 17, false} : SupportSymbol{"roller", turned, 22, false};
    }
    return s.fixedRotation ? SupportSymbol{"rotation-held", false, 6, true} : SupportSymbol{"free", false, 6, true};
  }

  // The box that a support's symbol covers, kept free of labels.
  static Box supportBox(Point p, const SupportSymbol& symbol) {
    if (symbol.aroundNode) return {p.x - 7, p.y - 7, p.x + 7, p.y + 7};
    if (symbol.turned) return {p.x - symbol.depth - 1, p.y - 15, p.x, p.y + 15};
    return {p.x - 15, p.y, p.x + 15, p.y + symbol.depth + 1};
  }

  void supports(std::string& out) {
    openGroup(out, "support");
    for (const datos::DatosSupport& support : d_.apoyos) {
      const int n = support.node;
      if (!positioned(n)) continue;
      const Point p = px(n);
      const SupportSymbol symbol = supportSymbol(support);
      supportSymbol_[static_cast<std::size_t>(n)] = symbol;
      space_.place(supportBox(p, symbol));
      out += "<use href=\"#";
      out += symbol.id;
      out += '"';
      if (symbol.turned) {
        out += " transform=\"translate(";
        appendNumber(out, p.x);
        out += ' ';
        appendNumber(out, p.y);
        out += ") rotate(90)\"";
      } else {
        appendPoint(out, p.x, p.y);
      }
      out += "/>\n";
    }
    out += "</g>\n";
  }

  void loads(std::string& out) {
    LabelGroup& values = group("load-values", kValueSize);
    openGroup(out, "nodal-load");
    for (const DatosNodalLoad& load : d_.cargasNudos) {
      if (!positioned(load.node)) continue;
      const Point p = px(load.node);
      const double tail = p.x - kArrowLength - 4;
      const double tip = p.x - 4;
      out += "<path marker-end=\"url(#head)\" d=\"M";
      appendNumber(out, load.fx < 0 ? tip : tail);
      out += ' ';
      appendNumber(out, p.y);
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
        appendNumber(out, a.x);
        out += ' ';
        appendNumber(out, a.y);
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
    appendNumber(out, from.x);
    out += ' ';
    appendNumber(out, from.y);
    out += 'L';
    appendNumber(out, to.x);
    out += ' ';
    appendNumber(out, to.y);
    for (const Point& t : ticks) {
      out += 'M';
      appendNumber(out, t.x - 4);
      out += ' ';
      appendNumber(out, t.y + 4);
      out += "l8-8";
    }
    out += "\"/>\n";
  }

  void dimensions(std::string& out) {
    LabelGroup& values = group("dimension-values", kValueSize);
    if (groundNodes_.size() >= 2) {
      std::vector<Point> ticks;
      for (const int n : groundNodes_) ticks.push_back({px(n).x, spanLineY_});
      dimensionLine(out, ticks.front(), ticks.back(), ticks);
      for (std::size_t i = 0; i < spans_.size(); ++i) {
        label(values, (ticks[i].x + ticks[i + 1].x) / 2, spanLineY_ + kValueSize + 4, valueText(spans_[i]),
              Anchor::Middle);
      }
      label(values, std::max(ticks.front().x, ticks.back().x) + 8, spanLineY_ + 4, "m", Anchor::Start);
    }
    if (leftNodes_.size() >= 2) {
      std::vector<Point> ticks;
      for (const int n : leftNodes_) ticks.push_back({heightLineX_, px(n).y});
      dimensionLine(out, ticks.front(), ticks.back(), ticks);
      for (std::size_t i = 0; i < heights_.size(); ++i) {
        label(values, heightLineX_ + 6, (ticks[i].y + ticks[i + 1].y) / 2 + kValueSize * 0.35,
              valueText(heights_[i]), Anchor::Start);
      }
      label(values, heightLineX_ + 6, std::min(ticks.front().y, ticks.back().y) - 6, "m", Anchor::Start);
    }
  }

  void nodes(std::string& out) {
    const double radius = numbersShown_ ? 3 : std::clamp(std::min(bayPx_ > 0 ? bayPx_ : 6, floorPx_ > 0 ? floorPx_ : 6) / 8, 1.0, 3.0);
    openGroup(out, "node");
    for (std::size_t i = 0; i < positionedCount_; ++i) {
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
    if (!numbersShown_) return;
    LabelGroup& nodeNumbers = group("node-numbers", kNumberSize);
    LabelGroup& barNumbers = group("bar-numbers", kNumberSize);
    for (std::size_t i = 0; i < positionedCount_; ++i) {
      const int n = static_cast<int>(i + 1);
      const Point p = px(n);
      // Above the node at a support, clear of a symbol drawn around it.
      const std::optional<SupportSymbol>& support = supportSymbol_[i + 1];
      const double clear = support && support->aroundNode ? 4 : 0;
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

  std::vector<std::string> noteLines() const {
    std::vector<std::string> lines;
    if (!d_.endsIn.empty()) {
      lines.push_back(d_.endsInsideSection
                          ? "The file ends early, in " + d_.endsIn + ": the rest of the file is missing."
                          : "The file ends early, before " + d_.endsIn +
                                ": that section and all after it are missing.");
    }
    for (const std::string& note : d_.notes) {
      std::string line = note;
      line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
      lines.push_back(line + ".");
    }
    if (positionedCount_ == 0) lines.emplace_back("The file holds no node to draw.");
    if (twoScales_) {
      lines.push_back("Not to scale, for the labels to fit: 1 m across is " + scaleText(scaleX_) +
                      " px, 1 m up is " + scaleText(scaleY_) + " px.");
    }
    if (!numbersShown_) lines.emplace_back("Node and bar numbers left out: the frame is too dense for them.");
    std::size_t dropped = 0;
    for (const LabelGroup& g : groups_) dropped += g.dropped;
    if (dropped > 0) {
      lines.push_back(std::to_string(dropped) + (dropped == 1 ? " label" : " labels") +
                      " left out where labels would overlap.");
    }
    return lines;
  }

  // A scale with three significant digits: "0.0810", "24.3".
  static std::string scaleText(double pxPerMetre) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3g", pxPerMetre);
    return buffer;
  }

  void notes(std::string& out, const std::vector<std::string>& lines) {
    double y = noteTop_ + kNoteSize;
    for (const std::string& line : lines) {
      out += "<text class=\"note\"";
      appendPoint(out, kMargin, y);
      out += " font-size=\"11\">";
      appendEscaped(out, line);
      out += "</text>\n";
      y += kNoteSize + 5;
    }
  }

  const Datos& d_;
  std::size_t positionedCount_ = 0;
  double minX_ = 0, maxX_ = 0, minY_ = 0, maxY_ = 0;
  std::vector<int> groundNodes_;
  std::vector<int> leftNodes_;
  std::vector<std::optional<SupportSymbol>> supportSymbol_;  // by node number, once drawn
  std::vector<double> spans_;
  std::vector<double> heights_;
  std::size_t widestLoad_ = 0, widestNodal_ = 0, widestSpan_ = 0, widestHeight_ = 0;
  double scaleX_ = 1, scaleY_ = 1, bayPx_ = 0, floorPx_ = 0;
  bool twoScales_ = false;
  bool numbersShown_ = true;
  double top_ = 0, noteTop_ = 0, left_ = 0, width_ = 0, height_ = 0, heightLineX_ = 0, spanLineY_ = 0;
  std::map<std::tuple<std::int64_t, bool, std::string>, std::size_t> rowIds_;  // length, up, value
  std::string rowDefs_;
  LabelSpace space_;
  std::deque<LabelGroup> groups_;  // references to its groups stay valid
};

}  // namespace

std::string frameSvg(const Datos& datos) { return Picture(datos).render(); }

}  // namespace portico::svg
