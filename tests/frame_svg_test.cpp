// The picture of a frame, parsed back by a real XML parser and rendered by a
// real SVG renderer.

#include "svg/frame_svg.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "support/svg_document.hpp"
#include "support/whole_data_file.hpp"
#include "support/worked_example.hpp"
#include "datos/datos_reader.hpp"

namespace portico::svg {
namespace {

using testing::exampleFrame;
using testing::kExampleFile;
using testing::overlap;
using testing::regularFrame;
using testing::SvgDocument;
using testing::SvgLabel;
using testing::wholeFileOf;

std::string pictureOf(const std::string& datos) { return frameSvg(datos::readDatos(datos)); }

// How many of each part the picture draws.
struct Parts {
  std::size_t nodes, columns, beams, supports, nodalLoads, beamLoads;
  bool operator==(const Parts&) const = default;
};

Parts partsOf(const SvgDocument& svg) {
  return {svg.members("node").size(),    svg.members("column").size(),     svg.members("beam").size(),
          svg.members("support").size(), svg.members("nodal-load").size(), svg.members("beam-load").size()};
}

void PrintTo(const Parts& p, std::ostream* os) {
  *os << p.nodes << " nodes, " << p.columns << " columns, " << p.beams << " beams, " << p.supports
      << " supports, " << p.nodalLoads << " nodal loads, " << p.beamLoads << " beam loads";
}

std::vector<std::string> notesOf(const SvgDocument& svg) {
  std::vector<std::string> out;
  for (const xmlNodePtr t : svg.byClass("note")) out.push_back(svg.text(t));
  return out;
}

// The labels of the picture that overlap, as "a / b".
std::vector<std::string> overlappingLabels(const SvgDocument& svg) {
  const std::vector<SvgLabel> labels = svg.frameLabels();
  std::vector<std::string> out;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    for (std::size_t j = i + 1; j < labels.size(); ++j) {
      if (overlap(labels[i], labels[j])) out.push_back(labels[i].text + " / " + labels[j].text);
    }
  }
  return out;
}

TEST(FrameSvg, WorkedExampleHasEveryPartByClass) {
  const SvgDocument svg(pictureOf(kExampleFile));
  ASSERT_TRUE(svg.wellFormed());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(svg.root()->name)), "svg");
  EXPECT_EQ(partsOf(svg), (Parts{12, 8, 6, 4, 2, 6}));
  EXPECT_EQ(svg.members("bar").size(), 0u);
  ASSERT_EQ(svg.byClass("title").size(), 1u);
  EXPECT_EQ(svg.text(svg.byClass("title")[0]), "PORTICO DE PRUEBA");
  EXPECT_TRUE(notesOf(svg).empty());

  std::vector<std::string> nodeNumbers = svg.texts("node-numbers");
  std::vector<std::string> barNumbers = svg.texts("bar-numbers");
  EXPECT_EQ(nodeNumbers.size(), 12u);
  EXPECT_EQ(nodeNumbers.back(), "12");
  EXPECT_EQ(barNumbers.size(), 14u);
  EXPECT_EQ(barNumbers.back(), "14");
  EXPECT_EQ(svg.texts("load-values"), (std::vector<std::string>{"2.00 t", "2.00 t"}));
  EXPECT_EQ(svg.texts("dimension-values"),
            (std::vector<std::string>{"5.00", "4.00", "4.00", "m", "3.00", "3.00", "m"}));
  std::size_t beamValues = 0;
  for (const SvgLabel& label : svg.frameLabels()) {
    if (label.group == "beam-load") {
      EXPECT_EQ(label.text, "1.50 t/m");
      ++beamValues;
    }
  }
  EXPECT_EQ(beamValues, 6u);
}

