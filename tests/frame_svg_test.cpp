// The picture of a frame, parsed back by a real XML parser and rendered by a
// real SVG renderer.

#include "svg/frame_svg.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <numbers>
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
#include "svg/svg_layout.hpp"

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
    for (const std::string& note : notesOf(svg)) leftOut |= note.find("omitido") != std::string::npos;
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
       "El fichero se interrumpe dentro de CARGAS EN BARRAS"},
      {"stopped at the horizontal load", example.substr(0, example.find("\r\nCARGAS EN NUDOS")), {12, 8, 6, 0, 0, 0}, 3, 2,
       "El fichero se interrumpe antes de CARGAS EN NUDOS"},
      {"cut in ABSCISAS", example.substr(0, example.find("   9.00  13.00")), {0, 0, 0, 0, 0, 0}, 0, 0,
       "El fichero no contiene ningún nudo que dibujar."},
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
  EXPECT_EQ(notesOf(svg), (std::vector<std::string>{
                              "Sin los números de nudos y barras: el pórtico es demasiado denso para ellos."}));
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
    EXPECT_NE(notes[0].find("Fuera de escala"), std::string::npos) << notes[0];
    EXPECT_EQ(overlappingLabels(svg), std::vector<std::string>{});
    for (const SvgLabel& label : svg.frameLabels()) {
      for (const Segment& s : barSegments(svg)) EXPECT_FALSE(crosses(s, label)) << label.text << " on a bar";
    }
  }
  // A frame that fits to scale keeps one scale.
  for (const std::string& datos : {std::string(kExampleFile), wholeFileOf(testing::largestFrame())}) {
    for (const std::string& note : notesOf(SvgDocument(pictureOf(datos)))) {
      EXPECT_EQ(note.find("Fuera de escala"), std::string::npos);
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
  EXPECT_NE(std::find(notes.begin(), notes.end(), "El fichero no contiene ningún nudo que dibujar."), notes.end());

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

// A portal of one bay of 4 m and one floor of 3 m, made here: nodes 1 and 2
// on the ground, 3 and 4 above them; bars 1 (1-3) and 2 (2-4) the columns,
// bar 3 (3-4) the beam; fixed at 1 and 2.
datos::Datos portal() {
  datos::Datos d;
  d.titulo = "PORTAL";
  d.numNudos = 4;
  d.numBarras = 3;
  d.nudosPorPiso = 2;
  d.numHipotesis = 1;
  d.modElast = 2100000;
  d.abscisas = {0, 4, 0, 4};
  d.ordenadas = {0, 0, 3, 3};
  d.tiposBarra = {{0.000675, 0.09}, {0.001333, 0.10}};
  d.barras = {{1, 3, 1}, {2, 4, 1}, {3, 4, 2}};
  d.apoyos = {{1, true, true, true}, {2, true, true, true}};
  return d;
}

Point nodeAt(const SvgDocument& svg, int n) {
  const xmlNodePtr c = svg.members("node").at(static_cast<std::size_t>(n - 1));
  return {svg.number(c, "cx"), svg.number(c, "cy")};
}

// The commands of a path, each with its numbers: "M1 2H3" is {M 1 2}, {H 3}.
struct PathCommand {
  char command;
  std::vector<double> numbers;
};

std::vector<PathCommand> commandsOf(const std::string& d) {
  std::vector<PathCommand> out;
  const char* p = d.c_str();
  while (*p != '\0') {
    if (std::isalpha(static_cast<unsigned char>(*p))) {
      out.push_back({*p, {}});
      ++p;
      continue;
    }
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p) {
      ++p;  // a blank
      continue;
    }
    if (!out.empty()) out.back().numbers.push_back(v);
    p = end;
  }
  return out;
}

void expectLabelsClear(const SvgDocument& svg);

// Every component of a nodal load is drawn at its node, in the direction it
// acts, labelled with its size: Fx an arrow on the left of the node, Fy one
// above it, Mz an arc around it whose head turns its way.
TEST(FrameSvg, NodalLoadsInTheirDirection) {
  struct Case {
    const char* name;
    double fx, fy, mz;
    std::vector<std::string> labels;  // sorted
  };
  const Case cases[] = {
      {"Fx to the right", 2, 0, 0, {"2.00 t"}},
      {"Fx to the left", -2, 0, 0, {"2.00 t"}},
      {"Fy down", 0, -3, 0, {"3.00 t"}},
      {"Fy up", 0, 3.5, 0, {"3.50 t"}},
      {"Mz counter-clockwise", 0, 0, 5, {"5.00 t·m"}},
      {"Mz clockwise", 0, 0, -1.25, {"1.25 t·m"}},
      {"all three", -1.5, -2.5, 0.75, {"0.75 t·m", "1.50 t", "2.50 t"}},
      {"no load at all", 0, 0, 0, {"0.00 t"}},
  };
  for (const int node : {3, 4}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at node " + std::to_string(node));
      datos::Datos d = portal();
      d.cargasNudos = {{node, c.fx, c.fy, c.mz}};
      d.cargasBarras = {{2, 1.5, 0, 4, 270}};  // the beam loaded as well
      const SvgDocument svg(frameSvg(d));
      ASSERT_TRUE(svg.wellFormed());
      const Point p = nodeAt(svg, node);
      bool fx = false, fy = false, mz = false;
      for (const xmlNodePtr path : svg.members("nodal-load")) {
        EXPECT_NE(svg.attribute(path, "marker-end"), "") << "an arrow without a head";
        const std::vector<PathCommand> cmds = commandsOf(svg.attribute(path, "d"));
        ASSERT_GE(cmds.size(), 2u);
        ASSERT_EQ(cmds[0].command, 'M');
        const double x0 = cmds[0].numbers.at(0), y0 = cmds[0].numbers.at(1);
        if (cmds[1].command == 'H') {
          fx = true;
          const double x1 = cmds[1].numbers.at(0);
          EXPECT_EQ(y0, p.y);
          EXPECT_EQ(std::max(x0, x1), p.x - 4) << "one end at the node";
          EXPECT_LT(std::min(x0, x1), p.x - 30) << "left of the node";
          EXPECT_EQ(x1 > x0, c.fx >= 0) << "the head is not where Fx points";
        } else if (cmds[1].command == 'V') {
          fy = true;
          const double y1 = cmds[1].numbers.at(0);
          EXPECT_EQ(x0, p.x);
          EXPECT_EQ(std::max(y0, y1), p.y - 4) << "one end at the node";
          EXPECT_LT(std::min(y0, y1), p.y - 30) << "above the node";
          EXPECT_EQ(y1 < y0, c.fy > 0) << "the head is not where Fy points";
        } else {
          ASSERT_EQ(cmds[1].command, 'A');
          mz = true;
          const std::vector<double>& a = cmds[1].numbers;
          ASSERT_EQ(a.size(), 7u);
          const double r = a[0];
          EXPECT_NEAR(std::hypot(x0 - p.x, y0 - p.y), r, 0.1);
          EXPECT_NEAR(std::hypot(a[5] - p.x, a[6] - p.y), r, 0.1);
          EXPECT_EQ(a[3], 1) << "three quarters of a turn";
          // An SVG arc of sweep 1 turns clockwise on the page.
          EXPECT_EQ(a[4], c.mz > 0 ? 0 : 1) << "the arc turns against its moment";
        }
      }
      EXPECT_EQ(fx, c.fx != 0 || (c.fy == 0 && c.mz == 0));
      EXPECT_EQ(fy, c.fy != 0);
      EXPECT_EQ(mz, c.mz != 0);
      std::vector<std::string> labels = svg.texts("load-values");
      std::sort(labels.begin(), labels.end());
      EXPECT_EQ(labels, c.labels);
      expectLabelsClear(svg);
      EXPECT_EQ(notesOf(svg), std::vector<std::string>{});
    }
  }
}

