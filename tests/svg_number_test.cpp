// The numbers of the pictures' coordinates: to a tenth, and whole past what
// tenths in 64 bits count, as a frame of far-off nodes gives them.

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace portico::svg
