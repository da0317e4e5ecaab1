#pragma once
// What the pictures of a frame share: where the frame read from DATOS stands
// and the scale it is drawn at, the placement of labels that never overlap,
// the numbers and texts of an SVG document, and its style sheet.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "datos/datos_reader.hpp"

namespace portico::svg {

// Sizes in pixels of the pictures.
inline constexpr double kTitleSize = 16;
inline constexpr double kNoteSize = 11;
inline constexpr double kValueSize = 10;   // loads, dimensions and results
inline constexpr double kNumberSize = 9;   // node and bar numbers
inline constexpr double kMargin = 12;
inline constexpr double kLoadRowHeight = 10;  // beam load arrows
inline constexpr double kSupportDepth = 22;  // the deepest support symbol, the roller

struct Point {
  double x = 0;
  double y = 0;
};

struct Box {
  double x0, y0, x1, y1;
};

// Whether the segment from a to b meets the box.
bool segmentMeetsBox(Point a, Point b, const Box& box);

// Boxes of the labels placed so far, in a grid of cells, so that a new label is
// placed only where it meets none of them.
class LabelSpace {
 public:
  bool place(const Box& box);
  // Whether the box meets none kept so far (place would take it).
  bool fits(const Box& box) const { return firstMet(box) == nullptr; }
  // A box kept so far that the box meets, or null; valid until the next
  // place or keepFree.
  const Box* firstMet(const Box& box) const;
  // Whether the segment from a to b meets a box kept so far.
  bool meets(Point a, Point b) const;
  // Keeps the box free of the labels placed after it, whatever it meets: a
  // line or an arrow that a label must not stand on.
  void keepFree(const Box& box);

 private:
  static constexpr double kCell = 48;
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  static std::uint64_t key(std::int64_t cx, std::int64_t cy) {
    return (static_cast<std::uint64_t>(cx) << 32) ^ static_cast<std::uint32_t>(cy);
  }
  static std::array<std::int64_t, 4> cells(const Box& b);
  // The slot of a cell in the table: where its key is, or the empty slot
  // where it would go.
  std::size_t slot(std::uint64_t key) const;
  // A box placed in the cells of span that meets the test, or null.
  template <typename Test>
  const Box* any(const Box& span, const Test& meets) const;
  // A box in a cell, and the one kept in that cell before it.
  struct Link {
    std::uint32_t box;
    std::uint32_t next;
  };
  std::vector<Box> boxes_;
  std::vector<Link> links_;
  // The cells that hold a box, by open addressing: a key and the cell's
  // latest link (kNone for an empty slot), a power of two of them.
  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> heads_;
  std::size_t used_ = 0;
  int shift_ = 64;  // 64 less the bits of a slot's number
};


// The lines of a picture (bars, curves, arrows), each a segment as wide as
// it is drawn, in a grid of cells over the part of the picture that labels
// may take, so that a label is put only where no line strikes it through.
// A segment beyond that part is kept in the cells at its border.
class LineSpace {
 public:
  struct Segment {
    Point a, b;
    double halfWidth;
    // Most boxes tested lie off the segment's own box: that test inline.
    bool meets(const Box& box) const {
      const Box wide{box.x0 - halfWidth, box.y0 - halfWidth, box.x1 + halfWidth, box.y1 + halfWidth};
      if (std::max(a.x, b.x) < wide.x0 || std::min(a.x, b.x) > wide.x1 || std::max(a.y, b.y) < wide.y0 ||
          std::min(a.y, b.y) > wide.y1) {
        return false;
      }
      return segmentMeetsBox(a, b, wide);
    }
  };

  explicit LineSpace(const Box& bounds = {0, 0, 0, 0});
  // Empty again, over new bounds, keeping the memory it had.
  void reset(const Box& bounds);
  void add(Point a, Point b, double halfWidth);
  bool meets(const Box& box) const { return firstMet(box) != nullptr; }
  // A line that the box meets, or null; valid until the next add.
  const Segment* firstMet(const Box& box) const;