// A row of a bar load as drawn: where it starts and ends on the page, the
// directions of its arrows' heads on the page, and the value it carries.
struct DrawnRow {
  Point from, to;
  Point farFrom, farTo;  // the line along the far ends of its arrows
  std::vector<Point> heads;  // unit vectors
  std::string value;
};

// The definition of the id given, or null.
xmlNodePtr definition(const SvgDocument& svg, const std::string& id) {
  for (const xmlNodePtr n : svg.children(svg.root())) {
    if (std::string(reinterpret_cast<const char*>(n->name)) != "defs") continue;
    for (const xmlNodePtr c : svg.children(n)) {
      if (svg.attribute(c, "id") == id) return c;
    }
  }
  return nullptr;
}

std::vector<DrawnRow> drawnRows(const SvgDocument& svg) {
  std::vector<DrawnRow> out;
  for (const xmlNodePtr use : svg.members("beam-load")) {
    const std::string id = svg.attribute(use, "href").substr(1);
    const xmlNodePtr row = definition(svg, id);
    EXPECT_NE(row, nullptr) << id;
    if (row == nullptr) continue;
    const testing::UsePlace place = svg.usePlace(use);
    const double turn = place.degrees * std::numbers::pi / 180;
    const auto onPage = [&](double x, double y) {
      return Point{place.x + x * std::cos(turn) - y * std::sin(turn),
                   place.y + x * std::sin(turn) + y * std::cos(turn)};
    };
    DrawnRow drawn{};
    // The paths of the row, and of the pattern that a long row repeats.
    std::vector<std::string> paths;
    for (const xmlNodePtr c : svg.children(row)) {
      const std::string name = reinterpret_cast<const char*>(c->name);
      if (name == "text") drawn.value = svg.text(c);
      if (name == "path") {
        const std::vector<PathCommand> cmds = commandsOf(svg.attribute(c, "d"));
        // The line along the far ends: from the shift to the length past it.
        EXPECT_GE(cmds.size(), 2u);
        if (cmds.size() < 2) continue;
        const double shift = cmds[0].numbers.at(0);
        const double length = cmds[1].numbers.at(0) - shift;
        drawn.from = onPage(0, 0);
        drawn.to = onPage(length, 0);
        drawn.farFrom = onPage(shift, cmds[0].numbers.at(1));
        drawn.farTo = onPage(shift + length, cmds[0].numbers.at(1));
        paths.push_back(svg.attribute(c, "d"));
      }
      const std::string fill = svg.attribute(c, "fill");
      if (name == "rect" && fill.starts_with("url(#")) {
        const xmlNodePtr pattern = definition(svg, fill.substr(5, fill.size() - 6));
        EXPECT_NE(pattern, nullptr) << fill;
        if (pattern == nullptr) continue;
        for (const xmlNodePtr tile : svg.children(pattern)) paths.push_back(svg.attribute(tile, "d"));
      }
    }
    for (const std::string& path : paths) {
      const std::vector<PathCommand> cmds = commandsOf(path);
      // The heads: "M side L tip L side".
      for (std::size_t k = 0; k + 2 < cmds.size(); ++k) {
        if (cmds[k].command != 'M' || cmds[k + 1].command != 'L' || cmds[k + 2].command != 'L') continue;
        const Point a = onPage(cmds[k].numbers.at(0), cmds[k].numbers.at(1));
        const Point tip = onPage(cmds[k + 1].numbers.at(0), cmds[k + 1].numbers.at(1));
        const Point b = onPage(cmds[k + 2].numbers.at(0), cmds[k + 2].numbers.at(1));
        const Point d{tip.x - (a.x + b.x) / 2, tip.y - (a.y + b.y) / 2};
        const double n = std::hypot(d.x, d.y);
        drawn.heads.push_back({d.x / n, d.y / n});
      }
    }
    out.push_back(drawn);
  }
  return out;
}

