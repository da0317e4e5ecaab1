#include "textio/numeric_template.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "runframe/stop.hpp"
#include "support/raised.hpp"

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

// The edge cases of the field characters, rounding, signs and overflow. A
// single-field template given several values starts over for each of them.
INSTANTIATE_TEST_SUITE_P(
    FieldCharacters, TemplatePieces,
    ::testing::Values(
        // Zero and values below 1: ".##" has no place for the "0" of zero's text.
        TemplateCase{"#", {0}, {"0"}}, TemplateCase{"#.##", {0}, {"0.00"}},
        TemplateCase{".##", {0}, {"%0 "}}, TemplateCase{"#.##", {real(0.5f)}, {"0.50"}},
        TemplateCase{".##", {real(0.5f)}, {".50"}},
        // A negative value rounded to zero keeps its sign, and needs a place for it.
        TemplateCase{"##.##", {real(-0.001f)}, {"-0.00"}},
        TemplateCase{"#.##", {real(-0.001f)}, {"%-1.000000047497451E-003 "}},
        // Below 10^-36 a fixed field shows zero, without the sign.
        TemplateCase{"#.##", {real(-1e-37f)}, {"0.00"}},
        TemplateCase{"#.##", {real(1.5e-37f)}, {"0.00"}},
        TemplateCase{"##.##", {real(-1.5e-37f), real(-1e-36f)}, {" 0.00", "-0.00"}},
        // Half-up on the digit text, carries included.
        TemplateCase{"###", {real(2.5f), real(3.5f)}, {"  3", "  4"}},
        TemplateCase{"##", {real(0.5f), real(9.5f), real(99.5f)}, {" 1", "10", "%99.5 "}},
        TemplateCase{"####.##", {real(999.996f), real(9999.996f)}, {"1000.00", "%9999.99609375 "}},
        // The sign alone can overflow; the literal blank before the field stays.
        TemplateCase{"###", {-12, -123}, {"-12", "%-123 "}},
        TemplateCase{" ###", {-123}, {" %-123 "}},
        // A point with no decimals is not written.
        TemplateCase{"##.", {real(12.5f)}, {" 13"}},
        // Signs: a leading "-" only widens; "+" leads at the start, trails after.
        TemplateCase{"-##", {5, -5}, {"  5", " -5"}},
        TemplateCase{"+##", {5, -5, 0}, {" +5", " -5", " +0"}},
        TemplateCase{"##-", {5, -5}, {" 5 ", " 5-"}}, TemplateCase{"##+", {5, -5}, {" 5+", " 5-"}},
        // Fill, currency and grouping.
        TemplateCase{"**##", {5, -5}, {"***5", "**-5"}},
        TemplateCase{"$$##.##", {real(12.5f), real(-12.5f)}, {" $12.50", "$-12.50"}},
        TemplateCase{"#,###", {1234, 123, 12345}, {"1,234", "  123", "%12345 "}},
        TemplateCase{"##,###", {-1234}, {"-1,234"}},
        TemplateCase{"$#,###.##", {real(1234.5f), real(1234567.0f)}, {"$1,234.50", "%1234567 "}},
        // After the point "," and a second "." only widen the field.
        TemplateCase{"#.#,#", {real(1.25f)}, {" 1.25"}},
        TemplateCase{"#.#.#", {real(1.25f)}, {" 1.25"}},
        // Exponent form: the digits move into the exponent, a minus takes a place.
        TemplateCase{"##.##^^^^",
                     {real(1234.5f), real(-1234.5f), real(0.5f), 0},
                     {"12.35E+02", "-1.23E+03", " 0.50E+00", " 0.00E+00"}},
        TemplateCase{"+#.##^^^^", {real(1234.5f), real(-1234.5f)}, {"+1.23E+03", "-1.23E+03"}},
        TemplateCase{"##.##^^^^-", {real(1234.5f), real(-1234.5f)}, {"12.35E+02 ", " 1.23E+03-"}},
        TemplateCase{"#.##^^^^", {real(1.5e-37f)}, {"1.50E-37"}},
        // An exponent of 100 or more gets its third digit and widens the text.
        TemplateCase{"#.##^^^^", {1e200}, {"%1E+200 "}},
        TemplateCase{"#.##^^^^^", {1e200, 1e-200}, {"1.00E+200", "1.00E-200"}},
        // Escapes and literal points.
        TemplateCase{"_#_###", {12}, {"##12"}}, TemplateCase{"a__b##", {5}, {"a_b 5"}},
        TemplateCase{"##_", {5}, {" 5"}}, TemplateCase{"a.b ##", {5}, {"a.b  5"}},
        TemplateCase{"x. #", {5}, {"x. 5"}}, TemplateCase{"_!##", {5}, {"! 5"}},
        // No field at all: the value overflows an empty field.
        TemplateCase{"abc", {5, 5}, {"abc%5 ", "abc%5 "}}, TemplateCase{"", {5}, {"%5 "}}));

