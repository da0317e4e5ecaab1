#include "textio/numeric_template.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runframe/stop.hpp"

namespace portico {
namespace {

// Reals reach the formatter as binary32 values widened exactly.
double real(float value) {
  return static_cast<double>(value);
}

struct TemplateCase {
  std::string templateText;
  std::vector<double> values;
  std::vector<std::string> pieces;  // one per formatNext, in order
};

void PrintTo(const TemplateCase& c, std::ostream* os) {
  *os << '"' << c.templateText << '"';
}

std::vector<std::string> formatAll(const TemplateCase& c) {
  NumericTemplate t;
  t.setTemplate(c.templateText);
  std::vector<std::string> pieces;
  for (double value : c.values) pieces.push_back(t.formatNext(value));
  return pieces;
}

class TemplatePieces : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(TemplatePieces, FormatsEachValueIntoItsPiece) {
  const TemplateCase& c = GetParam();
  ASSERT_EQ(c.values.size(), c.pieces.size());
  EXPECT_EQ(formatAll(c), c.pieces);
}

const std::string kGeneral = " ###    ###    ###    ###    ########";

// The templates that the program itself uses, with the values its records carry.
INSTANTIATE_TEST_SUITE_P(
    SystemTemplates, TemplatePieces,
    ::testing::Values(
        TemplateCase{"h(##)", {1}, {"h( 1)"}}, TemplateCase{"h(##)", {12}, {"h(12)"}},
        TemplateCase{"h(##)", {100}, {"h(%100 )"}}, TemplateCase{"l(##)", {3}, {"l( 3)"}},
        TemplateCase{kGeneral,
                     {12, 17, 4, 2, real(2100000.0f)},
                     {"  12    ", " 17    ", "  4    ", "  2    ", " 2100000"}},
        TemplateCase{kGeneral,
                     {12, 17, 4, 2, real(2.1f)},
                     {"  12    ", " 17    ", "  4    ", "  2    ", "       2"}},
        TemplateCase{kGeneral,
                     {12, 17, 4, 2, real(2.5f)},
                     {"  12    ", " 17    ", "  4    ", "  2    ", "       3"}},
        TemplateCase{kGeneral,
                     {1000, 1100, 11, 3, real(2.1e8f)},
                     {" %1000     ", "%1100     ", " 11    ", "  3    ", "%210000000 "}},
        TemplateCase{kGeneral,
                     {-208, 17, 4, 2, real(2100000.0f)},
                     {" %-208     ", " 17    ", "  4    ", "  2    ", " 2100000"}},
        TemplateCase{"####.##", {real(0.0f)}, {"   0.00"}},
        TemplateCase{"####.##", {real(3.5f)}, {"   3.50"}},
        TemplateCase{"####.##", {real(0.1f)}, {"   0.10"}},
        TemplateCase{"####.##", {real(2.675f)}, {"   2.67"}},
        TemplateCase{"####.##", {real(0.125f)}, {"   0.13"}},
        TemplateCase{"####.##", {real(1234.565f)}, {"1234.56"}},
        TemplateCase{"####.##", {real(999.996f)}, {"1000.00"}},
        TemplateCase{"####.##", {real(-3.5f)}, {"  -3.50"}},
        TemplateCase{"####.##", {real(-999.99f)}, {"-999.99"}},
        TemplateCase{"####.##", {real(-1000.0f)}, {"%-1000 "}},
        TemplateCase{"####.##", {real(9999.996f)}, {"%9999.99609375 "}},
        TemplateCase{"####.##", {real(12345.6f)}, {"%12345.599609375 "}},
        TemplateCase{" ### ### 1", {1, 4}, {"   1 ", "  4 1"}},
        TemplateCase{" ### ### 1", {99, 102}, {"  99 ", "102 1"}},
        TemplateCase{" ### ### 1", {1234, 4}, {" %1234  ", "  4 1"}},
        TemplateCase{" ### ### 1", {-12, 4}, {" -12 ", "  4 1"}},
        TemplateCase{" ### ### 2", {1, 2}, {"   1 ", "  2 2"}},
        TemplateCase{" ### ##.## 0 0", {4, real(1.5f)}, {"   4 ", " 1.50 0 0"}},
        TemplateCase{" ### ##.## 0 0", {4, real(-5.0f)}, {"   4 ", "-5.00 0 0"}},
        TemplateCase{" ### ##.## 0 0", {4, real(99.994f)}, {"   4 ", "99.99 0 0"}},
        TemplateCase{" ### ##.## 0 0", {4, real(-12.5f)}, {"   4 ", "%-12.5  0 0"}},
        TemplateCase{" ### ##.## 0 0", {4, real(100.0f)}, {"   4 ", "%100  0 0"}},
        TemplateCase{
            "  1 #.## 0 #.## 270 2 ", {real(2.0f), real(5.0f)}, {"  1 2.00 0 ", "5.00 270 2 "}},
        TemplateCase{
            "  1 #.## 0 #.## 270 2 ", {real(0.5f), real(3.25f)}, {"  1 0.50 0 ", "3.25 270 2 "}},
        TemplateCase{
            "  1 #.## 0 #.## 270 2 ", {real(2.0f), real(9.995f)}, {"  1 2.00 0 ", "9.99 270 2 "}},
        TemplateCase{"  1 #.## 0 #.## 270 2 ",
                     {real(2.0f), real(9.996f)},
                     {"  1 2.00 0 ", "%9.996000289916992  270 2 "}},
        TemplateCase{
            "  1 #.## 0 #.## 270 2 ", {real(0.5f), real(10.0f)}, {"  1 0.50 0 ", "%10  270 2 "}},
        TemplateCase{
            "  1 #.## 0 #.## 270 2 ", {real(-2.5f), real(4.0f)}, {"  1 %-2.5  0 ", "4.00 270 2 "}},
        TemplateCase{"   ## # # #", {1, 0, 0, 0}, {"    1 ", "0 ", "0 ", "0"}},
        TemplateCase{"   ## # # #", {12, 0, 0, 0}, {"   12 ", "0 ", "0 ", "0"}},
        TemplateCase{"   ## # # #", {100, 0, 0, 0}, {"   %100  ", "0 ", "0 ", "0"}}));

// The written text of a general data line has the width the reader expects.
TEST(SystemTemplateLines, ConcatenatedPiecesGiveTheWholeLine) {
  NumericTemplate t;
  t.setTemplate(kGeneral);
  std::string line;
  for (double value : {12.0, 17.0, 4.0, 2.0, 2100000.0}) line += t.formatNext(value);
  EXPECT_EQ(line, "  12     17      4      2     2100000");
  EXPECT_EQ(line.size(), 37u);
}

}  // namespace
}  // namespace portico
