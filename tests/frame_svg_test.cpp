// The picture of a frame, parsed back by a real XML parser and rendered by a
// real SVG renderer.

#include "svg/frame_svg.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

std::vector<std::string> textsOf(const SvgDocument& svg, const std::string& cls) {
  std::vector<std::string> out;
  for (const xmlNodePtr group : svg.byClass(cls)) {
    for (const xmlNodePtr t : svg.children(group)) out.push_back(svg.text(t));
  }
  return out;
}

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

  std::vector<std::string> nodeNumbers = textsOf(svg, "node-numbers");
  std::vector<std::string> barNumbers = textsOf(svg, "bar-numbers");
  EXPECT_EQ(nodeNumbers.size(), 12u);
  EXPECT_EQ(nodeNumbers.back(), "12");
  EXPECT_EQ(barNumbers.size(), 14u);
  EXPECT_EQ(barNumbers.back(), "14");
  EXPECT_EQ(textsOf(svg, "load-values"), (std::vector<std::string>{"2.00 t", "2.00 t"}));
  EXPECT_EQ(textsOf(svg, "dimension-values"),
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
    std::vector<std::string> dimensions = textsOf(svg, "dimension-values");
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
  EXPECT_TRUE(textsOf(svg, "node-numbers").empty());
  EXPECT_TRUE(textsOf(svg, "bar-numbers").empty());
  EXPECT_EQ(textsOf(svg, "dimension-values").size(), 150u + 216u + 2u);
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

}  // namespace
}  // namespace portico::svg