// The nodes stand to scale: the same pixels for a metre across and up.
TEST(FrameSvg, NodesToScale) {
  const SvgDocument svg(pictureOf(kExampleFile));
  const std::vector<xmlNodePtr> nodes = svg.members("node");
  ASSERT_EQ(nodes.size(), 12u);
  const auto x = [&](int n) { return svg.number(nodes[static_cast<std::size_t>(n - 1)], "cx"); };
  const auto y = [&](int n) { return svg.number(nodes[static_cast<std::size_t>(n - 1)], "cy"); };
  const double perMetre = (x(2) - x(1)) / 5;
  EXPECT_GT(perMetre, 10);
  EXPECT_NEAR(x(4) - x(1), 13 * perMetre, 1);
  EXPECT_NEAR(y(1) - y(9), 6 * perMetre, 1);  // up is up
  EXPECT_EQ(x(5), x(1));
  EXPECT_EQ(y(5), y(8));
}

TEST(FrameSvg, LabelsNeverOverlap) {
  FrameData narrow = regularFrame(3, 3);
  narrow.luces = {0, 6, 0.4f, 6};
  FrameData coinciding = regularFrame(2, 4);  // a bay of no span, typed into the file by hand
  coinciding.luces = {0, 5, 0, 5, 5};
  FrameData low = regularFrame(4, 2);
  low.alturas = {0, 3, 0.25f, 3, 3};
  struct Case {
    const char* name;
    std::string datos;
    bool allShown;
  };
  const Case cases[] = {
      {"worked example", kExampleFile, true},
      {"8 floors, 12 bays", wholeFileOf(regularFrame(8, 12)), true},
      {"a narrow bay", wholeFileOf(narrow), true},
      {"a low floor", wholeFileOf(low), true},
      {"a bay of no span", wholeFileOf(coinciding), false},
      {"40 floors, 30 bays", wholeFileOf(regularFrame(40, 30)), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SvgDocument svg(pictureOf(c.datos));
    ASSERT_TRUE(svg.wellFormed());
    EXPECT_EQ(overlappingLabels(svg), std::vector<std::string>{});
    bool leftOut = false;
    for (const std::string& note : notesOf(svg)) leftOut |= note.find("left out where labels would overlap") != std::string::npos;
    EXPECT_EQ(leftOut, !c.allShown);
  }
}

TEST(FrameSvg, SpecialFrames) {
  struct Case {
    const char* name;
    std::string datos;
    Parts parts;
    std::size_t spanValues, heightValues;  // without the unit labels
    const char* note;                      // a part of the one note due, or ""
  };
  const std::string example = kExampleFile;
  const std::string cutInCargasEnBarras = example.substr(0, example.find("  1 1.50 0 4.00 270 2       "));
  const Case cases[] = {
      {"no floor", wholeFileOf(regularFrame(0, 3)), {4, 0, 0, 4, 0, 0}, 3, 0, ""},
      {"one bay", wholeFileOf(regularFrame(3, 1)), {8, 6, 3, 2, 3, 3}, 1, 3, ""},
      {"one column", wholeFileOf(regularFrame(2, 0)), {3, 2, 0, 1, 2, 0}, 0, 2, ""},
      {"cut in CARGAS EN BARRAS", cutInCargasEnBarras, {12, 8, 6, 0, 2, 5}, 3, 2,
       "The file ends early, in CARGAS EN BARRAS"},
      {"stopped at the horizontal load", example.substr(0, example.find("\r\nCARGAS EN NUDOS")), {12, 8, 6, 0, 0, 0}, 3, 2,
       "The file ends early, before CARGAS EN NUDOS"},
      {"cut in ABSCISAS", example.substr(0, example.find("   9.00  13.00")), {0, 0, 0, 0, 0, 0}, 0, 0,
       "The file holds no node to draw."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SvgDocument svg(pictureOf(c.datos));
    ASSERT_TRUE(svg.wellFormed());
    EXPECT_EQ(partsOf(svg), c.parts);
    std::vector<std::string> dimensions = svg.texts("dimension-values");
    std::erase(dimensions, "m");
    EXPECT_EQ(dimensions.size(), c.spanValues + c.heightValues);
    const std::vector<std::string> notes = notesOf(svg);
    if (*c.note == '\0') {
      EXPECT_TRUE(notes.empty());
    } else {
      EXPECT_TRUE(std::any_of(notes.begin(), notes.end(),
                              [&](const std::string& note) { return note.find(c.note) != std::string::npos; }));
    }
    EXPECT_EQ(overlappingLabels(svg), std::vector<std::string>{});
  }
}

// The largest frame: every bar, node and load is drawn, the numbers are left
// out with a note, the values of the spans and heights stay, and it stays small.
TEST(FrameSvg, LargestFrame) {
  const std::string picture = pictureOf(wholeFileOf(testing::largestFrame()));
  EXPECT_LT(picture.size(), 6'000'000u);
  const SvgDocument svg(picture);
  ASSERT_TRUE(svg.wellFormed());
  EXPECT_EQ(partsOf(svg), (Parts{32767, 32616, 32400, 151, 216, 32400}));
  EXPECT_TRUE(svg.texts("node-numbers").empty());
  EXPECT_TRUE(svg.texts("bar-numbers").empty());
  EXPECT_EQ(svg.texts("dimension-values").size(), 150u + 216u + 2u);
  EXPECT_EQ(notesOf(svg), (std::vector<std::string>{"Node and bar numbers left out: the frame is too dense for them."}));
}

// The title is code page 437, written as UTF-8 and escaped.
TEST(FrameSvg, TitleInUtf8AndEscaped) {
  FrameData frame = exampleFrame();
  frame.titulo = "P\xA2rtico <A&B> \"2\"";
  const std::string picture = pictureOf(wholeFileOf(frame));
  const SvgDocument svg(picture);
  ASSERT_TRUE(svg.wellFormed());
  ASSERT_EQ(svg.byClass("title").size(), 1u);
  EXPECT_EQ(svg.text(svg.byClass("title")[0]), "P\xC3\xB3rtico <A&B> \"2\"");
}

// Rendered by rsvg-convert, the worked example fills its canvas with the
// frame's black, blue and red, on white.
TEST(FrameSvg, RenderedWorkedExampleIsNotBlank) {
  testing::TempWorkingDir dir;
  const std::string picture = pictureOf(kExampleFile);
  const testing::Raster image = testing::rendered(picture, "example");
  ASSERT_EQ(image.error, "");
  const std::vector<unsigned char>& pixels = image.rgb;
  const SvgDocument svg(picture);
  EXPECT_EQ(image.width, static_cast<unsigned>(svg.number(svg.root(), "width")));
  EXPECT_EQ(image.height, static_cast<unsigned>(svg.number(svg.root(), "height")));
  std::size_t inked = 0, dark = 0, blue = 0, red = 0;
  for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
    const int r = pixels[i], g = pixels[i + 1], b = pixels[i + 2];
    if (r < 200 || g < 200 || b < 200) ++inked;
    if (r < 80 && g < 80 && b < 80) ++dark;
    if (b > 120 && r < 80) ++blue;
    if (r > 140 && g < 80 && b < 80) ++red;
  }
  const std::size_t total = pixels.size() / 3;
  EXPECT_GT(inked, total / 100);
  EXPECT_LT(inked, total / 2);
  EXPECT_GT(dark, 2000u);  // the columns
  EXPECT_GT(blue, 2000u);  // the beams
  EXPECT_GT(red, 1000u);   // the loads
}

// The example with the support codes of its four supports replaced.
std::string exampleWithSupports(const std::string& codes) {
  std::string bytes = kExampleFile;
  const std::string line = "    1 0 0 0    2 0 0 0    3 0 0 0    4 0 0 0";
  bytes.replace(bytes.find(line), line.size(), codes);
  return bytes;
}

// Each support is drawn with the symbol of what it holds, a symbol defined
// once and used at every support.
TEST(FrameSvg, SupportSymbolsByTheirCodes) {
  struct Case {
    const char* codes;  // x, y, rotation: 0 restrained, 1 free
    const char* symbol;
    bool turned;  // the symbol stands at the left of the node: free up and down
  };
  const Case cases[] = {
      {"0 0 0", "fixed", false},         {"0 0 1", "pinned", false},  {"1 0 1", "roller", false},
      {"0 1 1", "roller", true},         {"1 0 0", "guided", false},  {"0 1 0", "guided", true},
      {"1 1 0", "rotation-held", false}, {"1 1 1", "free", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codes);
    std::string codes;
    for (int n = 1; n <= 4; ++n) codes += "    " + std::to_string(n) + " " + c.codes;
    const std::string picture = pictureOf(exampleWithSupports(codes));
    const SvgDocument svg(picture);
    ASSERT_TRUE(svg.wellFormed());
    const std::vector<xmlNodePtr> uses = svg.members("support");
    ASSERT_EQ(uses.size(), 4u);
    for (const xmlNodePtr use : uses) {
      EXPECT_EQ(svg.attribute(use, "href"), std::string("#") + c.symbol);
      EXPECT_EQ(svg.attribute(use, "transform").find("rotate(90)") != std::string::npos, c.turned);
    }
    // One definition of each symbol, whatever the number of supports.
    std::size_t definitions = 0;
    for (std::size_t at = 0; (at = picture.find(std::string("id=\"") + c.symbol + "\"", at)) != std::string::npos; ++at) {
      ++definitions;
    }
    EXPECT_EQ(definitions, 1u);
  }
  // Mixed supports in one picture.
  const SvgDocument svg(pictureOf(exampleWithSupports("    1 0 0 0    2 0 0 1    3 1 0 1    4 0 1 1")));
  std::vector<std::string> hrefs;
  for (const xmlNodePtr use : svg.members("support")) hrefs.push_back(svg.attribute(use, "href"));
  EXPECT_EQ(hrefs, (std::vector<std::string>{"#fixed", "#pinned", "#roller", "#roller"}));
}

// A node's number at a support stands above the node, at its right, and
// clear of the symbol, which reaches below the node (or, turned, to its left,
// or around it).
TEST(FrameSvg, NodeNumbersBesideASupport) {
  for (const char* codes : {"0 0 0", "0 0 1", "1 0 1", "0 1 1", "1 1 0", "1 1 1"}) {
    SCOPED_TRACE(codes);
    std::string line;
    for (int n = 1; n <= 4; ++n) line += "    " + std::to_string(n) + " " + codes;
    const SvgDocument svg(pictureOf(exampleWithSupports(line)));
    const std::vector<xmlNodePtr> nodes = svg.members("node");
    const std::vector<xmlNodePtr> uses = svg.members("support");
    ASSERT_EQ(uses.size(), 4u);
    std::vector<SvgLabel> numbers;
    for (const SvgLabel& label : svg.frameLabels()) {
      if (label.group == "node-numbers") numbers.push_back(label);
    }
    for (int n = 1; n <= 4; ++n) {
      const xmlNodePtr node = nodes[static_cast<std::size_t>(n - 1)];
      const double x = svg.number(node, "cx");
      const double y = svg.number(node, "cy");
      const auto number = std::find_if(numbers.begin(), numbers.end(),
                                       [&](const SvgLabel& l) { return l.text == std::to_string(n); });
      ASSERT_NE(number, numbers.end()) << "node " << n << " has no number";
      EXPECT_LE(number->y1, y) << "the number of node " << n << " is not above it";
      EXPECT_GE(number->x0, x) << "the number of node " << n << " is not at its right";
      // The symbol's reach: 22 below, 22 to the left when turned, 7 around.
      const SvgLabel below{"", "", x - 15, y, x + 15, y + 22};
      const SvgLabel left{"", "", x - 22, y - 15, x, y + 15};
      const SvgLabel around{"", "", x - 7, y - 7, x + 7, y + 7};
      EXPECT_FALSE(overlap(*number, below));
      EXPECT_FALSE(overlap(*number, left));
      const bool drawnAround = std::string(codes).starts_with("1 1");
      if (drawnAround) {
        EXPECT_FALSE(overlap(*number, around));
      }
    }
  }
}

// Whether the pixel of the rendered picture is inked (not near white).
bool inked(const testing::Raster& image, unsigned x, unsigned y) {
  const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 3;
  return image.rgb[i] < 160 || image.rgb[i + 1] < 160 || image.rgb[i + 2] < 160;
}

// A long title over a narrow frame: the picture is as wide as the title, and
// the rendered title ends before the right edge.
TEST(FrameSvg, TitleIsNeverClipped) {
  for (const std::string& title : {std::string(40, 'W'), std::string(60, 'M'), std::string("PORTICO ") + std::string(50, '%')}) {
    SCOPED_TRACE(title.substr(0, 12));
    FrameData frame = regularFrame(1, 0);
    frame.titulo = title;
    const std::string picture = pictureOf(wholeFileOf(frame));
    const SvgDocument svg(picture);
    ASSERT_EQ(svg.byClass("title").size(), 1u);
    const xmlNodePtr t = svg.byClass("title")[0];
    const double width = svg.number(svg.root(), "width");
    EXPECT_GE(width, svg.number(t, "x") + svg.number(t, "textLength"));
    const testing::TempWorkingDir dir;
    const testing::Raster image = testing::rendered(picture, "title");
    ASSERT_EQ(image.error, "");
    // The band of the title: no ink in the last 4 columns of the picture.
    for (unsigned y = 8; y < 34; ++y) {
      for (unsigned x = image.width - 4; x < image.width; ++x) ASSERT_FALSE(inked(image, x, y)) << x << "," << y;
    }
    // And the title is drawn: ink in its band, in the right half of the picture.
    bool inkRight = false;
    for (unsigned y = 8; y < 34 && !inkRight; ++y) {
      for (unsigned x = image.width / 2; x < image.width - 4 && !inkRight; ++x) inkRight = inked(image, x, y);
    }
    EXPECT_TRUE(inkRight);
  }
}

// The segments of the bars as drawn: "M x y" then "H x", "V y" or "L x y".
struct Segment {
  double x0, y0, x1, y1;
};

std::vector<Segment> barSegments(const SvgDocument& svg) {
  std::vector<Segment> out;
  for (const char* cls : {"column", "beam", "bar"}) {
    for (const xmlNodePtr path : svg.members(cls)) {
      const std::string d = svg.attribute(path, "d");
      Segment s{};
      char command = 0;
      if (std::sscanf(d.c_str(), "M%lf %lf%c", &s.x0, &s.y0, &command) != 3) continue;
      const char* rest = d.c_str() + d.find(command) + 1;
      if (command == 'H') {
        s.y1 = s.y0;
        std::sscanf(rest, "%lf", &s.x1);
      } else if (command == 'V') {
        s.x1 = s.x0;
        std::sscanf(rest, "%lf", &s.y1);
      } else {
        std::sscanf(rest, "%lf %lf", &s.x1, &s.y1);
      }
      out.push_back(s);
    }
  }
  return out;
}

// Whether the segment crosses the label's box: points along it, a pixel apart.
bool crosses(const Segment& s, const SvgLabel& l) {
  const double length = std::hypot(s.x1 - s.x0, s.y1 - s.y0);
  const int steps = std::max(1, static_cast<int>(length));
  for (int k = 0; k <= steps; ++k) {
    const double x = s.x0 + (s.x1 - s.x0) * k / steps;
    const double y = s.y0 + (s.y1 - s.y0) * k / steps;
    if (x > l.x0 && x < l.x1 && y > l.y0 && y < l.y1) return true;
  }
  return false;
}

// One bay of 12,345 m over floors of 3 m: to scale it would be a ribbon either
// too large to open or too thin for its labels. It is drawn with two scales,
// which a note states, every label shown and none on a bar.
TEST(FrameSvg, AVeryWideBay) {
  for (const float bay : {12345.0f, 800.0f, 100.0f, 0.05f}) {
    SCOPED_TRACE(bay);
    FrameData frame = regularFrame(2, 1);
    frame.luces = {0, bay};
    const SvgDocument svg(pictureOf(wholeFileOf(frame)));
    ASSERT_TRUE(svg.wellFormed());
    const double width = svg.number(svg.root(), "width");
    const double height = svg.number(svg.root(), "height");
    EXPECT_LE(width, 2500);
    EXPECT_LE(height, 2500);
    EXPECT_GE(std::min(width, height), 150);
    EXPECT_EQ(svg.texts("node-numbers").size(), 6u);
    EXPECT_EQ(svg.texts("bar-numbers").size(), 6u);
    const std::vector<std::string> notes = notesOf(svg);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("Not to scale"), std::string::npos) << notes[0];
    EXPECT_EQ(overlappingLabels(svg), std::vector<std::string>{});
    for (const SvgLabel& label : svg.frameLabels()) {
      for (const Segment& s : barSegments(svg)) EXPECT_FALSE(crosses(s, label)) << label.text << " on a bar";
    }
  }
  // A frame that fits to scale keeps one scale.
  for (const std::string& datos : {std::string(kExampleFile), wholeFileOf(testing::largestFrame())}) {
    for (const std::string& note : notesOf(SvgDocument(pictureOf(datos)))) {
      EXPECT_EQ(note.find("Not to scale"), std::string::npos);
    }
  }
}