// More values than fields start the template over, leading text included; a new
// template starts at its beginning whatever was left of the old one.
INSTANTIATE_TEST_SUITE_P(
    ScanPosition, TemplatePieces,
    ::testing::Values(TemplateCase{"h(##)", {1, 2}, {"h( 1)", "h( 2)"}},
                      TemplateCase{" ### ### 1", {1}, {"   1 "}},
                      TemplateCase{
                          " ### ### 1", {1, 4, 5, 6}, {"   1 ", "  4 1", "   5 ", "  6 1"}},
                      TemplateCase{"<##>x<##>", {1, 2, 3}, {"< 1>x<", " 2>", "< 3>x<"}}));

TEST(TemplateScan, SetTemplateRestartsAtTheBeginning) {
  NumericTemplate t;
  t.setTemplate(" ### ### 1");
  EXPECT_EQ(t.formatNext(1), "   1 ");
  t.setTemplate(" ### ### 1");
  EXPECT_EQ(t.formatNext(7), "   7 ");
  t.setTemplate("h(##)");
  EXPECT_EQ(t.formatNext(3), "h( 3)");
}

// The longest template: 255 positions of one field, and the zeros that a large
// or a tiny value brings into it.
TEST(TemplateLimits, FieldsOfTheLongestTemplate) {
  NumericTemplate t;
  t.setTemplate(std::string(255, '#'));
  EXPECT_EQ(t.formatNext(real(3.4e38f)),
            std::string(216, ' ') + "3399999952144364" + std::string(23, '0'));

  t.setTemplate("." + std::string(254, '#'));
  EXPECT_EQ(t.formatNext(real(1e-36f)),
            "." + std::string(35, '0') + "100000003593913" + std::string(204, '0'));

  t.setTemplate("#." + std::string(253, '#'));
  const std::string wide = t.formatNext(std::numeric_limits<double>::max());
  EXPECT_EQ(wide, "%1.797693134862316E+308 ");
}

// ---------------------------------------------------------------------------
// Errors: 5 for a template over 255 characters, 13 for a string-field mark in
// the leading text. The piece of a failing call is not returned at all.

using testing::raised;

TEST(TemplateErrors, TemplateOverTwoHundredFiftyFiveRaisesFive) {
  NumericTemplate t;
  EXPECT_FALSE(raised([&] { t.setTemplate(std::string(255, 'x')); }).has_value());
  const std::optional<RunTimeError> error = raised([&] { t.setTemplate(std::string(256, '#')); });
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->number, 5);
  EXPECT_EQ(error->location, locationNumber(Location::SetTemplate));
}

struct MarkCase {
  std::string templateText;
  std::size_t piecesBefore;  // pieces written before the call that meets the mark
  std::string written;       // their text
};

void PrintTo(const MarkCase& c, std::ostream* os) {
  *os << '"' << c.templateText << '"';
}

class StringFieldMarks : public ::testing::TestWithParam<MarkCase> {};

TEST_P(StringFieldMarks, RaiseThirteenInTheLeadingText) {
  const MarkCase& c = GetParam();
  NumericTemplate t;
  t.setTemplate(c.templateText);
  std::string written;
  std::size_t calls = 0;
  const std::optional<RunTimeError> error = raised([&] {
    for (int i = 0; i < 3; ++i) {
      written += t.formatNext(5);
      ++calls;
    }
  });
  ASSERT_TRUE(error.has_value()) << "no error raised";
  EXPECT_EQ(error->number, 13);
  EXPECT_EQ(error->location, locationNumber(Location::FormatNext));
  EXPECT_EQ(calls, c.piecesBefore);
  EXPECT_EQ(written, c.written);
}

INSTANTIATE_TEST_SUITE_P(LeadingAndTrailingMarks, StringFieldMarks,
                         ::testing::Values(MarkCase{"ab!##", 0, ""}, MarkCase{"&##", 0, ""},
                                           MarkCase{"x\\##", 0, ""}, MarkCase{"!", 0, ""},
                                           // A mark after a field ends the trailing text without an
                                           // error; the next call meets it.
                                           MarkCase{"## !##", 1, " 5 "}, MarkCase{"##&", 1, " 5"},
                                           MarkCase{"(##) (##) \\", 2, "( 5) ( 5) "}));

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
