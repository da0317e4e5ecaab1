// The built portico-calc, run for real: its command line, its exit statuses,
// its one line on stderr, its input from a file or stdin, its outputs, and the
// worked example's report and JSON against their golden files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "calc/analysis.hpp"
#include "calc/diagrams_svg.hpp"
#include "datos/datos_reader.hpp"
#include "support/file_test_support.hpp"
#include "support/json_numbers.hpp"
#include "support/program_run.hpp"
#include "support/svg_document.hpp"
#include "support/whole_data_file.hpp"
#include "support/worked_example.hpp"

namespace portico {
namespace {

namespace fs = std::filesystem;
using testing::kExampleFile;
using testing::ProgramRun;
using testing::readWholeFile;
using testing::splitNumbers;
using testing::TempWorkingDir;
using testing::writeWholeFile;

ProgramRun runCalc(const std::vector<std::string>& args, const std::string& stdinFile = "/dev/null",
                   const std::string& stdoutFile = "stdout.txt", rlim_t fileSizeLimit = RLIM_INFINITY) {
  return testing::runProgram(PORTICO_CALC_BINARY, args, stdinFile, stdoutFile, fileSizeLimit);
}

// How a wrong command line ends.
constexpr const char* kHint = "Try 'portico-calc --help' for more information.\n";

std::string golden(const std::string& name) { return readWholeFile(fs::path(PORTICO_GOLDEN_DIR) / name); }

// The worked example's report and JSON. Checked by hand once, from the frame
// (bays of 5, 4 and 4 m, floors of 3 m, 1.5 t/m on every beam, 2 t at the left
// node of each floor) and the values in the report (to 4 decimals from the
// JSON where the report's 3 would leave a rounding):
// - the reactions sum to -4.000 t in x against the two floor loads of 2 t, and
//   to 39.000 t in y against 1.5 t/m over 13 m on two floors; about the origin
//   the loads turn by -2 * 3 - 2 * 6 - 2 * 1.5 * (5 * 2.5 + 4 * 7 + 4 * 11) =
//   -271.500 t m, and the reactions by 271.500;
// - beam 5 (node 5 to 6, 5 m): V1 + V2 = 3.0326 + 4.4674 = 7.5 = 1.5 * 5, and
//   about its end 1, M1 + M2 + 5 V2 - 1.5 * 5 * 2.5 = 0.8648 - 4.4518 +
//   22.337 - 18.75 = 0.0000;
// - column 1 (node 1 up to 5, 3 m; y' points to -x): N1 = -N2 = 6.2506, V1 =
//   -V2 = 0.4756, and M1 + M2 + 3 V2 = 1.1745 + 0.2523 - 1.4268 = 0;
// - node 5 (column 1's end 2, beam 5's end 1, column 6's end 1): the moments
//   0.2523 + 0.8648 - 1.1171 = 0; in y -6.2506 + 3.0326 + 3.2180 = 0; in x
//   0.4756 + 0.7689 + 0.7555 = 2.0000, the floor load at node 5;
// - the frame sways to the right, 2.2187 mm at the first floor and 3.9983 mm
//   at the top; every floor node goes down; each beam's least moment is the
//   hogging one at its right end, where the sway adds to the beam load, and
//   its greatest sags where the shear passes through zero: on beam 5 at
//   x = V1 / q = 3.0326 / 1.5 = 2.0217 m, M = -0.8648 + 3.0326 x - 0.75 x^2 =
//   2.2008.
// - the drift: the first floor's four nodes sway (2.2187 + 2.2004 + 2.1888 +
//   2.1869) / 4 = 2.1987 mm on the mean, the top's (3.9983 + 3.9327 + 3.9010
//   + 3.8804) / 4 = 3.9281 mm, 1.7294 mm more; over 3 m, ratios of 7.329e-4
//   and 5.765e-4.
// The residual of K u = f is rounding, and rounding differs between BLAS
// kernels: the report's residual line is checked for size, every other line
// byte for byte.
void expectReport(const std::string& report, const std::string& expected) {
  const std::string mark = "  Residuo de K·u = f: mayor componente ";
  const std::size_t at = report.find(mark);
  const std::size_t expectedAt = expected.find(mark);
  ASSERT_NE(at, std::string::npos);
  ASSERT_NE(expectedAt, std::string::npos);
  EXPECT_EQ(report.substr(0, at), expected.substr(0, expectedAt));
  const std::string line = report.substr(at + mark.size());
  EXPECT_LT(std::strtod(line.c_str(), nullptr), 1e-12) << line;
  const std::size_t relative = line.find("= ");
  ASSERT_NE(relative, std::string::npos);
  EXPECT_LT(std::strtod(line.c_str() + relative + 2, nullptr), 1e-12) << line;
  // The words between the two residuals, without the second one's digits.
  const auto between = [](const std::string& text, std::size_t from) {
    const std::size_t start = text.find(" (t o", from);
    return text.substr(start, text.find("= ", start) + 2 - start);
  };
  EXPECT_EQ(between(line, 0), between(expected, expectedAt));
}

// The JSON's numbers agree with the golden file's to 1e-12 of the largest of
// their kind; the text between them byte for byte.
void expectJson(const std::string& json, const std::string& expected) {
  const auto [text, numbers] = splitNumbers(json);
  const auto [expectedText, expectedNumbers] = splitNumbers(expected);
  EXPECT_EQ(text, expectedText);
  ASSERT_EQ(numbers.size(), expectedNumbers.size());
  double largest = 0;
  for (const double v : expectedNumbers) largest = std::max(largest, std::fabs(v));
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    const double scale = std::fabs(expectedNumbers[k]) < 1 ? std::max(std::fabs(expectedNumbers[k]), 1e-3) : largest;
    EXPECT_NEAR(numbers[k], expectedNumbers[k], 1e-12 * scale) << "number " << k;
  }
}

TEST(CalcEndToEnd, WorkedExampleReportAndJson) {
  TempWorkingDir dir;
  writeWholeFile("DATOS", kExampleFile);
  ProgramRun run = runCalc({});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  expectReport(run.out, golden("worked_example_report.txt"));

  run = runCalc({"--json"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  expectJson(run.out, golden("worked_example.json"));
}

// The worked example with --modes 6: the report and the JSON of the analysis
// as without it, then the modes. Checked by hand once:
// - the mass is the beams' loads over g: 1.5 t/m * 13 m * 2 floors / 9.81 =
//   3.97554 t s2/m, half of it at each floor;
// - modes 1 and 2 sway the floors, in phase and against each other, as a
//   two-storey shear building would: their effective masses in x add up to
//   0.9989 of the mass (the rest, 0.001, moves with the beams' own modes and
//   with the supports), the first 0.9117 against 0.947 for a shear building of
//   equal floors (whose rigid beams leave nothing to the upper floor's own
//   bending); their periods, 0.3548 s and 0.1192 s, are in a ratio of 0.336
//   against that building's 0.382, and the first is above its 0.286 s (four
//   columns of 12 E I / h^3 = 630 t/m a floor, 1.988 t s2/m a floor): the
//   beams here bend;
// - modes 3 to 6 are the beams' own vertical modes: none takes mass in x to
//   speak of, and their frequencies, 12.17 to 19.77 Hz, lie between those of
//   a 5 m beam pinned at both ends (pi^2 / L^2 sqrt(E I / m) = 53.4 rad/s,
//   8.5 Hz) and fixed at both ends (22.37 / L^2 sqrt(E I / m) = 121 rad/s,
//   19.3 Hz) or of the 4 m beams held between those (13.3 to 30.1 Hz);
// - the running sums are the sums of the columns before them.
TEST(CalcEndToEnd, WorkedExampleModes) {
  TempWorkingDir dir;
  writeWholeFile("DATOS", kExampleFile);
  ProgramRun run = runCalc({"--modes", "6"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const std::size_t modes = run.out.find("\nModos propios");
  ASSERT_NE(modes, std::string::npos);
  expectReport(run.out.substr(0, modes), golden("worked_example_report.txt"));
  EXPECT_EQ(run.out.substr(modes), golden("worked_example_modes.txt"));

  run = runCalc({"--json", "--modes=6"});
  EXPECT_EQ(run.status, 0);
  const std::size_t modal = run.out.find(",\n\"modal\":");
  ASSERT_NE(modal, std::string::npos);
  expectJson(run.out.substr(0, modal) + "}\n", golden("worked_example.json"));
  // The shapes come from an iteration that stops at 1e-6 of the eigenvalues:
  // their last digits are rounding.
  const auto [text, numbers] = splitNumbers(run.out.substr(modal, run.out.size() - modal - 2) + "\n");
  const auto [expectedText, expectedNumbers] = splitNumbers(golden("worked_example_modes.json"));
  EXPECT_EQ(text, expectedText);
  ASSERT_EQ(numbers.size(), expectedNumbers.size());
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    EXPECT_NEAR(numbers[k], expectedNumbers[k], 1e-6 * std::max(1.0, std::fabs(expectedNumbers[k]))) << "number " << k;
  }

  // With --svg, the first three mode shapes after the four views.
  run = runCalc({"--modes", "6", "-o", "results.txt", "--svg", "modes.svg"});
  EXPECT_EQ(run.status, 0);
  const testing::SvgDocument svg(readWholeFile("modes.svg"));
  ASSERT_TRUE(svg.wellFormed());
  EXPECT_EQ(svg.byClass("view").size(), 7u);
  EXPECT_EQ(svg.byClass("shape").size(), 3u);
  run = runCalc({"--modes", "1", "-o", "results.txt", "--svg", "modes.svg"});
  EXPECT_EQ(svg.byClass("view").size() - 2, testing::SvgDocument(readWholeFile("modes.svg")).byClass("view").size());
}

// The values that follow each "key": in text from `from` up to `to`.
std::vector<double> valuesOf(const std::string& text, const std::string& key, const std::string& from,
                             const std::string& to) {
  std::vector<double> values;
  const std::size_t end = text.find(to, text.find(from));
  for (std::size_t at = text.find(key, text.find(from)); at < end; at = text.find(key, at + 1)) {
    values.push_back(std::strtod(text.c_str() + at + key.size(), nullptr));
  }
  return values;
}

// The drift follows the results the JSON holds: with --second-order the
// second-order displacements, whose sway is larger.
TEST(CalcEndToEnd, DriftOfTheResultsGiven) {
  TempWorkingDir dir;
  writeWholeFile("DATOS", kExampleFile);
  double top[2] = {0, 0};
  int k = 0;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--json"},
                                               std::vector<std::string>{"--json", "--second-order"}}) {
    const ProgramRun run = runCalc(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<double> ux = valuesOf(run.out, "\"ux\":", "\"nodes\":[", "\"reactions\":[");
    const std::vector<double> level = valuesOf(run.out, "\"ux\":", "\"drift\":[", "]");
    ASSERT_EQ(ux.size(), 12u);
    ASSERT_EQ(level.size(), 3u);
    EXPECT_NEAR(level[1], (ux[4] + ux[5] + ux[6] + ux[7]) / 4, 1e-17);
    EXPECT_NEAR(level[2], (ux[8] + ux[9] + ux[10] + ux[11]) / 4, 1e-17);
    top[k++] = level[2];
  }
  EXPECT_GT(top[1], top[0] * 1.001);  // the deflected shape's own sway
}

TEST(CalcEndToEnd, HelpAndVersion) {
  TempWorkingDir dir;
  for (const char* option : {"-h", "--help"}) {
    const ProgramRun run = runCalc({option});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("usage: portico-calc [FILE] [-o OUT] [--json] [--svg OUT.svg] [--stability] [--second-order]\n"
                            "                    [--modes N]\n",
                            0),
              0u)
        << run.out;
    EXPECT_EQ(run.err, "");
  }
  for (const char* option : {"-V", "--version"}) {
    const ProgramRun run = runCalc({option});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string("portico-calc ") + PORTICO_VERSION + "\n");
    EXPECT_EQ(run.err, "");
  }
}

TEST(CalcEndToEnd, WrongCommandLinesAreNamedWithAHint) {
  TempWorkingDir dir;
  writeWholeFile("DATOS", kExampleFile);
  const struct {
    std::vector<std::string> args;
    const char* what;
  } cases[] = {
      {{"-x"}, "unrecognised option '-x'"},
      {{"--svgz"}, "unrecognised option '--svgz'"},
      {{"--json=1"}, "unrecognised option '--json=1'"},
      {{"DATOS", "OTHER"}, "one FILE only, but 'OTHER' follows 'DATOS'"},
      {{"-o"}, "option '-o' needs a file name"},
      {{"--output"}, "option '--output' needs a file name"},
      {{"-o", "a.txt", "-o", "b.txt"}, "the output file is named twice (-o a.txt, -o b.txt)"},
      {{"--output=a.txt", "-ob.txt"}, "the output file is named twice (-o a.txt, -o b.txt)"},
      {{"-oa", "--output", "b"}, "the output file is named twice (-o a, -o b)"},
      {{"-o", ""}, "the output file name is empty"},
      {{"--svg"}, "option '--svg' needs a file name"},
      {{"--svg="}, "the file name of option '--svg' is empty"},
      {{"--svg", "a.svg", "--svg=b.svg"}, "option '--svg' is given twice (a.svg, b.svg)"},
      {{"--modes"}, "option '--modes' needs a whole number from 1 to 50"},
      {{"--modes", "0"}, "option '--modes' takes a whole number from 1 to 50, not '0'"},
      {{"--modes=51"}, "option '--modes' takes a whole number from 1 to 50, not '51'"},
      {{"--modes", "2.5"}, "option '--modes' takes a whole number from 1 to 50, not '2.5'"},
      {{"--modes", "-3"}, "option '--modes' takes a whole number from 1 to 50, not '-3'"},
      {{"--modes="}, "option '--modes' takes a whole number from 1 to 50, not ''"},
      {{"--modes", "3", "--modes=3"}, "option '--modes' is given twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun run = runCalc(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string("portico-calc: ") + c.what + "\n" + kHint);
  }
  for (const char* name : {"a.txt", "b.txt", "a.svg", "b.svg"}) EXPECT_FALSE(fs::exists(name)) << name;
}

TEST(CalcEndToEnd, InputsAndOutputs) {
  TempWorkingDir dir;
  writeWholeFile("DATOS", kExampleFile);
  writeWholeFile("frame.dat", kExampleFile);
  const std::string report = golden("worked_example_report.txt");

  ProgramRun run = runCalc({"frame.dat", "-o", "results.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  expectReport(readWholeFile("results.txt"), report);

  run = runCalc({"--output=results.json", "--json", "-"}, "frame.dat");  // from stdin
  EXPECT_EQ(run.status, 0);
  expectJson(readWholeFile("results.json"), golden("worked_example.json"));

  run = runCalc({"-", "-o", "-"}, "frame.dat");
  EXPECT_EQ(run.status, 0);
  expectReport(run.out, report);

  run = runCalc({"--", "-o"});  // a file named -o does not exist
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "portico-calc: -o: No such file or directory\n");
}

// OUT never overwrites the input, under any of its names: a wrong command line.
TEST(CalcEndToEnd, OutputIsNeverTheInput) {
  TempWorkingDir dir;
  writeWholeFile("DATOS", kExampleFile);
  fs::create_directory("sub");
  fs::create_symlink("DATOS", "link");
  const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"-o", "DATOS"}, "DATOS: is the input file DATOS"},
      {{"-o", "./DATOS"}, "./DATOS: is the input file DATOS"},
      {{"-o", "sub/../DATOS"}, "sub/../DATOS: is the input file DATOS"},
      {{"link", "-o", "DATOS"}, "DATOS: is the input file link"},
      {{"DATOS", "--json", "-olink"}, "link: is the input file DATOS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const ProgramRun run = runCalc(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, std::string("portico-calc: ") + c.err + "; the results are not written over it\n" + kHint);
    EXPECT_EQ(readWholeFile("DATOS"), kExampleFile);
  }
}

// Read from standard input, the input is the file standard input reads:
// neither OUT nor --svg is that file, under any of its names.
TEST(CalcEndToEnd, OutputIsNeverTheFileOnStandardInput) {
  TempWorkingDir dir;
  writeWholeFile("DATOS", kExampleFile);
  fs::create_symlink("DATOS", "link");
  fs::create_hard_link("DATOS", "hard");
  const struct {
    std::vector<std::string> args;
    const char* named;
  } cases[] = {
      {{"-", "-o", "DATOS"}, "DATOS"},
      {{"-", "-o", "/proc/self/fd/0"}, "/proc/self/fd/0"},
      {{"-", "-o", "/dev/stdin"}, "/dev/stdin"},
      {{"-", "--json", "-olink"}, "link"},
      {{"-", "-o", "results.txt", "--svg", "hard"}, "hard"},
      {{"--svg=./DATOS", "-"}, "./DATOS"},
  };
  for (const auto& c : cases) {
    if (c.named[0] == '/' && !fs::exists(c.named)) continue;
    SCOPED_TRACE(c.named);
    const ProgramRun run = runCalc(c.args, "DATOS");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string("portico-calc: ") + c.named +
                           ": is the input file (standard input); the results are not written over it\n" + kHint);
    EXPECT_EQ(readWholeFile("DATOS"), kExampleFile);
  }
  EXPECT_FALSE(fs::exists("results.txt"));
  // Another file of the same bytes is no input file; nor is a pipe.
  writeWholeFile("copy", kExampleFile);
  ProgramRun run = runCalc({"-", "-o", "copy"}, "DATOS");
  EXPECT_EQ(run.status, 0);
  expectReport(readWholeFile("copy"), golden("worked_example_report.txt"));
  run = runCalc({"-", "-o", "/dev/stdin"}, "/dev/null");
  EXPECT_EQ(run.status, 1) << "an empty standard input is no DATOS, but no wrong command line";
}