// The straight lines drawn: the bars, the nodal arrows, the dimension lines
// and the lines along the rows of the bar loads.
std::vector<Segment> drawnLines(const SvgDocument& svg) {
  std::vector<Segment> out = barSegments(svg);
  std::vector<xmlNodePtr> paths = svg.members("nodal-load");
  for (const xmlNodePtr d : svg.byClass("dimension")) paths.push_back(d);
  for (const xmlNodePtr path : paths) {
    const std::vector<PathCommand> cmds = commandsOf(svg.attribute(path, "d"));
    if (cmds.size() < 2 || cmds[0].command != 'M' || cmds[0].numbers.size() != 2) continue;
    Segment s{cmds[0].numbers[0], cmds[0].numbers[1], cmds[0].numbers[0], cmds[0].numbers[1]};
    const PathCommand& next = cmds[1];
    if (next.command == 'H') s.x1 = next.numbers.at(0);
    else if (next.command == 'V') s.y1 = next.numbers.at(0);
    else if (next.command == 'L') s.x1 = next.numbers.at(0), s.y1 = next.numbers.at(1);
    else continue;
    out.push_back(s);
  }
  for (const DrawnRow& row : drawnRows(svg)) out.push_back({row.farFrom.x, row.farFrom.y, row.farTo.x, row.farTo.y});
  return out;
}