// The labels of the worked example stand off the bars too.
TEST(FrameSvg, LabelsOffTheBars) {
  const SvgDocument svg(pictureOf(kExampleFile));
  const std::vector<Segment> segments = barSegments(svg);
  ASSERT_EQ(segments.size(), 14u);
  for (const SvgLabel& label : svg.frameLabels()) {
    for (const Segment& s : segments) EXPECT_FALSE(crosses(s, label)) << label.text << " on a bar";
  }
}

// Bars typed into the file by hand, loaded and overlapping, each of its own
// length: the picture grows in proportion to the file, never with the
// lengths its rows of arrows are drawn at.
TEST(FrameSvg, SizeInProportionToTheFile) {
  const int bays = 300;
  std::string bytes = wholeFileOf(regularFrame(1, bays));
  // The beams of the top level all start at its first node.
  const int first = bays + 2;
  for (int k = 0; k < bays; ++k) {
    char from[16], to[16];
    std::snprintf(from, sizeof from, " %3d %3d 2", first + k, first + k + 1);
    std::snprintf(to, sizeof to, " %3d %3d 2", first, first + k + 1);
    const std::size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    bytes.replace(at, 10, to);
  }
  const datos::Datos d = datos::readDatos(bytes);
  ASSERT_EQ(d.cargasBarras.size(), static_cast<std::size_t>(bays));
  const std::string picture = frameSvg(d);
  EXPECT_TRUE(SvgDocument(picture).wellFormed());
  EXPECT_LT(picture.size(), 40 * bytes.size()) << picture.size() << " bytes from " << bytes.size();
  const std::string largest = wholeFileOf(testing::largestFrame());
  EXPECT_LT(pictureOf(largest).size(), 4 * largest.size());
}

