/*
 * Parses SVG text into a libxml2 tree and answers tests' questions about it: elements by class,
 * their texts, and estimated label boxes in page coordinates. Lookups by class go through byClass,
 * so a document that failed to parse yields empty lists rather than a crash. Nodes handed out
 * belong to the document and are valid only while it lives. Separately, rendered turns SVG text
 * into pixels through files on disk, an external converter and libpng, and needs no parsed
 * document.
 */
#include "support/svg_document.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <utility>
#include <fstream>
#include <sstream>

namespace portico::testing {

// The parser is not asked to recover, so malformed text leaves doc_ null, which wellFormed()
// reports. The options keep it silent, off the network and without its usual size limits.
SvgDocument::SvgDocument(const std::string& text)
    : doc_(xmlReadMemory(text.data(), static_cast<int>(text.size()), "picture.svg", nullptr,
                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE),
           xmlFreeDoc) {}

std::string SvgDocument::attribute(xmlNodePtr node, const char* name) const {
  // xmlGetProp returns a copy that the caller must free. An absent attribute and an empty one both
  // come out as an empty string.
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (value == nullptr) return {};
  std::string out(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return out;
}

double SvgDocument::number(xmlNodePtr node, const char* name) const {
  const std::string value = attribute(node, name);
  return value.empty() ? 0 : std::strtod(value.c_str(), nullptr);
}

// Visits node, its later siblings and everything below them, parents before children, which gives
// document order. The whole class attribute must equal cls: class="a b" does not match "a".
void SvgDocument::collect(xmlNodePtr node, std::vector<xmlNodePtr>& out, const std::string& cls) const {
  for (xmlNodePtr n = node; n != nullptr; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (attribute(n, "class") == cls) out.push_back(n);
    collect(n->children, out, cls);
  }
}

std::vector<xmlNodePtr> SvgDocument::byClass(const std::string& cls) const {
  std::vector<xmlNodePtr> out;
  if (wellFormed()) collect(root(), out, cls);
  return out;
}

std::vector<xmlNodePtr> SvgDocument::children(xmlNodePtr node) const {
  std::vector<xmlNodePtr> out;
  for (xmlNodePtr n = node->children; n != nullptr; n = n->next) {
    if (n->type == XML_ELEMENT_NODE) out.push_back(n);
  }
  return out;
}

std::vector<xmlNodePtr> SvgDocument::members(const std::string& cls) const {
  const std::vector<xmlNodePtr> groups = byClass(cls);
  // No group and several groups both give an empty list, so a test that counts members fails in
  // either case.
  if (groups.size() != 1) return {};
  return children(groups.front());
}

std::string SvgDocument::text(xmlNodePtr node) const {
  xmlChar* content = xmlNodeGetContent(node);
  std::string out(reinterpret_cast<const char*>(content));
  xmlFree(content);
  return out;
}

std::vector<std::string> SvgDocument::texts(const std::string& cls) const {
  std::vector<std::string> out;
  for (const xmlNodePtr group : byClass(cls)) {
    for (const xmlNodePtr t : children(group)) out.push_back(text(t));
  }
  return out;
}

namespace {

// A box for the text at its anchor: 0.6 of the font size for a character,
// from 0.75 of the size above the baseline to 0.2 below it.
SvgLabel box(const std::string& text, const std::string& group, double x, double y, double size,
             const std::string& anchor) {
  // For example, "12.50" at size 10 is 30 wide; anchored "middle" at x 100, y 50, it covers 85 to
  // 115 and 42.5 to 52.
  const double width = 0.6 * size * static_cast<double>(text.size());
  const double x0 = anchor == "middle" ? x - width / 2 : anchor == "end" ? x - width : x;
  return {text, group, x0, y - 0.75 * size, x0 + width, y + 0.2 * size};
}

}  // namespace

std::vector<SvgLabel> SvgDocument::frameLabels() const {
  std::vector<SvgLabel> labels;
  for (const char* group : {"node-numbers", "bar-numbers", "load-values", "dimension-values"}) {
    for (const xmlNodePtr g : byClass(group)) {
      const double size = number(g, "font-size");
      for (const xmlNodePtr t : children(g)) {
        labels.push_back(box(text(t), group, number(t, "x"), number(t, "y"), size, attribute(t, "text-anchor")));
      }
    }
  }
  // The rows of beam loads by id, with the value each carries.
  std::map<std::string, xmlNodePtr> rows;
  // The key is the id of the label's parent, the row that a use refers to.
  for (const xmlNodePtr t : byClass("load-value")) rows[attribute(t->parent, "id")] = t;
  for (const xmlNodePtr use : members("beam-load")) {
    // An href is "#" and the id; the "#" is dropped to match the key. A row used twice gives two
    // labels, and a row without a value gives none.
    const auto row = rows.find(attribute(use, "href").substr(1));
    if (row == rows.end()) continue;
    const xmlNodePtr t = row->second;
    const UsePlace place = usePlace(use);
    SvgLabel local = box(text(t), "beam-load", number(t, "x"), number(t, "y"), number(t, "font-size"),
                         attribute(t, "text-anchor"));
    // The box on the page of the label turned with its row.
    const double c = std::cos(place.degrees * std::numbers::pi / 180);
    const double s = std::sin(place.degrees * std::numbers::pi / 180);
    SvgLabel page = local;
    bool first = true;
    for (const auto& [x, y] : {std::pair{local.x0, local.y0}, {local.x1, local.y0}, {local.x0, local.y1},
                               {local.x1, local.y1}}) {
      // With y growing downwards this turns clockwise: at 90 degrees the local point (10, 0) lands
      // 10 below the place.
      const double px = place.x + x * c - y * s;
      const double py = place.y + x * s + y * c;
      // The first corner replaces the local coordinates copied into page, which would otherwise
      // count in the minima and maxima.
      if (first) page.x0 = page.x1 = px, page.y0 = page.y1 = py;
      first = false;
      page.x0 = std::min(page.x0, px);
      page.x1 = std::max(page.x1, px);
      page.y0 = std::min(page.y0, py);
      page.y1 = std::max(page.y1, py);
    }
    labels.push_back(page);
  }
  return labels;
}

UsePlace SvgDocument::usePlace(xmlNodePtr use) const {
  UsePlace place{number(use, "x"), number(use, "y"), 0};
  const std::string transform = attribute(use, "transform");
  if (!transform.empty()) {
    // A transform replaces x and y: "translate(10 20) rotate(90)" gives 10, 20 and 90. Fields that
    // sscanf does not reach keep their earlier values.
    std::sscanf(transform.c_str(), "translate(%lf %lf) rotate(%lf)", &place.x, &place.y, &place.degrees);
  }
  return place;
}

Raster rendered(const std::string& svg, const std::string& stem) {
  Raster raster;
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // converter reads it.
  std::ofstream(stem + ".svg", std::ios::binary) << svg;
  const std::string command = "rsvg-convert -o '" + stem + ".png' '" + stem + ".svg'";
  if (std::system(command.c_str()) != 0) {
    raster.error = "rsvg-convert (librsvg2-bin) is needed";
    return raster;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, (stem + ".png").c_str()) == 0) {
    raster.error = image.message;
    return raster;
  }
  // The format must be set between the two read calls: it fixes both the buffer size and the
  // conversion to three bytes a pixel.
  image.format = PNG_FORMAT_RGB;
  raster.rgb.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, raster.rgb.data(), 0, nullptr) == 0) {
    raster.error = image.message;
    raster.rgb.clear();
    return raster;
  }
  // Set only after a full read, so a failed raster keeps a size of 0 by 0.
  raster.width = image.width;
  raster.height = image.height;
  return raster;
}

}  // namespace portico::testing