// A label's box in its own axes, and where those stand on the page: a
// label of a row turned with its bar is turned with it.
struct PlacedLabel {
  SvgLabel box;
  testing::UsePlace place;  // {0, 0, 0}: the box is on the page
};

Point toPage(const PlacedLabel& l, Point p) {
  const double c = std::cos(l.place.degrees * std::numbers::pi / 180);
  const double s = std::sin(l.place.degrees * std::numbers::pi / 180);
  return {l.place.x + p.x * c - p.y * s, l.place.y + p.x * s + p.y * c};
}

Point fromPage(const PlacedLabel& l, Point p) {
  const double c = std::cos(l.place.degrees * std::numbers::pi / 180);
  const double s = std::sin(l.place.degrees * std::numbers::pi / 180);
  return {(p.x - l.place.x) * c + (p.y - l.place.y) * s, -(p.x - l.place.x) * s + (p.y - l.place.y) * c};
}

std::vector<PlacedLabel> placedLabels(const SvgDocument& svg) {
  std::vector<PlacedLabel> out;
  for (const SvgLabel& label : svg.frameLabels()) {
    if (label.group != "beam-load") out.push_back({label, {0, 0, 0}});
  }
  for (const xmlNodePtr use : svg.members("beam-load")) {
    const xmlNodePtr row = definition(svg, svg.attribute(use, "href").substr(1));
    EXPECT_NE(row, nullptr);
    if (row == nullptr) continue;
    for (const xmlNodePtr t : svg.children(row)) {
      if (svg.attribute(t, "class") != "load-value") continue;
      const std::string text = svg.text(t);
      const double size = svg.number(t, "font-size");
      const double width = 0.6 * size * static_cast<double>(text.size());
      EXPECT_EQ(svg.attribute(t, "text-anchor"), "middle");
      const double x = svg.number(t, "x"), y = svg.number(t, "y");
      out.push_back({{text, "beam-load", x - width / 2, y - 0.75 * size, x + width / 2, y + 0.2 * size},
                     svg.usePlace(use)});
    }
  }
  return out;
}

bool inside(const SvgLabel& b, Point p) { return p.x > b.x0 && p.x < b.x1 && p.y > b.y0 && p.y < b.y1; }

// Whether two placed labels meet: a point of the first's box, half a pixel
// apart, inside the second's.
bool meet(const PlacedLabel& a, const PlacedLabel& b) {
  for (double y = a.box.y0 + 0.25; y < a.box.y1; y += 0.5) {
    for (double x = a.box.x0 + 0.25; x < a.box.x1; x += 0.5) {
      if (inside(b.box, fromPage(b, toPage(a, {x, y})))) return true;
    }
  }
  return false;
}

// No label meets another, and none stands on a line drawn; a label turned
// with its row is seen in the row's own axes.
void expectLabelsClear(const SvgDocument& svg) {
  const std::vector<PlacedLabel> labels = placedLabels(svg);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    for (std::size_t j = i + 1; j < labels.size(); ++j) {
      EXPECT_FALSE(meet(labels[i], labels[j])) << labels[i].box.text << " / " << labels[j].box.text;
    }
  }
  // Every label within the picture.
  const double width = svg.number(svg.root(), "width"), height = svg.number(svg.root(), "height");
  for (const PlacedLabel& label : labels) {
    for (const Point corner : {Point{label.box.x0, label.box.y0}, Point{label.box.x1, label.box.y0},
                               Point{label.box.x0, label.box.y1}, Point{label.box.x1, label.box.y1}}) {
      const Point p = toPage(label, corner);
      EXPECT_TRUE(p.x >= 0 && p.y >= 0 && p.x <= width && p.y <= height) << label.box.text << " outside the picture";
    }
  }
  const std::vector<Segment> lines = drawnLines(svg);
  for (const PlacedLabel& label : labels) {
    for (const Segment& line : lines) {
      const Point a = fromPage(label, {line.x0, line.y0}), b = fromPage(label, {line.x1, line.y1});
      EXPECT_FALSE(crosses({a.x, a.y, b.x, b.y}, label.box))
          << label.box.text << " on a line from " << line.x0 << ", " << line.y0;
    }
  }
}