 private:
  std::size_t column(double x) const;
  std::size_t row(double y) const;
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  // A segment in a cell, and the one added to that cell before it: the
  // cells are lists in one array, the most recent first, so that a large
  // picture costs no allocation a cell.
  struct Link {
    std::uint32_t segment;
    std::uint32_t next;
  };
  Box bounds_;
  double cell_ = 16;
  std::size_t columns_ = 1, rows_ = 1;
  std::vector<Segment> segments_;
  std::vector<std::uint32_t> heads_;  // by cell: its latest link, or kNone
  std::vector<Link> links_;
};

enum class Anchor { Start, Middle, End };

double textWidth(std::size_t chars, double size);
// The width of a text of code page 437 bytes in the bold face of the title, a
// little more than it takes; also an upper bound for the regular face.
double boldTextWidth(std::string_view cp437, double size);
// The box that a text of so many characters covers at its anchor point.
Box textBox(double x, double y, std::size_t chars, double size, Anchor anchor);

// Pixels with one decimal at most: "12", "12.5", "-3".
void appendNumber(std::string& out, double v);
// A point as the attributes ` x="12" y="34"`, with the names given.
void appendPoint(std::string& out, double x, double y, const char* xName = "x", const char* yName = "y");
// A point as the numbers of a path or a transform: "12 34".
void appendXY(std::string& out, Point p);
void appendEscaped(std::string& out, std::string_view utf8);
// The attribute of an anchor: "" for the start, ` text-anchor="middle"`...
const char* anchorName(Anchor anchor);
// A value with two decimals, as the file shows it: "5.00", "-2.00", never "-0.00".
std::string valueText(double v);

// The whole document of a picture: the XML declaration, the svg element of
// that size with the font, the style sheet (the frame's rules and the extra
// rules given), the white background and the definitions (the arrow head, the
// symbols of the supports and the extra definitions given); the title, when
// there is one, given the width boldTextWidth estimates (textLength), so that
// it is never clipped whatever face draws it; the notes under the title from
// noteTop, one a line; and the picture's body moved down by their height. The
// picture widens where the title or a note needs it.
std::string document(double width, double height, std::string_view extraRules, std::string_view extraDefs,
                     const std::string& titleCp437, double noteTop, const std::vector<std::string>& notes,
                     const std::string& body);

// The reader's notes added to the lines under the title as sentences: the
// first letter capitalised, a full stop at the end; an empty note is left out.
void appendSentences(std::vector<std::string>& lines, const std::vector<std::string>& notes);

// Where the frame of a DATOS stands and the scale it is drawn at, in pixels a
// metre: the longer side at a target size, larger where the values of the
// spans, the heights and the loads need the room, and larger still, up to a
// moderate size, for the node and bar numbers (numbersShown tells whether
// they fit). A frame is drawn to scale unless one scale makes the picture
// too large for labels that two scales would show (a bay of 12 km over floors
// of 3 m): then each direction gets the scale its own labels need, and
// twoScales is set.
struct FrameLayout {
  explicit FrameLayout(const datos::Datos& datos);

  bool positioned(int node) const { return node >= 1 && static_cast<std::size_t>(node) <= positionedCount; }
  Point metres(int node) const {
    const auto i = static_cast<std::size_t>(node - 1);
    return {abscisas[i], ordenadas[i]};
  }
  double widthPx() const { return (maxX - minX) * scaleX; }
  double heightPx() const { return (maxY - minY) * scaleY; }
  // A point in whole pixels, with the frame's top-left corner at origin: the
  // same node always gives the same point.
  Point px(Point m, Point origin) const;
  Point px(int node, Point origin) const { return px(metres(node), origin); }

  const std::vector<double>& abscisas;
  const std::vector<double>& ordenadas;
  std::size_t positionedCount = 0;  // the nodes with both coordinates
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  std::vector<int> groundNodes;  // the nodes of the ground level
  std::vector<int> leftNodes;    // the left-most node of every level
  std::vector<bool> supportNode;  // by node number
  std::vector<bool> supportAroundNode;  // by node number: its symbol is drawn around the node
  std::vector<double> spans;
  std::vector<double> heights;
  std::size_t widestLoad = 0, widestNodal = 0, widestSpan = 0, widestHeight = 0;  // in characters
  double scaleX = 1, scaleY = 1;  // across and up
  double scale = 1;  // the one scale, or the smaller of two (for lengths in any direction)
  bool twoScales = false;
  double bayPx = 0, floorPx = 0;
  bool numbersShown = true;
};

// Every kind of element in a group of its class: opens it.
void openGroup(std::string& out, const char* cls);

// The symbol of a support by what it holds: "fixed" (all), "pinned" (x and
// y), "roller" (one direction), "guided" (one direction and the rotation),
// "rotation-held", "free". Turned, it stands at the left of the node: the
// node is free to move up and down.
struct SupportSymbol {
  const char* id;
  bool turned;
  double depth;     // how far it reaches from the node, below it or to its left
  bool aroundNode;  // drawn around the node itself
};
SupportSymbol supportSymbol(const datos::DatosSupport& support);
// The box that a support's symbol covers at the node's point p.
Box supportBox(Point p, const SupportSymbol& symbol);

// The frame's bars, one path a bar, in the groups "column" (type 1), "beam"
// (type 2) and "bar" (any other type); and the supports, in the group
// "support", each a use of its symbol, their boxes kept free of labels in
// space when one is given; with the frame's top-left corner at origin.
void appendBars(std::string& out, const datos::Datos& datos, const FrameLayout& frame, Point origin);
void appendSupports(std::string& out, const datos::Datos& datos, const FrameLayout& frame, Point origin,
                    LabelSpace* space = nullptr);

}  // namespace portico::svg