// With --svg both files are replaced, or neither: the diagrams that do not
// fit under the file-size limit (a full disk) keep the former results too.
TEST(CalcEndToEnd, ResultsAndDiagramsAreReplacedTogether) {
  TempWorkingDir dir;
  writeWholeFile("DATOS", kExampleFile);
  writeWholeFile("results.txt", "the former results");
  writeWholeFile("diagrams.svg", "the former diagrams");
  const std::size_t report = golden("worked_example_report.txt").size();
  ProgramRun run = runCalc({"-o", "results.txt", "--svg", "diagrams.svg"}, "/dev/null", "stdout.txt", 2 * report);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("portico-calc: diagrams.svg: ", 0), 0u) << run.err;
  EXPECT_EQ(readWholeFile("results.txt"), "the former results");
  EXPECT_EQ(readWholeFile("diagrams.svg"), "the former diagrams");

  // The diagrams to standard output, which cannot take them: the results
  // file is not replaced either.
  run = runCalc({"-o", "results.txt", "--svg", "-"}, "/dev/null", "/dev/full");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "portico-calc: standard output: cannot be written\n");
  EXPECT_EQ(readWholeFile("results.txt"), "the former results");

  // A folder that the results cannot be made in: the diagrams stay as they were.
  run = runCalc({"-o", "no/such/results.txt", "--svg", "diagrams.svg"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(readWholeFile("diagrams.svg"), "the former diagrams");

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"DATOS", "diagrams.svg", "results.txt", "stderr.txt", "stdout.txt"}))
      << "a temporary file was left behind";

  run = runCalc({"-o", "results.txt", "--svg", "diagrams.svg"});
  EXPECT_EQ(run.status, 0);
  expectReport(readWholeFile("results.txt"), golden("worked_example_report.txt"));
  EXPECT_EQ(readWholeFile("diagrams.svg").rfind("<?xml", 0), 0u);
}

