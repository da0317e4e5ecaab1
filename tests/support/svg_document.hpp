#pragma once
// An SVG document parsed by a real XML parser (libxml2), for the tests of the
// pictures: its elements by class, the labels with their boxes.

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace portico::testing {

struct SvgLabel {
  std::string text;
  std::string group;  // the class of its group
  double x0, y0, x1, y1;  // an estimate of the box that the text covers
};

// Where a use of a definition stands: its x and y, or the translation and
// the rotation (in degrees, clockwise on the page) of its transform.
struct UsePlace {
  double x, y, degrees;
};

class SvgDocument {
 public:
  // Parses the text; well-formed() tells whether it was well-formed XML.
  explicit SvgDocument(const std::string& text);
  bool wellFormed() const { return doc_ != nullptr; }

  xmlNodePtr root() const { return xmlDocGetRootElement(doc_.get()); }
  std::string attribute(xmlNodePtr node, const char* name) const;
  double number(xmlNodePtr node, const char* name) const;  // 0 when absent

  // The elements whose class is cls, and the element children of a node.
  std::vector<xmlNodePtr> byClass(const std::string& cls) const;
  std::vector<xmlNodePtr> children(xmlNodePtr node) const;
  // The children of the one group of the class (there must be exactly one).
  std::vector<xmlNodePtr> members(const std::string& cls) const;
  std::string text(xmlNodePtr node) const;
  // The texts of the children of every group of the class, in document order.
  std::vector<std::string> texts(const std::string& cls) const;

  // Every label of the frame: the texts of the label groups, and the values
  // that the rows of beam loads carry, placed (and turned) where each row is
  // used.
  std::vector<SvgLabel> frameLabels() const;
  UsePlace usePlace(xmlNodePtr use) const;

 private:
  void collect(xmlNodePtr node, std::vector<xmlNodePtr>& out, const std::string& cls) const;
  std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc_;
};

// A picture rendered by a real SVG renderer (rsvg-convert, of librsvg2-bin):
// its size and its pixels, three bytes (red, green, blue) each. The SVG text
// is written to stem.svg and rendered to stem.png in the current directory;
// error says what failed, empty when it worked.
struct Raster {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<unsigned char> rgb;
  std::string error;
};
Raster rendered(const std::string& svg, const std::string& stem);

// Whether two labels' boxes overlap.
inline bool overlap(const SvgLabel& a, const SvgLabel& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

}  // namespace portico::testing
