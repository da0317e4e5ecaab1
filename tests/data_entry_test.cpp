// The whole dialogue in-process: an in-memory host, the real data file in a
// temporary directory.

#include "frame/data_entry.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runframe/program.hpp"
#include "support/exit_status.hpp"
#include "support/fake_host.hpp"
#include "support/worked_example.hpp"
#include "textio/posix_file_services.hpp"

namespace portico {
namespace {

namespace fs = std::filesystem;
using namespace portico::testing;
using portico::testing::FakeHost;
using portico::testing::kExampleAnswers;
using portico::testing::kExampleFile;
using portico::testing::kExampleScreen;

std::string trimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class DataEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/portico-entry-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Types each answer followed by Enter and runs the program to its end, which
  // must come with the given exit status.
  void run(const std::vector<std::string>& answers, int expectedStatus = kStatusFinished) {
    for (const auto& a : answers) host_.typeLine(a);
    PosixFileServices os;
    EXPECT_EQ(runFrame(host_, host_, os), expectedStatus);
  }

  std::string row(int r) const { return trimRight(host_.rowText(r)); }
  std::string datos() const {
    std::ifstream in(dir_ + "/DATOS", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> datosLines() const {
    std::vector<std::string> lines;
    const std::string bytes = datos();
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
      lines.push_back(bytes.substr(start, end - start));
    EXPECT_EQ(start, bytes.size()) << "the file does not end with a line end";
    return lines;
  }

  FakeHost host_;
  std::string dir_;
  fs::path previous_;
};

// The answers of the worked example, as typed.
std::vector<std::string> exampleAnswers() {
  std::vector<std::string> answers;
  for (const auto& a : kExampleAnswers) answers.push_back(a.answer);
  return answers;
}

TEST_F(DataEntry, WorkedSession) {
  run(exampleAnswers());
  for (int r = 1; r <= 25; ++r) {
    const auto index = static_cast<std::size_t>(r - 1);
    EXPECT_EQ(row(r), index < kExampleScreen.size() ? kExampleScreen[index] : "") << "row " << r;
  }
  EXPECT_EQ(datos(), kExampleFile);
  // The end: tones let finish, then the cursor shown where the output stopped.
  const auto& events = host_.events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2].kind, portico::testing::HostEvent::Kind::FinishTones);
  EXPECT_EQ(events.back().kind, portico::testing::HostEvent::Kind::Present);
  EXPECT_EQ(events.back().row, 19);
  EXPECT_EQ(events.back().column, 1);
  EXPECT_TRUE(events.back().visible);
}

TEST_F(DataEntry, CountsAreRoundedToTheNearestEvenInteger) {
  struct Case {
    std::string pisos;
    std::string generalData;  // numNudos numBarras nudosPorPiso numHipotesis modElast
  } cases[] = {
      {"2.5", "   3      2      1      1           0"},
      {"3.5", "   5      4      1      1           0"},
      {"-0.4", "   1      0      1      1           0"},
      {"&H2", "   3      2      1      1           0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pisos);
    host_ = FakeHost();
    run({"t", c.pisos, "0", "1", "0", "", "", "", "", "", ""});
    const auto lines = datosLines();
    ASSERT_GT(lines.size(), 4u);
    EXPECT_EQ(lines[4], c.generalData);
  }
}

TEST_F(DataEntry, ZeroRepeatsThePreviousLength) {
  // Heights 0, 3, 0, 0 give 0, 3, 3, 3; the first zero stays zero.
  run({"t", "4", "0", "1", "1", "0", "3", "", "-0", "", ""});
  const auto lines = datosLines();
  ASSERT_GT(lines.size(), 12u);
  EXPECT_EQ(lines[12], "   0.00   0.00   3.00   6.00   9.00");
  EXPECT_EQ(row(8), "h( 1) = 0");
  EXPECT_EQ(row(11), "h( 4) = -0");
}

TEST_F(DataEntry, NoFloorsAndNoBaysStillShowTheHeadings) {
  run({"t", "0", "0", "1", "1", "", ""});
  EXPECT_EQ(row(6), "");
  EXPECT_EQ(row(7), "Alturas de pisos (m)");
  EXPECT_EQ(row(8), "");
  EXPECT_EQ(row(9), "Luces de vanos (m)");
  EXPECT_EQ(row(10), "");
  EXPECT_EQ(row(11), "Carga horiz./piso (t) =");
  EXPECT_EQ(datosLines().back(), "FIN DE FICHERO");
}

TEST_F(DataEntry, MinusOneFloorAsksNoHeightAndWritesNoNode) {
  run({"t", "-1", "2", "1", "1", "5", "4", "", ""});
  EXPECT_EQ(row(7), "Alturas de pisos (m)");
  EXPECT_EQ(row(8), "");
  EXPECT_EQ(row(9), "Luces de vanos (m)");
  const auto lines = datosLines();
  ASSERT_GT(lines.size(), 11u);
  EXPECT_EQ(lines[4], "   0     -5      3      1           1");
  EXPECT_EQ(lines[6], "ABSCISAS");
  EXPECT_EQ(lines[7], "");
  EXPECT_EQ(lines[8], "");  // an empty body: two empty lines in a row
  EXPECT_EQ(lines[9], "ORDENADAS");
}

TEST_F(DataEntry, ErrorsEndTheRunWithTheirReport) {
  struct Case {
    std::vector<std::string> answers;
    int reportRow;
    std::string report;
    std::string datos;
  } cases[] = {
      // A count that does not fit 16 bits, reported as soon as it is stored.
      {{"t", "32768"}, 4, "Error 6  at pgm-ctr: 110", ""},
      {{"t", "2", "40000"}, 5, "Error 6  at pgm-ctr: 111", ""},
      // 16383 floors need an array of 65536 bytes.
      {{"t", "16383", "1", "1", "1"}, 7, "Error 7  at pgm-ctr: 100", ""},
      {{"t", "1", "-2", "1", "1"}, 7, "Error 7  at pgm-ctr: 101", ""},
      // A real beyond the single range.
      {{"t", "1", "1", "1", "1e39"}, 7, "Error 6  at pgm-ctr: 113", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    host_ = FakeHost();
    run(c.answers, kStatusError);
    EXPECT_EQ(row(c.reportRow - 1), "");  // the report always follows a new line
    EXPECT_EQ(host_.rowText(c.reportRow).substr(0, c.report.size() + 2), c.report + "  ");
    for (int r = c.reportRow + 1; r <= 25; ++r) EXPECT_EQ(row(r), "") << r;
    EXPECT_EQ(datos(), c.datos);
    // The cursor stays after the report's last blank.
    const auto last = host_.lastPresent();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->row, c.reportRow);
    EXPECT_EQ(last->column, static_cast<int>(c.report.size()) + 2);
  }
}

TEST_F(DataEntry, RunningSumBeyondTheSingleRangeIsErrorSix) {
  run({"t", "0", "2", "1", "1", "3e38", "3e38", "", ""}, kStatusError);
  EXPECT_EQ(row(13), "Error 6  at pgm-ctr: 130");
  // The file stops inside ABSCISAS, after the second node: the sum that would
  // follow it overflows.
  const std::string bytes = datos();
  const std::size_t lastLineStart = bytes.rfind("\r\n") + 2;
  EXPECT_EQ(bytes.substr(lastLineStart - 12, 12), "ABSCISAS\r\n\r\n");
  EXPECT_EQ(bytes.substr(lastLineStart), "   0.00%3.000000005497756E+038 ");
}

TEST_F(DataEntry, BreakLeavesTheFileAsFarAsItWasWritten) {
  struct Case {
    std::size_t answersBeforeBreak;
    std::size_t linesInFile;
    int promptRow;
    std::string prompt;
  } cases[] = {
      {5, 0, 8, "h( 1) ="},                          // while the first height is asked
      {10, 25, 16, "Carga horiz./piso (t) ="},       // up to the bars
      {11, 30, 18, "Carga unif. en vigas (t/m) ="},  // up to the nodal loads
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prompt);
    host_ = FakeHost();
    for (std::size_t i = 0; i < c.answersBeforeBreak; ++i)
      host_.typeLine(kExampleAnswers[i].answer);
    host_.breakWhenKeysRunOut(true);
    PosixFileServices os;
    EXPECT_EQ(runFrame(host_, host_, os), kStatusBreak);
    EXPECT_EQ(row(c.promptRow), c.prompt);
    for (int r = c.promptRow + 1; r <= 25; ++r) EXPECT_EQ(row(r), "") << r;
    EXPECT_EQ(datosLines().size(), c.linesInFile);
  }
}

TEST_F(DataEntry, LabelsOfOneHundredAndMoreOverflow) {
  std::vector<std::string> answers = {"t", "100", "0", "1", "1"};
  for (int i = 0; i < 100; ++i) answers.push_back("1");
  answers.push_back("");
  answers.push_back("");
  run(answers);
  // The screen has scrolled; the last height question stands above the span heading.
  bool found = false;
  for (int r = 1; r <= 24; ++r) found = found || row(r) == "h(%100 ) = 1";
  EXPECT_TRUE(found);
  EXPECT_EQ(datosLines().back(), "FIN DE FICHERO");
}

}  // namespace
}  // namespace portico
