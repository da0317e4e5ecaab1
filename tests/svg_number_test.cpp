// The numbers of the pictures' coordinates: to a tenth, and whole past what
// tenths in 64 bits count, as a frame of far-off nodes gives them; such a
// frame drawn, and its diagrams, as well-formed SVG (and, in the sanitizer
// build, with no overflowing conversion on the way).

#include <gtest/gtest.h>

#include <string>

#include "calc/analysis.hpp"
#include "calc/diagrams_svg.hpp"
#include "datos/datos_reader.hpp"
#include "support/svg_document.hpp"
#include "support/worked_example.hpp"
#include "svg/frame_svg.hpp"
#include "svg/svg_layout.hpp"

namespace portico::svg {
namespace {

TEST(SvgNumber, TenthsAndHugeValues) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {12.34, "12.3"}, {-0.05, "-0.1"}, {7, "7"}, {-2.25, "-2.3"}, {0, "0"},
      {1e17, "100000000000000000"}, {-9.3e18, "-9300000000000000000"},
  };
  for (const Case& c : cases) {
    std::string out;
    appendNumber(out, c.value);
    EXPECT_EQ(out, c.text) << c.value;
  }
  std::string huge;
  appendNumber(huge, -1e300);
  EXPECT_EQ(huge.size(), 302u);
  EXPECT_EQ(huge.rfind("-1000000000000000052", 0), 0u) << huge;
}

TEST(SvgNumber, FrameOfAFarOffNode) {
  std::string bytes = testing::kExampleFile;
  const std::string ordinates = "   0.00   0.00   0.00   0.00   3.00";
  bytes.replace(bytes.find(ordinates), ordinates.size(), "   0.00   055555555555555555.00   0.40   0.00   3.00");
  const datos::Datos d = datos::readDatos(bytes);
  EXPECT_EQ(d.ordenadas[1], 55555555555555555.0);
  EXPECT_TRUE(testing::SvgDocument(frameSvg(d)).wellFormed());
  const calc::Analysis a = calc::analyse(d);
  EXPECT_TRUE(testing::SvgDocument(calc::diagramsSvg(d, a)).wellFormed());
}

}  // namespace
}  // namespace portico::svg
