/*
 * Provides the geometry and the SVG text from which a picture is put together. A FrameLayout is
 * built first from the data: it finds the nodes that have both coordinates, measures the widest
 * values and settles the scales. Its px() then turns metres into the pixels that appendBars and
 * appendSupports write into a body, and document() wraps that body with the header, the title and
 * the notes. LabelSpace and LineSpace are grids that remember the boxes and the segments already
 * drawn, so that a new label is compared only with what lies in nearby cells.
 */
#include "svg/svg_layout.hpp"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

#include "textio/cp437.hpp"

namespace portico::svg {

namespace {

constexpr double kCharWidth = 0.62;  // of the font size, a generous average for digits
constexpr double kTargetExtent = 1000;  // the longer side of the frame, when labels allow
constexpr double kMaxExtent = 20000;    // never larger than this
constexpr double kNumbersMaxExtent = 2400;  // larger than the target for the node and bar numbers
constexpr double kFallbackScale = 60;   // pixels a metre for a frame of no extent

// Works on magnitudes, so spans that run backwards count too: 0, -3 and 4.5 give 3. Lengths up to
// 1e-9 are passed over, since the caller divides by the result; 0 means that there was no usable
// length.
double smallestPositive(const std::vector<double>& values) {
  double least = 0;
  for (const double v : values) {
    const double a = std::fabs(v);
    if (a > 1e-9 && (least == 0 || a < least)) least = a;
  }
  return least;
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

}  // namespace

// Counts one character per byte: "A1" at size 16 is (0.78 + 0.70) * 16 = 23.68 pixels. In UTF-8
// text a letter of two bytes counts twice, which errs on the wide side.
double boldTextWidth(std::string_view cp437, double size) {
  double ems = 0;
  for (const char c : cp437) ems += boldAdvance(static_cast<unsigned char>(c));
  return ems * size;
}

// Finds the slot that holds the key, or the empty one where it belongs, stepping to the next slot
// on a collision. The mask needs a table size that is a power of two, and the loop ends because
// keepFree leaves at least half the slots empty. Emptiness is read from heads_, not from keys_, so
// 0 is a key like the others.
std::size_t LabelSpace::slot(std::uint64_t key) const {
  const std::size_t mask = keys_.size() - 1;
  // The high bits of the product, which every bit of the key moves.
  std::size_t i = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> shift_) & mask;
  while (heads_[i] != kNone && keys_[i] != key) i = (i + 1) & mask;
  return i;
}

// Walks the cells under the span and the chain of boxes in each. A box that covers several cells
// may be tested more than once, which does no harm to a search that stops at the first hit. The
// check of used_ comes first because slot() cannot work on a table that has no slots yet.
template <typename Test>
const Box* LabelSpace::any(const Box& span, const Test& meets) const {
  if (used_ == 0) return nullptr;
  const auto [cx0, cy0, cx1, cy1] = cells(span);
  for (std::int64_t cy = cy0; cy <= cy1; ++cy) {
    for (std::int64_t cx = cx0; cx <= cx1; ++cx) {
      for (std::uint32_t i = heads_[slot(key(cx, cy))]; i != kNone; i = links_[i].next) {
        const Box& other = boxes_[links_[i].box];
        if (meets(other)) return &other;
      }
    }
  }
  return nullptr;
}

// The comparisons are strict, so boxes that only share an edge do not meet: one that ends at x =
// 10 leaves room for one that starts there.
const Box* LabelSpace::firstMet(const Box& box) const {
  return any(box, [&box](const Box& other) {
    return box.x0 < other.x1 && other.x0 < box.x1 && box.y0 < other.y1 && other.y0 < box.y1;
  });
}

// A box that does not fit is not recorded, so a caller can go on to try other positions.
bool LabelSpace::place(const Box& box) {
  if (!fits(box)) return false;
  keepFree(box);
  return true;
}

// Records the box in each cell it touches, without asking whether it overlaps another; place() is
// the way in that asks first.
void LabelSpace::keepFree(const Box& box) {
  const auto [cx0, cy0, cx1, cy1] = cells(box);
  boxes_.push_back(box);
  const auto index = static_cast<std::uint32_t>(boxes_.size() - 1);
  for (std::int64_t cy = cy0; cy <= cy1; ++cy) {
    for (std::int64_t cx = cx0; cx <= cx1; ++cx) {
      // At most half the slots taken: twice as many when more are needed.
      if (2 * (used_ + 1) > keys_.size()) {
        // The first table has 64 slots and later ones double, which keeps the size the power of
        // two that slot() masks with.
        std::vector<std::uint64_t> keys(std::max<std::size_t>(64, 2 * keys_.size()));
        std::vector<std::uint32_t> heads(keys.size(), kNone);
        std::swap(keys, keys_);
        std::swap(heads, heads_);
        // Must follow the swap and come before the calls of slot() below, which use the new size.
        // With 64 slots bit_width gives 7, so the shift is 58 and the top 6 bits of the product
        // choose the slot.
        shift_ = 64 - static_cast<int>(std::bit_width(keys_.size()) - 1);
        for (std::size_t i = 0; i < keys.size(); ++i) {
          if (heads[i] == kNone) continue;
          // Only the head of a chain moves to the new table; the links refer to each other by
          // index and stay as they are.
          const std::size_t to = slot(keys[i]);
          keys_[to] = keys[i];
          heads_[to] = heads[i];
        }
      }
      const std::uint64_t k = key(cx, cy);
      const std::size_t i = slot(k);
      if (heads_[i] == kNone) {
        keys_[i] = k;
        ++used_;
      }
      // The new link goes in front of the cell's chain; for a cell not used before, the old head
      // is kNone and ends the chain.
      links_.push_back({index, heads_[i]});
      heads_[i] = static_cast<std::uint32_t>(links_.size() - 1);
    }
  }
}

// The segment's bounding box chooses the cells and segmentMeetsBox decides. Unlike in firstMet,
// touching an edge counts as meeting here.
bool LabelSpace::meets(Point a, Point b) const {
  const Box span{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  return any(span, [&](const Box& other) { return segmentMeetsBox(a, b, other); }) != nullptr;
}

// Gives the first column and row, then the last ones, both inclusive. floor, and not the cast
// alone, keeps the cells even below zero: a coordinate just under 0 falls in cell -1, where
// truncation would put it in cell 0.
std::array<std::int64_t, 4> LabelSpace::cells(const Box& b) {
  return {static_cast<std::int64_t>(std::floor(b.x0 / kCell)), static_cast<std::int64_t>(std::floor(b.y0 / kCell)),
          static_cast<std::int64_t>(std::floor(b.x1 / kCell)), static_cast<std::int64_t>(std::floor(b.y1 / kCell))};
}

// Clips the segment to the box, one pair of sides at a time (Liang and
// Barsky): it meets the box when some part of it is left.
bool segmentMeetsBox(Point a, Point b, const Box& box) {
  // enter and leave bound the part of the segment still inside, as fractions of the way from a to
  // b. From (0,5) to (10,5) against a box with x from 4 to 6 and y from 0 to 10, the sides in x
  // give 0.4 and 0.6, and those in y remove nothing, so the segment meets the box.
  double enter = 0;
  double leave = 1;
  const auto clip = [&](double p, double q) {
    // The segment runs parallel to this side: there is no crossing to compute, and it is either
    // wholly on the inner side or wholly out.
    if (p == 0) return q >= 0;
    const double t = q / p;
    if (p < 0) {
      enter = std::max(enter, t);
    } else {
      leave = std::min(leave, t);
    }
    return enter <= leave;
  };
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  return clip(-dx, a.x - box.x0) && clip(dx, box.x1 - a.x) && clip(-dy, a.y - box.y0) && clip(dy, box.y1 - a.y);
}

LineSpace::LineSpace(const Box& bounds) { reset(bounds); }

// Drops the segments held so far and sizes the grid anew, so one object can serve for several
// pictures.
void LineSpace::reset(const Box& bounds) {
  bounds_ = bounds;
  // Bounds that are no finite box give one cell for everything.
  const double spanX = bounds.x1 - bounds.x0;
  const double spanY = bounds.y1 - bounds.y0;
  const bool finite = std::isfinite(spanX) && std::isfinite(spanY);
  const double width = finite ? std::max(0.0, spanX) : 0;
  const double height = finite ? std::max(0.0, spanY) : 0;
  // Cells of 16 pixels, larger on a picture so large that they would be
  // more than about a million.
  cell_ = std::max(16.0, std::sqrt(width * height / 1e6));
  // The extra cell gives a picture of no width one column, and holds what lies on the far edge: a
  // width of 100 with cells of 16 makes 7 columns.
  columns_ = static_cast<std::size_t>(std::floor(width / cell_)) + 1;
  rows_ = static_cast<std::size_t>(std::floor(height / cell_)) + 1;
  heads_.assign(columns_ * rows_, kNone);
  segments_.clear();
  links_.clear();
}

// Clamps to the grid. What lies outside falls in the border column, for segments and query boxes
// alike, so the two still find each other there.
std::size_t LineSpace::column(double x) const {
  const double c = std::floor((x - bounds_.x0) / cell_);
  if (!(c > 0)) return 0;  // and a coordinate that is not a number
  // Compared as a double before the cast, so a value too large for an integer, or infinite, never
  // reaches it.
  return c >= static_cast<double>(columns_ - 1) ? columns_ - 1 : static_cast<std::size_t>(c);
}

std::size_t LineSpace::row(double y) const {
  const double r = std::floor((y - bounds_.y0) / cell_);
  if (!(r > 0)) return 0;
  return r >= static_cast<double>(rows_ - 1) ? rows_ - 1 : static_cast<std::size_t>(r);
}

// Enters the segment in the cells it may cross; a segment with a coordinate that is not finite is
// left out.
void LineSpace::add(Point a, Point b, double halfWidth) {
  if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) return;
  segments_.push_back({a, b, halfWidth});
  const auto index = static_cast<std::uint32_t>(segments_.size() - 1);
  // The cells of the segment's own box, widened by its width; a long slanted
  // segment in pieces a cell long, so that it takes few cells it never
  // crosses.
  const double length = std::hypot(b.x - a.x, b.y - a.y);
  const bool straight = a.x == b.x || a.y == b.y;
  // An upright or level segment has a box as thin as itself and needs no cutting. A slanted one of
  // 160 by 120 pixels is 200 long and, with cells of 16, is cut in 13 pieces; the limit of 4096 is
  // applied before the cast to int.
  const int pieces = straight ? 1 : std::max(1, static_cast<int>(std::min(4096.0, std::ceil(length / cell_))));
  for (int k = 0; k < pieces; ++k) {
    const double t0 = static_cast<double>(k) / pieces;
    const double t1 = static_cast<double>(k + 1) / pieces;
    const Point p{a.x + t0 * (b.x - a.x), a.y + t0 * (b.y - a.y)};
    const Point q{a.x + t1 * (b.x - a.x), a.y + t1 * (b.y - a.y)};
    const std::size_t c0 = column(std::min(p.x, q.x) - halfWidth), c1 = column(std::max(p.x, q.x) + halfWidth);
    const std::size_t r0 = row(std::min(p.y, q.y) - halfWidth), r1 = row(std::max(p.y, q.y) + halfWidth);
    for (std::size_t r = r0; r <= r1; ++r) {
      for (std::size_t c = c0; c <= c1; ++c) {
        std::uint32_t& head = heads_[r * columns_ + c];
        // Neighbouring pieces share cells: the segment once in each.
        if (head != kNone && links_[head].segment == index) continue;
        links_.push_back({index, head});
        head = static_cast<std::uint32_t>(links_.size() - 1);
      }
    }
  }
}

// Returns the first hit in the order of the cells, row by row, which need not be the nearest
// segment. Within a cell, the segments added last are tried first.
const LineSpace::Segment* LineSpace::firstMet(const Box& box) const {
  const std::size_t c0 = column(box.x0), c1 = column(box.x1);
  const std::size_t r0 = row(box.y0), r1 = row(box.y1);
  for (std::size_t r = r0; r <= r1; ++r) {
    for (std::size_t c = c0; c <= c1; ++c) {
      for (std::uint32_t i = heads_[r * columns_ + c]; i != kNone; i = links_[i].next) {
        const Segment& s = segments_[links_[i].segment];
        if (s.meets(box)) return &s;
      }
    }
  }
  return nullptr;
}

double textWidth(std::size_t chars, double size) { return static_cast<double>(chars) * size * kCharWidth; }

// y is the baseline: the box reaches 0.8 of the size above it and 0.25 below, with a pixel to
// spare on each side. Four characters of size 10 centred at (100, 50) are 24.8 wide and take x
// from 86.6 to 113.4 and y from 41 to 53.5.
Box textBox(double x, double y, std::size_t chars, double size, Anchor anchor) {
  const double w = textWidth(chars, size);
  const double x0 = anchor == Anchor::Start ? x : anchor == Anchor::Middle ? x - w / 2 : x - w;
  return {x0 - 1, y - 0.8 * size - 1, x0 + w + 1, y + 0.25 * size + 1};
}

// Writes at most one decimal, and none when it is zero, to keep the document short; the decimal
// sign is a point in any locale.
void appendNumber(std::string& out, double v) {
  // Beyond what tenths count in 64 bits (a frame of far-off nodes, a drawing
  // scaled up by a huge factor), the value is written whole.
  if (!(std::fabs(v) < 1e17)) {
    char whole[400];
    std::snprintf(whole, sizeof whole, "%.0f", std::isfinite(v) ? v : 0.0);
    out += whole;
    return;
  }
  // Rounding comes before the sign is looked at: -12.34 becomes -123 tenths and is written -12.3,
  // while -0.04 becomes 0 and gets no minus sign.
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

std::string valueText(double v) {
  char buffer[48];
  const double rounded = std::round(v * 100) / 100;
  // A small negative value rounds to negative zero, which would print as -0.00; the comparison
  // puts a plain zero in its place.
  std::snprintf(buffer, sizeof buffer, "%.2f", rounded == 0 ? 0.0 : rounded);
  return buffer;
}

void appendPoint(std::string& out, double x, double y, const char* xName, const char* yName) {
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

void appendXY(std::string& out, Point p) {
  appendNumber(out, p.x);
  out += ' ';
  appendNumber(out, p.y);
}

// Going byte by byte is enough for UTF-8, since no byte of a longer character equals one of these
// four signs.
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

// Returns the whole attribute with its leading space, or nothing for Start, which is what SVG
// assumes by default.
const char* anchorName(Anchor anchor) {
  return anchor == Anchor::Start ? "" : anchor == Anchor::Middle ? " text-anchor=\"middle\"" : " text-anchor=\"end\"";
}

namespace {

// The document's start, up to and with the title, as document() describes it.
void appendHeader(std::string& out, double width, double height, std::string_view extraRules,
                  std::string_view extraDefs, const std::string& titleCp437) {
  // Rounded up to whole pixels, so that the edge of the drawing is not cut off.
  width = std::ceil(width);
  height = std::ceil(height);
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
      ".dimension-values{fill:#333}\n";
  out += extraRules;
  // The ids of the symbols are those that supportSymbol() returns, and each is drawn with its node
  // at the origin. The depths given there are how far down these paths reach, 12 for "fixed" and
  // 22 for "roller", so a change to a drawing needs the same change there.
  out +=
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
  out += extraDefs;
  out += "</defs>\n";
  if (!titleCp437.empty()) {
    out += "<text class=\"title\"";
    appendPoint(out, kMargin, kMargin + kTitleSize);
    // The size written here has to agree with kTitleSize, from which the baseline and textLength
    // are computed.
    out += " font-size=\"16\" font-weight=\"bold\" textLength=\"";
    appendNumber(out, boldTextWidth(titleCp437, kTitleSize));
    out += "\" lengthAdjust=\"spacingAndGlyphs\">";
    std::string utf8;
    appendCp437AsUtf8(utf8, titleCp437);
    appendEscaped(out, utf8);
    out += "</text>\n";
  }
}

}  // namespace

// The body is laid out as if there were no notes. Each note takes a line under the title, and the
// body moves down as a whole by the height of them all, so no coordinate in it has to be computed
// again.
std::string document(double width, double height, std::string_view extraRules, std::string_view extraDefs,
                     const std::string& titleCp437, double noteTop, const std::vector<std::string>& notes,
                     const std::string& body) {
  const double shift = static_cast<double>(notes.size()) * (kNoteSize + 5);
  // The title and the notes (in the regular face, narrower than the bold one)
  // start at the left margin: the picture widens where they need it.
  width = std::max(width, kMargin * 2 + boldTextWidth(titleCp437, kTitleSize));
  for (const std::string& line : notes) width = std::max(width, kMargin * 2 + boldTextWidth(line, kNoteSize));
  std::string out;
  out.reserve(body.size() + extraDefs.size() + 8192);
  appendHeader(out, width, height + shift, extraRules, extraDefs, titleCp437);
  // SVG places text by its baseline, so the first line goes a font size below the top of the
  // notes.
  double y = noteTop + kNoteSize;
  for (const std::string& line : notes) {
    out += "<text class=\"note\"";
    appendPoint(out, kMargin, y);
    out += " font-size=\"11\">";
    appendEscaped(out, line);
    out += "</text>\n";
    y += kNoteSize + 5;
  }
  if (shift > 0) {
    out += "<g transform=\"translate(0 ";
    appendNumber(out, shift);
    out += ")\">\n";
  }
  out += body;
  // Closes the group under the same condition that opened it; the two tests must stay alike for
  // the document to be well formed.
  if (shift > 0) out += "</g>\n";
  out += "</svg>\n";
  return out;
}

// Makes a sentence of each note, "faltan datos" becoming "Faltan datos.", and adds it after the
// lines already there. An empty note is skipped, as it has no first letter to change. The cast to
// unsigned char is needed because toupper is not defined for negative values other than EOF.
void appendSentences(std::vector<std::string>& lines, const std::vector<std::string>& notes) {
  for (const std::string& note : notes) {
    if (note.empty()) continue;
    std::string line = note;
    line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
    line += '.';
    lines.push_back(std::move(line));
  }
}

FrameLayout::FrameLayout(const datos::Datos& d) : abscisas(d.abscisas), ordenadas(d.ordenadas) {
  // A file that ends early may hold more abscissas than ordinates; only nodes with both have a
  // position.
  positionedCount = std::min(d.abscisas.size(), d.ordenadas.size());
  for (std::size_t i = 0; i < positionedCount; ++i) {
    const double x = d.abscisas[i];
    const double y = d.ordenadas[i];
    if (i == 0) {
      minX = maxX = x;
      minY = maxY = y;
    }
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  }
  // The spans from the ground level, the heights from the left-most nodes.
  const int perLevel = d.nudosPorPiso;
  // With a step of 0 the second loop would never end. For 3 nodes a level and 9 nodes in all, the
  // ground nodes are 1, 2 and 3 and the left ones 1, 4 and 7.
  if (perLevel > 0) {
    for (int k = 1; k <= perLevel && positioned(k); ++k) groundNodes.push_back(k);
    for (int n = 1; positioned(n); n += perLevel) leftNodes.push_back(n);
  }
  // Indexed by node number, which starts at 1, so entry 0 stays unused.
  supportNode.assign(positionedCount + 1, false);
  supportAroundNode.assign(positionedCount + 1, false);
  for (const datos::DatosSupport& support : d.apoyos) {
    const int n = support.node;
    if (!positioned(n)) continue;
    supportNode[static_cast<std::size_t>(n)] = true;
    // When a node has several supports, the last one in the file decides this flag.
    supportAroundNode[static_cast<std::size_t>(n)] = supportSymbol(support).aroundNode;
  }
  for (std::size_t i = 1; i < groundNodes.size(); ++i) {
    spans.push_back(metres(groundNodes[i]).x - metres(groundNodes[i - 1]).x);
  }
  for (std::size_t i = 1; i < leftNodes.size(); ++i) {
    heights.push_back(metres(leftNodes[i]).y - metres(leftNodes[i - 1]).y);
  }
  for (const datos::DatosBeamLoad& load : d.cargasBarras) {
    widestLoad = std::max(widestLoad, valueText(load.value).size() + 4);  // " t/m"
  }
  for (const datos::DatosNodalLoad& load : d.cargasNudos) {
    widestNodal = std::max(widestNodal, valueText(load.fx).size() + 2);  // " t"
  }
  for (const double v : spans) widestSpan = std::max(widestSpan, valueText(v).size());
  for (const double v : heights) widestHeight = std::max(widestHeight, valueText(v).size());

  const double extentX = maxX - minX;
  const double extentY = maxY - minY;
  const double extent = std::max(extentX, extentY);
  // Pixels a metre that bring the longer side to the target: a frame 12.5 m long gets 80.
  const double base = extent > 1e-9 ? kTargetExtent / extent : kFallbackScale;
  const double bay = smallestPositive(spans);
  const double floor = smallestPositive(heights);
  const bool loaded = !d.cargasBarras.empty() || !d.cargasNudos.empty();
  double needX = 0;
  double needY = 0;
  // The scale at which the narrowest bay still holds the widest span or bar load value, with 8
  // pixels to spare. Without a usable bay the need stays 0 and has no say in the maxima below.
  if (bay > 0) {
    const double needed = std::max(textWidth(widestSpan, kValueSize),
                                   d.cargasBarras.empty() ? 0 : textWidth(widestLoad, kValueSize));
    needX = (needed + 8) / bay;
  }
  if (floor > 0) {
    const double needed = loaded ? kLoadRowHeight + 2 * kValueSize + 10 : kValueSize + 6;
    needY = needed / floor;
  }
  // Node and bar numbers need a bay for two of them beside half a load value,
  // and a floor for a number between the rows of load values. The picture
  // grows for them up to a moderate size.
  const std::size_t nodeDigits = std::to_string(std::max(d.numNudos, 1)).size();
  const std::size_t barDigits = std::to_string(std::max<std::size_t>(d.barras.size(), 1)).size();
  const double numberWidth = textWidth(std::max(nodeDigits, barDigits), kNumberSize);
  const double numbersBay = 2 * numberWidth + textWidth(widestLoad, kValueSize) / 2 + 16;
  const double numbersFloor = (loaded ? kLoadRowHeight + 2 * kValueSize : 0) + 3 * kNumberSize + 16;
  const double numbersX = bay > 0 ? numbersBay / bay : 0;
  const double numbersY = floor > 0 ? numbersFloor / floor : 0;

  // To scale: one scale for both directions.
  double single = std::max({base, needX, needY});
  const double withNumbers = std::max({single, numbersX, numbersY});
  // The numbers may enlarge the picture only while its longer side stays within 2400 pixels: for a
  // frame of 20 m, a scale of 110 is taken, as it gives 2200, but one of 130 is not.
  if (extent <= 1e-9 || withNumbers * extent <= kNumbersMaxExtent) single = withNumbers;
  // This limit comes last and wins over what the labels need.
  if (extent > 1e-9) single = std::min(single, kMaxExtent / extent);
  // A bay or floor of 0 means there is none to fit, so it does not stop the numbers. The hundredth
  // of a pixel absorbs the rounding of a scale that was itself computed by dividing by that bay or
  // floor.
  const auto shows = [&](double sx, double sy) {
    return (bay == 0 || bay * sx >= numbersBay - 0.01) && (floor == 0 || floor * sy >= numbersFloor - 0.01);
  };
  scaleX = scaleY = single;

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
  // Two scales give up true proportions, so they are taken only for a frame with extent both ways
  // whose single-scale side passes 1200 pixels, and only if they make room for the numbers or cut
  // the longer side to a quarter or less: 1800 against 8000 does, 2500 does not.
  if (extentX > 1e-9 && extentY > 1e-9 && singleSide > kNumbersMaxExtent * 0.5 &&
      (showsMore || twoSide * 4 <= singleSide)) {
    scaleX = sx;
    scaleY = sy;
    twoScales = true;
  }
  bayPx = bay * scaleX;
  floorPx = floor * scaleY;
  // Asked again with the final scales, since the limits above may have left less room than the
  // numbers need.
  numbersShown = shows(scaleX, scaleY);
  scale = std::min(scaleX, scaleY);
}

// Pixels grow downwards and metres upwards, so y is measured from maxY. With minX 0, maxY 6, a
// scale of 80 and the origin at (50, 40), the point (3, 3) falls on (290, 280). Rounding to whole
// pixels gives nodes in line exactly equal coordinates, which appendBars compares.
Point FrameLayout::px(Point m, Point origin) const {
  return {std::round(origin.x + (m.x - minX) * scaleX), std::round(origin.y + (maxY - m.y) * scaleY)};
}

void openGroup(std::string& out, const char* cls) {
  out += "<g class=\"";
  out += cls;
  out += "\">\n";
}

// Sorts the bars by type in one pass and writes the three groups after it, empty ones included. A
// bar with an end that has no position is left out.
void appendBars(std::string& out, const datos::Datos& datos, const FrameLayout& frame, Point origin) {
  std::string columns, beams, others;
  for (const datos::DatosBar& bar : datos.barras) {
    if (!frame.positioned(bar.from) || !frame.positioned(bar.to)) continue;
    std::string& to = bar.type == 1 ? columns : bar.type == 2 ? beams : others;
    const Point a = frame.px(bar.from, origin);
    const Point b = frame.px(bar.to, origin);
    to += "<path d=\"M";
    appendXY(to, a);
    // The shorter commands V and H need one coordinate instead of two. A bar that leans by less
    // than the rounding is drawn upright here.
    if (a.x == b.x) {
      to += 'V';
      appendNumber(to, b.y);
    } else if (a.y == b.y) {
      to += 'H';
      appendNumber(to, b.x);
    } else {
      to += 'L';
      appendXY(to, b);
    }
    to += "\"/>\n";
  }
  for (const auto& [cls, body] : {std::pair{"column", &columns}, {"beam", &beams}, {"bar", &others}}) {
    openGroup(out, cls);
    out += *body;
    out += "</g>\n";
  }
}

// Chooses the symbol from the three restraints: both directions held, just one, or neither. The
// fields are the id in the defs, whether it is turned a quarter, its depth in pixels from the
// node, and whether it surrounds the node.
SupportSymbol supportSymbol(const datos::DatosSupport& s) {
  if (s.fixedX && s.fixedY) {
    return s.fixedRotation ? SupportSymbol{"fixed", false, 12, false} : SupportSymbol{"pinned", false, 19, false};
  }
  if (s.fixedX != s.fixedY) {
    const bool turned = s.fixedX;  // free along y
    return s.fixedRotation ? SupportSymbol{"guided", turned, 17, false} : SupportSymbol{"roller", turned, 22, false};
  }
  return s.fixedRotation ? SupportSymbol{"rotation-held", false, 6, true} : SupportSymbol{"free", false, 6, true};
}

// The pixels a symbol covers, with one to spare. Turning by 90 degrees takes what was below the
// node to its left: a turned roller at (100, 200) covers x from 77 to 100 and y from 185 to 215.
Box supportBox(Point p, const SupportSymbol& symbol) {
  if (symbol.aroundNode) return {p.x - 7, p.y - 7, p.x + 7, p.y + 7};
  if (symbol.turned) return {p.x - symbol.depth - 1, p.y - 15, p.x, p.y + 15};
  return {p.x - 15, p.y, p.x + 15, p.y + symbol.depth + 1};
}

// Writes a symbol for each support whose node has a position. space may be null when no labels
// have to keep clear of the symbols; the symbol is drawn whatever place() answers.
void appendSupports(std::string& out, const datos::Datos& datos, const FrameLayout& frame, Point origin,
                    LabelSpace* space) {
  openGroup(out, "support");
  for (const datos::DatosSupport& support : datos.apoyos) {
    const int n = support.node;
    if (!frame.positioned(n)) continue;
    const Point p = frame.px(n, origin);
    const SupportSymbol symbol = supportSymbol(support);
    if (space != nullptr) space->place(supportBox(p, symbol));
    out += "<use href=\"#";
    out += symbol.id;
    out += '"';
    if (symbol.turned) {
      // The translation comes first, so that the symbol turns about its own node; with x and y
      // attributes, the rotation would swing it about the origin of the picture.
      out += " transform=\"translate(";
      appendXY(out, p);
      out += ") rotate(90)\"";
    } else {
      appendPoint(out, p.x, p.y);
    }
    out += "/>\n";
  }
  out += "</g>\n";
}

}  // namespace portico::svg