// --svg draws the diagrams of the analysis beside the results, to a file or
// to standard output; never over the input nor where the results go.
TEST(CalcEndToEnd, DiagramsWithSvg) {
  TempWorkingDir dir;
  writeWholeFile("DATOS", kExampleFile);
  const datos::Datos datos = datos::readDatos(kExampleFile);
  const std::string diagrams = calc::diagramsSvg(datos, calc::analyse(datos));
  const testing::SvgDocument svg(diagrams);
  ASSERT_TRUE(svg.wellFormed());
  EXPECT_EQ(svg.byClass("view").size(), 4u);

  ProgramRun run = runCalc({"-o", "results.txt", "--svg", "diagrams.svg"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  expectReport(readWholeFile("results.txt"), golden("worked_example_report.txt"));
  EXPECT_EQ(readWholeFile("diagrams.svg"), diagrams);

  writeWholeFile("old.svg", "replaced");
  run = runCalc({"--svg=old.svg", "--json"});  // the results to standard output
  EXPECT_EQ(run.status, 0);
  expectJson(run.out, golden("worked_example.json"));
  EXPECT_EQ(readWholeFile("old.svg"), diagrams);

  run = runCalc({"-", "--svg", "-", "-o", "results.json", "--json"}, "DATOS");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, diagrams);
  expectJson(readWholeFile("results.json"), golden("worked_example.json"));

  fs::create_symlink("DATOS", "link");
  writeWholeFile("results.txt", "kept");
  const struct {
    std::vector<std::string> args;
    const char* err;
  } refused[] = {
      {{"--svg", "DATOS"}, "DATOS: is the input file DATOS; the results are not written over it"},
      {{"link", "--svg", "./DATOS"}, "./DATOS: is the input file link; the results are not written over it"},
      {{"-o", "same.txt", "--svg", "same.txt"}, "same.txt: is named for both the results and --svg"},
      {{"-o", "results.txt", "--svg", "./results.txt"}, "./results.txt: is named for both the results and --svg"},
      {{"--svg", "-"}, "the results and --svg both go to standard output"},
      {{"--svg=-", "-o", "-"}, "the results and --svg both go to standard output"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.err);
    run = runCalc(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, std::string("portico-calc: ") + c.err + "\n" + kHint);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(readWholeFile("DATOS"), kExampleFile);
  EXPECT_EQ(readWholeFile("results.txt"), "kept");
  EXPECT_FALSE(fs::exists("same.txt"));

  // A structure that cannot be solved draws nothing.
  std::string loose = kExampleFile;
  for (std::size_t at = loose.find(" 0 0 0"); at != std::string::npos; at = loose.find(" 0 0 0", at)) {
    loose.replace(at, 6, " 1 1 1");
  }
  writeWholeFile("loose.dat", loose);
  run = runCalc({"loose.dat", "-o", "loose.txt", "--svg", "loose.svg"});
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(fs::exists("loose.txt"));
  EXPECT_FALSE(fs::exists("loose.svg"));

  run = runCalc({"-o", "results.txt", "--svg", "no/such/dir.svg"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("portico-calc: no/such/dir.svg: ", 0), 0u) << run.err;
}

TEST(CalcEndToEnd, BadFilesAndStructuresGiveOneLineAndStatusOne) {
  TempWorkingDir dir;
  const std::string example = kExampleFile;
  std::string badNode = example;
  badNode.replace(badNode.find("  11  12 2"), 10, "  11  13 2");
  std::string pinned = example;  // every base on a roller: nothing holds the frame in x
  for (std::size_t at = pinned.find(" 0 0 0"); at != std::string::npos; at = pinned.find(" 0 0 0", at)) {
    pinned.replace(at, 6, " 1 0 1");
  }
  std::string noModulus = example;
  noModulus.replace(noModulus.find("     2100000"), 12, "           0");
  struct Case {
    std::string bytes;
    const char* err;
  };
  const Case cases[] = {
      {"", "portico-calc: DATOS:1: el fichero está vacío: falta hasta la línea del título\n"},
      {badNode, "portico-calc: DATOS:25: la barra 14 nombra, en la columna 47, el nudo 13, que no existe: los nudos "
                "del fichero van de 1 a 12\n"},
      {pinned, "portico-calc: DATOS: mecanismo: nada sujeta el pórtico en x\n"},
      {noModulus, "portico-calc: DATOS: el módulo de elasticidad E es 0: E debe ser mayor que cero\n"},
      {example.substr(0, example.find("\r\nCARGAS EN NUDOS")),
       "portico-calc: DATOS: el fichero acaba antes de tiempo, en la sección \"CARGAS EN NUDOS\" o antes: el "
       "pórtico está incompleto\n"},
  };
  writeWholeFile("out.txt", "kept");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    writeWholeFile("DATOS", c.bytes);
    const ProgramRun run = runCalc({"-o", "out.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(readWholeFile("out.txt"), "kept");  // nothing is written for a bad file
  }
  const ProgramRun fromStdin = runCalc({"-"}, "DATOS");
  EXPECT_EQ(fromStdin.status, 1);
  EXPECT_EQ(fromStdin.err.rfind("portico-calc: standard input: el fichero acaba antes de tiempo", 0), 0u) << fromStdin.err;
  EXPECT_EQ(fromStdin.out, "");
}

// The tallest column portico writes, 16382 floors of one bay, is at the edge
// of what double precision solves: its results carry their warning on
// stderr, in the report and in the JSON, the same line everywhere; or it is
// refused with one line, its old output kept. Never results alone.
TEST(CalcEndToEnd, IllConditionedFrameIsWarnedOrRefused) {
  TempWorkingDir dir;
  writeWholeFile("DATOS", testing::wholeFileOf(testing::regularFrame(16382, 1)));
  writeWholeFile("out.txt", "kept");
  const ProgramRun report = runCalc({"-o", "out.txt"});
  ASSERT_EQ(std::count(report.err.begin(), report.err.end(), '\n'), 1) << report.err;
  if (report.status == 1) {
    EXPECT_EQ(report.err.rfind("portico-calc: DATOS: el equilibrio no cierra tras refinar la solución", 0), 0u)
        << report.err;
    EXPECT_EQ(readWholeFile("out.txt"), "kept");
    return;
  }
  ASSERT_EQ(report.status, 0) << report.err;
  const std::string prefix = "portico-calc: DATOS: aviso: ";
  ASSERT_EQ(report.err.rfind(prefix + "los desplazamientos pueden tener un error relativo de hasta ", 0), 0u)
      << report.err;
  const std::string warning = report.err.substr(prefix.size(), report.err.size() - prefix.size() - 1);
  EXPECT_NE(readWholeFile("out.txt").find("\nAvisos\n  " + warning + "\n"), std::string::npos);
  const ProgramRun json = runCalc({"--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.err, report.err);
  EXPECT_NE(json.out.find(",\n\"warnings\":[\"" + warning + "\"]}\n"), std::string::npos);
}

// Results that cannot be written are a failure, never a success.
TEST(CalcEndToEnd, OutputThatCannotBeWritten) {
  TempWorkingDir dir;
  writeWholeFile("DATOS", kExampleFile);
  ProgramRun run = runCalc({"-o", "no/such/dir.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("portico-calc: no/such/dir.txt: ", 0), 0u) << run.err;
  if (fs::exists("/dev/full")) {
    run = runCalc({}, "/dev/null", "/dev/full");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "portico-calc: standard output: cannot be written\n");
    // A device is written in place, last: when it fails, the diagrams'
    // file is put back as it was.
    writeWholeFile("diagrams.svg", "the former diagrams");
    run = runCalc({"-o", "/dev/full", "--svg", "diagrams.svg"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "portico-calc: /dev/full: No space left on device\n");
    EXPECT_EQ(readWholeFile("diagrams.svg"), "the former diagrams");
  }
}

}  // namespace
}  // namespace portico