// Every bar load is drawn over its stretch only, its arrows in its direction
// on the page (its angle counter-clockwise from +x, the other way for a
// negative value), labelled with its size and, for a part of the bar, where
// it starts and ends.
TEST(FrameSvg, BarLoadsOverTheirStretchInTheirDirection) {
  const double down = 90, up = -90;  // page angles, y down
  struct Case {
    const char* name;
    datos::DatosBar bar;   // replaces the bar loaded
    std::size_t barIndex;
    datos::DatosBeamLoad load;
    int fromNode;          // the stretch on the page, from that node
    double fromMetres, toMetres;
    double pageDegrees;    // the arrows' direction on the page, clockwise from +x
    const char* value;
  };
  const Case cases[] = {
      {"a beam, down", {3, 4, 2}, 2, {2, 1.5, 0, 4, 270}, 3, 0, 4, down, "1.50 t/m"},
      {"a beam, up", {3, 4, 2}, 2, {2, 1.5, 0, 4, 90}, 3, 0, 4, up, "1.50 t/m"},
      {"a beam, a negative value", {3, 4, 2}, 2, {2, -1.5, 0, 4, 270}, 3, 0, 4, up, "1.50 t/m"},
      {"a beam, part of it", {3, 4, 2}, 2, {2, 2, 1, 2, 270}, 3, 1, 3, down, "2.00 t/m, x = 1.00 a 3.00"},
      {"a beam from its right end, part of it", {4, 3, 2}, 2, {2, 2, 0.5, 1, 270}, 4, 0.5, 1.5, down,
       "2.00 t/m, x = 0.50 a 1.50"},
      {"a beam, inclined", {3, 4, 2}, 2, {2, 1.25, 0, 4, 300}, 3, 0, 4, 60, "1.25 t/m"},
      {"a beam, inclined the other way and up", {3, 4, 2}, 2, {2, 1, 0, 4, 135}, 3, 0, 4, -135, "1.00 t/m"},
      {"a beam, along it", {3, 4, 2}, 2, {2, 0.5, 0, 4, 180}, 3, 0, 4, 180, "0.50 t/m"},
      {"a column, across it", {1, 3, 1}, 0, {0, 0.8, 0, 3, 0}, 1, 0, 3, 0, "0.80 t/m"},
      {"a column, across it the other way", {2, 4, 1}, 1, {1, 0.8, 0, 3, 180}, 2, 0, 3, 180, "0.80 t/m"},
      {"a column, down along it", {1, 3, 1}, 0, {0, 2, 0, 3, 270}, 1, 0, 3, down, "2.00 t/m"},
      {"a column from its top, part of it", {3, 1, 1}, 0, {0, 1, 1, 1.5, 0}, 3, 1, 2.5, 0,
       "1.00 t/m, x = 1.00 a 2.50"},
      // Node 4 raised to 6 m: the beam slants.
      {"a slanted beam, down", {3, 4, 2}, 2, {2, 1.5, 0, 5, 270}, 3, 0, 5, down, "1.50 t/m"},
      {"a slanted beam, across", {4, 3, 2}, 2, {2, 1.5, 1, 3, 180}, 4, 1, 4, 180, "1.50 t/m, x = 1.00 a 4.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    datos::Datos d = portal();
    d.barras[c.barIndex] = c.bar;
    d.cargasBarras = {c.load};
    if (std::string(c.name).starts_with("a slanted")) d.ordenadas[3] = 6;
    const SvgDocument svg(frameSvg(d));
    ASSERT_TRUE(svg.wellFormed());
    const std::vector<DrawnRow> rows = drawnRows(svg);
    ASSERT_EQ(rows.size(), 1u);
    const DrawnRow& row = rows[0];
    // The stretch: from the node, towards the bar's other node.
    const Point a = nodeAt(svg, c.fromNode);
    const int other = c.bar.from == c.fromNode ? c.bar.to : c.bar.from;
    const Point b = nodeAt(svg, other);
    const double metres = std::hypot(d.abscisas[other - 1] - d.abscisas[c.fromNode - 1],
                                     d.ordenadas[other - 1] - d.ordenadas[c.fromNode - 1]);
    const auto at = [&](double m) { return Point{a.x + (b.x - a.x) * m / metres, a.y + (b.y - a.y) * m / metres}; };
    const Point start = at(c.fromMetres), end = at(c.toMetres);
    const bool forwards = std::hypot(row.from.x - start.x, row.from.y - start.y) < 1.5;
    const Point& rowStart = forwards ? row.from : row.to;
    const Point& rowEnd = forwards ? row.to : row.from;
    EXPECT_NEAR(rowStart.x, start.x, 1.5);
    EXPECT_NEAR(rowStart.y, start.y, 1.5);
    EXPECT_NEAR(rowEnd.x, end.x, 1.5);
    EXPECT_NEAR(rowEnd.y, end.y, 1.5);
    // Every arrow points the load's way.
    ASSERT_GE(row.heads.size(), 1u);  // one in the tile of a long row
    const double turn = c.pageDegrees * std::numbers::pi / 180;
    const Point want{std::cos(turn), std::sin(turn)};
    for (const Point& h : row.heads) {
      EXPECT_GT(h.x * want.x + h.y * want.y, 0.99) << "a head towards " << h.x << ", " << h.y;
    }
    EXPECT_EQ(row.value, c.value);
    expectLabelsClear(svg);
    const std::vector<std::string> notes = notesOf(svg);
    const bool partial = c.fromMetres != 0 || c.toMetres != metres;
    EXPECT_EQ(notes, partial ? std::vector<std::string>{"Cargas parciales: x, en m, desde el primer nudo de la barra."}
                             : std::vector<std::string>{});
  }
}

// Rendered, the picture of every kind of load has the loads' red where each
// is drawn: the arrow left of node 3, the one above node 4, the arc around
// node 4 and the row beside column 1.
TEST(FrameSvg, RenderedLoadsStandWhereTheyAct) {
  datos::Datos d = portal();
  d.cargasNudos = {{3, 2, 0, 0}, {4, 0, -3, 1.5}};
  d.cargasBarras = {{0, 0.8, 0, 3, 0}, {2, 1.5, 1, 2, 300}};
  const std::string picture = frameSvg(d);
  const SvgDocument svg(picture);
  ASSERT_TRUE(svg.wellFormed());
  const testing::TempWorkingDir dir;
  const testing::Raster image = testing::rendered(picture, "loads");
  ASSERT_EQ(image.error, "");
  // Red pixels in the box around the point, on the page.
  const auto red = [&](Point p, int reach) {
    std::size_t count = 0;
    for (int y = static_cast<int>(p.y) - reach; y <= static_cast<int>(p.y) + reach; ++y) {
      for (int x = static_cast<int>(p.x) - reach; x <= static_cast<int>(p.x) + reach; ++x) {
        if (x < 0 || y < 0 || x >= static_cast<int>(image.width) || y >= static_cast<int>(image.height)) continue;
        const std::size_t i = (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 3;
        if (image.rgb[i] > 140 && image.rgb[i + 1] < 90 && image.rgb[i + 2] < 90) ++count;
      }
    }
    return count;
  };
  // The notes under the title move the body down: the nodes' places are those
  // of the body plus that shift, read from its group.
  double down = 0;
  for (const xmlNodePtr g : svg.children(svg.root())) {
    const std::string t = svg.attribute(g, "transform");
    if (t.starts_with("translate(0 ")) down = std::strtod(t.c_str() + 12, nullptr);
  }
  const auto node = [&](int n) {
    const Point p = nodeAt(svg, n);
    return Point{p.x, p.y + down};
  };
  const Point n1 = node(1), n3 = node(3), n4 = node(4);
  double radius = 0;  // of the arc
  for (const xmlNodePtr path : svg.members("nodal-load")) {
    for (const PathCommand& c : commandsOf(svg.attribute(path, "d"))) {
      if (c.command == 'A') radius = c.numbers.at(0);
    }
  }
  ASSERT_GT(radius, 5);
  EXPECT_GT(red({n3.x - 26, n3.y}, 2), 5u) << "the arrow of Fx";
  EXPECT_GT(red({n4.x, n4.y - 26}, 2), 5u) << "the arrow of Fy";
  EXPECT_GT(red({n4.x, n4.y - radius}, 2), 3u) << "the arc of Mz, above the node";
  EXPECT_GT(red({n4.x - radius, n4.y}, 2), 3u) << "the arc of Mz, left of the node";
  EXPECT_EQ(red({n4.x + 10, n4.y + 10}, 2), 0u) << "the arc is open at the lower right";
  EXPECT_GT(red({n1.x - 7, (n1.y + n3.y) / 2}, 10), 5u) << "the row beside the column";
  EXPECT_EQ(red({n1.x + 7, (n1.y + n3.y) / 2}, 4), 0u) << "the row on one side only";
  // The partial row stands over the middle of the beam, not near its ends.
  EXPECT_GT(red({(n3.x + n4.x) / 2, n3.y - 7}, 12), 5u);
  EXPECT_EQ(red({n3.x + 8, n3.y - 7}, 3), 0u) << "a partial row reaching the beam's end";
}

// A gable frame typed by hand: columns of 4 m, rafters up to a ridge 2 m
// higher, every bar loaded and loads at the eaves and the ridge. Every load
// keeps its value, and no label meets another or stands on a line, slanted
// ones included.
TEST(FrameSvg, AGableFramesLabelsStayOffItsSlantedLines) {
  datos::Datos d = portal();
  d.numNudos = 5;
  d.numBarras = 4;
  d.abscisas = {0, 8, 0, 8, 4};
  d.ordenadas = {0, 0, 4, 4, 6};
  d.barras = {{1, 3, 1}, {2, 4, 1}, {3, 5, 2}, {5, 4, 2}};
  d.cargasBarras = {{2, 1.2, 0, 4.47, 270}, {3, 0.8, 1, 2, 270}, {0, 0.5, 0, 4, 0}, {1, 0.3, 0, 4, 0}};
  d.cargasNudos = {{5, 1, -2, 0}, {3, 3, 0, -1.5}, {4, -1, 0, 2}};
  const SvgDocument svg(frameSvg(d));
  ASSERT_TRUE(svg.wellFormed());
  std::vector<std::string> values = svg.texts("load-values");
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<std::string>{"1.00 t", "1.00 t", "1.50 t·m", "2.00 t", "2.00 t·m", "3.00 t"}));
  std::vector<std::string> rowValues;
  for (const xmlNodePtr t : svg.byClass("load-value")) rowValues.push_back(svg.text(t));
  std::sort(rowValues.begin(), rowValues.end());
  EXPECT_EQ(rowValues, (std::vector<std::string>{"0.30 t/m", "0.50 t/m", "0.80 t/m, x = 1.00 a 3.00", "1.20 t/m"}));
  EXPECT_EQ(svg.texts("bar-numbers").size(), 4u);
  expectLabelsClear(svg);
  EXPECT_EQ(notesOf(svg).size(), 2u);  // the partial load's, and the ridge's number left out

  // A second load along the whole of a rafter: its value would stand on the
  // first one's, and is left out.
  d.cargasBarras.push_back({2, 0.4, 0, 4.47, 0});
  const SvgDocument twice(frameSvg(d));
  ASSERT_TRUE(twice.wellFormed());
  expectLabelsClear(twice);
  EXPECT_EQ(twice.byClass("load-value").size(), 4u);
  const std::vector<std::string> notes = notesOf(twice);
  ASSERT_FALSE(notes.empty());
  EXPECT_TRUE(notes.back().ends_with(" rótulos omitidos donde se solaparían con otros o con una línea.")) << notes.back();
}

