// The results as text: numbers that read back as the same double, by either
// path, and the JSON's numbers in the order of its schema.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "calc/analysis.hpp"
#include "calc/bar_diagrams.hpp"
#include "calc/drift.hpp"
#include "calc/results_text.hpp"
#include "datos/datos_reader.hpp"
#include "support/json_numbers.hpp"
#include "support/worked_example.hpp"

namespace portico::calc {
namespace {

TEST(CalcRoundTrip, EveryDoubleReadsBackTheSame) {
  const std::vector<double> cases = {
      0.0, -0.0, 1.0, -1.5, 0.1, 0.2 + 0.1, 1.0 / 3, 2.0 / 3, 1e21, 1e22, 1e-7, 123456789012345678.0,
      9007199254740993.0, 5e-324, DBL_MIN, DBL_MAX, -DBL_MAX, 0.000675, 2100000, 4.4674e-5,
      std::nextafter(1.0, 2.0), std::nextafter(0.1, 0.0), 2.2186896e-3, -9.921563e-05};
  for (const double v : cases) {
    for (const auto append : {&appendRoundTrip, &appendRoundTripPrintf}) {
      std::string text;
      append(text, v);
      SCOPED_TRACE(text);
      const double back = std::strtod(text.c_str(), nullptr);
      EXPECT_EQ(back, v);
      EXPECT_EQ(std::signbit(back), std::signbit(v));
      EXPECT_LE(text.size(), 24u);
    }
  }
  // Not longer than it needs to be: 15 digits where they read back, though
  // 16 would show another digit.
  for (const auto& [v, text] : {std::pair<double, const char*>{0.1, "0.1"}, {9.39149162778511, "9.39149162778511"}}) {
    std::string shortest;
    appendRoundTripPrintf(shortest, v);
    EXPECT_EQ(shortest, text);
  }
}

TEST(CalcJson, HoldsEveryResultExactlyInTheSchemasOrder) {
  datos::Datos d = datos::readDatos(testing::kExampleFile);
  d.titulo = "P\x84RTICO \"A\\B\"\x01";  // code page 437: a-umlaut; a quote, a backslash, a control byte
  const Analysis a = analyse(d);
  const std::string json = resultsJson(d, a);
  EXPECT_EQ(json.rfind("{\"title\":\"P\xC3\xA4RTICO \\\"A\\\\B\\\"\xE2\x98\xBA\",\n\"nodes\":[\n{\"node\":1,\"ux\":", 0), 0u)
      << json.substr(0, 80);
  std::vector<double> expected;
  for (const NodeDisplacement& n : a.nodes) expected.insert(expected.end(), {double(n.node), n.ux, n.uy, n.rz});
  for (const Reaction& r : a.reactions) expected.insert(expected.end(), {double(r.node), r.fx, r.fy, r.mz});
  const std::vector<BarLine> lines = barLines(d, a);
  for (const BarEndForces& b : a.bars) {
    const Extremes m = momentExtremes(lines[static_cast<std::size_t>(b.bar - 1)]);
    expected.insert(expected.end(), {double(b.bar), double(b.i), double(b.j), b.N1, b.V1, b.M1, b.N2, b.V2, b.M2,
                                     m.greatest.value, m.greatest.x, m.least.value, m.least.x});
  }
  for (const LevelDrift& l : levelDrifts(d, a)) {
    expected.insert(expected.end(), {double(l.level), l.y, l.ux, l.drift, l.height, l.ratio});
  }
  EXPECT_EQ(testing::splitNumbers(json).second, expected);
  EXPECT_NE(json.find("],\n\"reactions\":[\n{\"node\":1,\"fx\":"), std::string::npos);
  EXPECT_NE(json.find("],\n\"bars\":[\n{\"bar\":1,\"i\":1,\"j\":5,\"N1\":"), std::string::npos);
  EXPECT_NE(json.find("],\n\"drift\":[\n{\"level\":0,\"y\":0,\"ux\":0,\"drift\":0,\"height\":0,\"ratio\":0},\n"),
            std::string::npos);
  EXPECT_NE(json.find(",\"M2\":"), std::string::npos);
  const std::string keys = testing::splitNumbers(json).first;
  EXPECT_NE(keys.find(",\"M2\":#,\"Mmax\":#,\"xMmax\":#,\"Mmin\":#,\"xMmin\":#}"), std::string::npos);
  EXPECT_EQ(json.substr(json.size() - 3), "]}\n");
}

// Warnings, when there are any, under their heading after the summary and as
// the JSON's last key, escaped as JSON strings; with none, neither appears.
TEST(CalcWarnings, InTheReportAndTheJsonOnlyWhenThere) {
  const datos::Datos d = datos::readDatos(testing::kExampleFile);
  Analysis a = analyse(d);
  const std::string plainReport = reportText(d, a);
  const std::string plainJson = resultsJson(d, a);
  EXPECT_EQ(plainReport.find("Avisos"), std::string::npos);
  EXPECT_EQ(plainJson.find("warnings"), std::string::npos);
  a.warnings = {"primera: ‖K·u − f‖", "segunda \"entre comillas\""};
  const std::string report = reportText(d, a);
  const std::string summaryEnd = "  Unidades                          t, m; ángulos en rad\n";
  EXPECT_NE(report.find(summaryEnd + "\nAvisos\n  primera: ‖K·u − f‖\n  segunda \"entre comillas\"\n\nDesplazamientos"),
            std::string::npos)
      << report.substr(0, 600);
  // Nothing else changes.
  std::string without = report;
  without.erase(without.find("\nAvisos\n"), std::string("\nAvisos\n  primera: ‖K·u − f‖\n  segunda \"entre comillas\"\n").size());
  EXPECT_EQ(without, plainReport);
  const std::string json = resultsJson(d, a);
  EXPECT_EQ(json, plainJson.substr(0, plainJson.size() - 2) +
                      ",\n\"warnings\":[\"primera: ‖K·u − f‖\",\"segunda \\\"entre comillas\\\"\"]}\n");
}

TEST(CalcReport, SaysWhenTheFileDeclaresOtherLoadCases) {
  datos::Datos d = datos::readDatos(testing::kExampleFile);
  EXPECT_NE(reportText(d, analyse(d)).find("\n  Hipótesis de carga                1\n"), std::string::npos);
  d.numHipotesis = 3;
  EXPECT_NE(reportText(d, analyse(d))
                .find("Hipótesis de carga                1 (el fichero declara 3, pero contiene una sola serie de "
                      "cargas, que se calcula como una hipótesis)\n"),
            std::string::npos);
}

// A beam of one bar, 6 m, fixed at both ends, under 2 t/m: the moments it is
// designed for are qL²/24 = 3 t·m sagging at mid-span and qL²/12 = 6 t·m
// hogging at the ends; the report and the JSON give both, with where they act.
TEST(CalcResults, TheMomentsABeamIsDesignedFor) {
  const double q = 2, L = 6;
  const datos::Datos d = datos::readDatos(
      "VIGA\n\nDATOS GENERALES\n\n"
      "   2      1      2      1     2100000\n"
      "\nABSCISAS\n\n   0.00   6.00\n"
      "\nORDENADAS\n\n   0.00   0.00\n"
      "\nBARRAS TIPO\n\n2   .000675  .09    .001333  .10\n"
      "\nDEFINICION DE BARRAS\n\n   1   2 2                    \n"
      "\nCARGAS EN NUDOS\n\n 0 \n"
      "\nCARGAS EN BARRAS\n\n 1 \n  1 2.00 0 6.00 270 2       \n"
      "\nDEFINICION APOYOS\n\n 2 \n    1 0 0 0    2 0 0 0\n"
      "\nFIN DE DATOS\n\nFIN DE FICHERO\n");
  const Analysis a = analyse(d);
  const std::vector<double> numbers = testing::splitNumbers(resultsJson(d, a)).second;
  // The bar's numbers come last before the drift's (six a level): bar, i, j,
  // six end forces, then the four.
  const std::size_t drift = 6 * levelDrifts(d, a).size();
  ASSERT_GE(numbers.size(), 13u + drift);
  const double* bar = &numbers[numbers.size() - drift - 13];
  EXPECT_EQ(bar[0], 1);
  EXPECT_NEAR(bar[9], q * L * L / 24, 1e-9);    // Mmax
  EXPECT_NEAR(bar[10], L / 2, 1e-9);            // xMmax
  EXPECT_NEAR(bar[11], -q * L * L / 12, 1e-9);  // Mmin
  EXPECT_TRUE(std::fabs(bar[12]) < 1e-9 || std::fabs(bar[12] - L) < 1e-9) << "xMmin " << bar[12];

  const std::string report = reportText(d, a);
  const std::size_t row = report.find("\n       1       1       2 ");
  ASSERT_NE(row, std::string::npos) << report;
  const std::string line = report.substr(row + 1, report.find('\n', row + 1) - row - 1);
  EXPECT_NE(line.find("        3.000        3.000       -6.000 "), std::string::npos) << line;
  EXPECT_NE(report.find(" M+ máx (t·m)        x (m) M− máx (t·m)        x (m)\n"), std::string::npos);
}

// A negative zero, which the arithmetic of a symmetric frame gives, prints as
// a zero in the report and in the JSON: "-0.0000e+00" or -0 would read as a
// value of its own.
TEST(CalcResults, ANegativeZeroPrintsAsZero) {
  const datos::Datos d = datos::readDatos(testing::kExampleFile);
  Analysis a = analyse(d);
  a.nodes[0].ux = -0.0;
  a.nodes[0].rz = -0.0;
  a.reactions[0].fx = -0.0;
  a.bars[0].N1 = -0.0;
  const std::string report = reportText(d, a);
  EXPECT_EQ(report.find("-0.0000e+00"), std::string::npos);
  EXPECT_NE(report.find("\n       1   0.0000e+00"), std::string::npos);
  EXPECT_EQ(report.find(" -0.000 "), std::string::npos);
  const std::string json = resultsJson(d, a);
  EXPECT_NE(json.find("{\"node\":1,\"ux\":0,"), std::string::npos) << json.substr(0, 120);
  EXPECT_NE(json.find("{\"node\":1,\"fx\":0,"), std::string::npos);
  EXPECT_NE(json.find("\"N1\":0,"), std::string::npos);
  EXPECT_EQ(json.find(":-0,"), std::string::npos);
  EXPECT_EQ(json.find(":-0}"), std::string::npos);
}

// The line of the report that starts with label, its three numbers.
std::vector<double> totalsOf(const std::string& report, const std::string& label) {
  const std::size_t at = report.find("\n  " + label + " ");
  EXPECT_NE(at, std::string::npos) << label;
  if (at == std::string::npos) return {};
  char* next = const_cast<char*>(report.c_str()) + at + 3 + label.size();
  std::vector<double> numbers;
  for (int k = 0; k < 3; ++k) numbers.push_back(std::strtod(next, &next));
  return numbers;
}

// A fixed-fixed beam of 4.99 m (its coordinates rounded) under 2 t/m over the
// 5.00 m of its span: the analysis loads the 4.99 m that the bar has, and the
// check of the equilibrium sums that same load.
TEST(CalcReport, ALoadEndingWithinTheRoundingPastTheBarBalancesTheReactions) {
  const datos::Datos d = datos::readDatos(
      "VIGA\n\nDATOS GENERALES\n\n"
      "   2      1      2      1     2100000\n"
      "\nABSCISAS\n\n   0.00   4.99\n"
      "\nORDENADAS\n\n   0.00   0.00\n"
      "\nBARRAS TIPO\n\n2   .000675  .09    .001333  .10\n"
      "\nDEFINICION DE BARRAS\n\n   1   2 2                    \n"
      "\nCARGAS EN NUDOS\n\n 0 \n"
      "\nCARGAS EN BARRAS\n\n 1 \n  1 2.00 0 5.00 270 2       \n"
      "\nDEFINICION APOYOS\n\n 2 \n    1 0 0 0    2 0 0 0\n"
      "\nFIN DE DATOS\n\nFIN DE FICHERO\n");
  const Analysis a = analyse(d);
  const std::string report = reportText(d, a);
  const std::vector<double> loads = totalsOf(report, "Cargas");
  const std::vector<double> sum = totalsOf(report, "Suma");
  ASSERT_EQ(loads.size(), 3u);
  ASSERT_EQ(sum.size(), 3u);
  EXPECT_DOUBLE_EQ(loads[1], -9.98);  // 2 t/m over 4.99 m
  for (const double v : sum) EXPECT_EQ(std::fabs(v), 0.0) << report;
}

}  // namespace
}  // namespace portico::calc