// A file whose counts wrapped, and one of -1 floors: the reader's notes stand
// in the picture.
TEST(FrameSvg, TheReadersNotes) {
  const std::string picture = pictureOf(wholeFileOf(regularFrame(-1, 3)));
  const SvgDocument negative(picture);
  ASSERT_TRUE(negative.wellFormed());
  std::vector<std::string> notes = notesOf(negative);
  EXPECT_NE(std::find(notes.begin(), notes.end(), "4 apoyos nombran nudos que el fichero no tiene: se omiten."),
            notes.end());
  EXPECT_NE(std::find(notes.begin(), notes.end(), "The file holds no node to draw."), notes.end());

  // The picture is as wide as its notes: the rendered notes end before its edge.
  const testing::TempWorkingDir dir;
  const testing::Raster image = testing::rendered(picture, "notes");
  ASSERT_EQ(image.error, "");
  for (unsigned y = 0; y < image.height; ++y) {
    for (unsigned x = image.width - 4; x < image.width; ++x) ASSERT_FALSE(inked(image, x, y)) << x << "," << y;
  }

  const SvgDocument wrapped(pictureOf(wholeFileOf(regularFrame(16382, 4))));
  ASSERT_TRUE(wrapped.wellFormed());
  notes = notesOf(wrapped);
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes[0].rfind("El número de nudos 16379 de los datos generales", 0), 0u) << notes[0];
  EXPECT_EQ(wrapped.members("node").size(), 16379u);
}

}  // namespace
}  // namespace portico::svg