// Values an edited file may hold: sizes from nothing to the largest single
// precision number, either sign, angles of whole and many turns, stretches
// that start before the bar, end past it or have no length. Each still gives
// a picture with every load drawn and every label clear and inside it.
TEST(FrameSvg, OddLoadValuesStillDrawAPicture) {
  const double sizes[] = {0, -0.0, 1e-9, 3.4e38, -3.4e38};
  const double angles[] = {0, 90, 359.99, 360, 720, -90, 1e9};
  const std::pair<double, double> stretches[] = {{-1, 2}, {0, 0}, {3, 5}, {2, -1}, {0, 4}};
  for (const double size : sizes) {
    for (const double angle : angles) {
      for (const auto& [start, span] : stretches) {
        SCOPED_TRACE(std::to_string(size) + " at " + std::to_string(angle) + " from " + std::to_string(start) +
                     " over " + std::to_string(span));
        datos::Datos d = portal();
        d.cargasBarras = {{2, size, start, span, angle}, {0, size, start, span, angle}};
        d.cargasNudos = {{4, size, -size, size}};
        const SvgDocument svg(frameSvg(d));
        ASSERT_TRUE(svg.wellFormed());
        EXPECT_EQ(svg.members("beam-load").size(), 2u);
        EXPECT_EQ(svg.members("nodal-load").size(), size == 0 ? 1u : 3u);
        expectLabelsClear(svg);
      }
    }
  }
}

}  // namespace
}  // namespace portico::svg
