// portico.exe run for real under Wine: started from a pseudo-terminal of
// 25 x 80, so that Wine's console draws on it (read back through libvterm),
// and with its answers and its screen piped.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/exit_status.hpp"
#include "support/file_test_support.hpp"
#include "support/program_session.hpp"
#include "support/pty_terminal.hpp"
#include "support/worked_example.hpp"

namespace portico {
namespace {

using test::PtyTerminal;
using testing::Answer;
using testing::exampleAnswers;
using testing::exampleScreenRow;
namespace fs = std::filesystem;

constexpr int kExitNormal = testing::kStatusFinished;
constexpr int kExitAfterReport = testing::kStatusError;
constexpr int kExitAfterBreak = testing::kStatusBreak;

// Wine's start takes a moment, more so while other tests start it too.
constexpr std::chrono::seconds kPromptWait{60};

constexpr const char* kPressAKey = "Pulse una tecla para cerrar la ventana.";

class WineEndToEnd : public testing::ProgramDirectoryTest {
 protected:
  static void SetUpTestSuite() {
    setenv("WINEPREFIX", PORTICO_WINE_PREFIX, 1);
    setenv("WINEDEBUG", "-all", 1);
    setenv("LANG", "C.UTF-8", 1);
  }

  void start(PtyTerminal& term) { term.start({"wine", PORTICO_WINDOWS_BINARY}, dir_); }

  // Answers the questions from the first one on. Wine's console takes the
  // terminal's input over (no echo, no line editing) a moment after the
  // program has asked for it; keys typed before that would be echoed by the
  // terminal itself. So the first key waits a little after the first prompt.
  static void answer(PtyTerminal& term, const std::vector<Answer>& answers,
                     bool oneByOne = false) {
    ASSERT_TRUE(term.waitForText(answers.front().prompt, kPromptWait)) << screen(term);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    term.pump();
    std::string missing;
    ASSERT_TRUE(testing::answerPrompts(term, answers, &missing, oneByOne, kPromptWait))
        << "no prompt " << missing << "; the screen's first row: " << term.row(1);
  }

  static void expectExit(PtyTerminal& term, int status) {
    const auto waited = term.waitForExit(kPromptWait);
    ASSERT_TRUE(waited.has_value()) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(*waited)) << "status " << *waited;
    EXPECT_EQ(WEXITSTATUS(*waited), status);
  }

  // Started from a terminal, Wine's console serves portico.exe alone, as the
  // window that a double-click opens does: the end waits for a key under one
  // line that says so. The run is over by then (DATOS complete); the key ends
  // the program with the run's status.
  static void pressTheKeyAtTheEnd(PtyTerminal& term, int status, const char* key = "x") {
    ASSERT_TRUE(term.waitForText(kPressAKey, kPromptWait)) << screen(term);
    EXPECT_FALSE(term.waitForExit(std::chrono::milliseconds(500)).has_value())
        << "the program ended without a key";
    term.send(key);
    expectExit(term, status);
  }

  // The worked example's DATOS, written by portico.exe with piped answers.
  void writeExampleDatos() {
    const auto run = testing::runPiped({"wine", PORTICO_WINDOWS_BINARY}, dir_,
                                       testing::exampleAnswerLines("\r\n"));
    ASSERT_TRUE(WIFEXITED(run.status));
    ASSERT_EQ(WEXITSTATUS(run.status), kExitNormal);
    ASSERT_EQ(datos(), testing::kExampleFile);
  }

  // What a file of the test's directory holds.
  std::string fileText(const std::string& name) const {
    return testing::readWholeFile(dir_ + "/" + name);
  }

  // The rows of the screen, for a failure's message.
  static std::string screen(const PtyTerminal& term) {
    std::string all;
    for (int row = 1; row <= 25; ++row) all += term.rowTrimmed(row) + "\n";
    return all;
  }

};

// The worked example's screen, with the line of the wait for a key on the
// row where the cursor stood at the end.
void expectExampleScreenAndTheLine(const PtyTerminal& term) {
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(term.rowTrimmed(row), row == 19 ? kPressAKey : exampleScreenRow(row)) << row;
  }
}

TEST_F(WineEndToEnd, WorkedExampleTypedKeyByKey) {
  PtyTerminal term(25, 80);
  start(term);
  answer(term, exampleAnswers(), /*oneByOne=*/true);
  ASSERT_TRUE(term.waitForText(kPressAKey, kPromptWait)) << screen(term);
  EXPECT_EQ(datos(), testing::kExampleFile);  // written whole before the wait
  expectExampleScreenAndTheLine(term);
  pressTheKeyAtTheEnd(term, kExitNormal);
  EXPECT_EQ(datos(), testing::kExampleFile);
}

// Any key ends the wait, Ctrl+C too, and the status stays the run's.
TEST_F(WineEndToEnd, AnyKeyEndsTheWaitWithTheStatusOfTheRun) {
  for (const char* key : {"\r", " ", "\x1b", "\x03"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(key)));
    TearDown();
    SetUp();
    PtyTerminal term(25, 80);
    start(term);
    answer(term, exampleAnswers());
    pressTheKeyAtTheEnd(term, kExitNormal, key);
    EXPECT_EQ(datos(), testing::kExampleFile);
  }
}

// Started from cmd, the shell shares the console: the end does not wait and
// no line is added; cmd passes the status on.
TEST_F(WineEndToEnd, StartedFromCmdTheEndDoesNotWait) {
  PtyTerminal term(25, 80);
  term.start({"wine", "cmd", "/c", PORTICO_WINDOWS_BINARY}, dir_);
  answer(term, testing::countTooLargeAnswers());
  expectExit(term, kExitAfterReport);
  EXPECT_TRUE(term.screenContains("Error 6  at pgm-ctr: 110")) << screen(term);
  EXPECT_FALSE(term.screenContains(kPressAKey)) << screen(term);
}

TEST_F(WineEndToEnd, BackspaceLeftAndEscEditTheAnswers) {
  PtyTerminal term(25, 80);
  start(term);
  const std::vector<Answer> answers = testing::editedExampleAnswers();
  answer(term, answers);
  pressTheKeyAtTheEnd(term, kExitNormal);
  for (int row : {1, 2, 3, 5}) EXPECT_EQ(term.rowTrimmed(row), exampleScreenRow(row)) << row;
  EXPECT_EQ(datos(), testing::kExampleFile);
}

TEST_F(WineEndToEnd, CtrlCAtTheFirstHeightEndsTheRunWithAnEmptyFile) {
  PtyTerminal term(25, 80);
  start(term);
  const auto answers = exampleAnswers();
  answer(term, {answers.begin(), answers.begin() + 5});
  ASSERT_TRUE(term.waitForText("h( 1) = ", kPromptWait));
  term.send("\x03");
  expectExit(term, kExitAfterBreak);
  testing::expectBreakAtFirstHeightScreen(term);
  EXPECT_TRUE(datosExists());
  EXPECT_EQ(datos(), "");
}

TEST_F(WineEndToEnd, CountTooLargeReportsErrorSix) {
  PtyTerminal term(25, 80);
  start(term);
  answer(term, testing::countTooLargeAnswers());
  ASSERT_TRUE(term.waitForText(kPressAKey, kPromptWait)) << screen(term);
  EXPECT_EQ(term.rowTrimmed(2), "Núm. pisos = 32768");
  EXPECT_EQ(term.rowTrimmed(3), "");
  EXPECT_EQ(term.row(4).substr(0, 26), "Error 6  at pgm-ctr: 110  ");
  EXPECT_EQ(term.rowTrimmed(5), kPressAKey);  // the report stays readable above it
  pressTheKeyAtTheEnd(term, kExitAfterReport);
  EXPECT_TRUE(datosExists());
  EXPECT_EQ(datos(), "");
}

TEST_F(WineEndToEnd, AWindowNarrowerThanEightyColumnsIsAScreenOfForty) {
  PtyTerminal term(25, 60);
  start(term);
  answer(term, {{"Título general = ", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\r"}});
  ASSERT_TRUE(term.waitForText("Núm. pisos = ", kPromptWait));
  EXPECT_EQ(term.rowTrimmed(1), "Título general = ABCDEFGHIJKLMNOPQRSTUVW") << screen(term);
  EXPECT_EQ(term.rowTrimmed(2), "XYZ0123456789");
  EXPECT_EQ(term.rowTrimmed(3), "Núm. pisos =");
  term.send("\x03");
  expectExit(term, kExitAfterBreak);
}

TEST_F(WineEndToEnd, PipedAnswersAndTranscript) {
  std::string withoutLastLineEnd = testing::exampleAnswerLines("\n");
  withoutLastLineEnd.pop_back();
  for (const std::string& answers : {testing::exampleAnswerLines("\r\n"), withoutLastLineEnd}) {
    SCOPED_TRACE(::testing::PrintToString(answers));
    TearDown();
    SetUp();
    const auto run = testing::runPiped({"wine", PORTICO_WINDOWS_BINARY}, dir_, answers);
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), kExitNormal);
    EXPECT_EQ(run.transcript, testing::exampleTranscript());
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(datos(), testing::kExampleFile);
  }
}

// The keyboard the console, the output redirected (portico.exe > log): the
// screen is drawn on the console as when nothing is redirected, and the output
// receives the plain transcript.
TEST_F(WineEndToEnd, OutputRedirectedTheScreenIsDrawnOnTheConsoleAndTheTranscriptWritten) {
  PtyTerminal term(25, 80);
  term.start({"sh", "-c", "exec wine \"$0\" > log", PORTICO_WINDOWS_BINARY}, dir_);
  answer(term, testing::editedExampleAnswers());
  ASSERT_TRUE(term.waitForExit(kPromptWait).has_value()) << screen(term);
  for (int row : {1, 2, 3, 5, 18}) EXPECT_EQ(term.rowTrimmed(row), exampleScreenRow(row)) << row;
  EXPECT_EQ(datos(), testing::kExampleFile);
  const std::string transcript = fileText("log");
  EXPECT_EQ(transcript.substr(0, 18), "T\xc3\xadtulo general = ");
  EXPECT_NE(transcript.find("Carga unif. en vigas (t/m) = 1.5\n"), std::string::npos) << transcript;
  EXPECT_EQ(transcript.find('\x1b'), std::string::npos);
}

// The help of each program names its manual as the archive holds it, the
// text file beside the program, not a man page.
TEST_F(WineEndToEnd, HelpNamesTheManualFileOfTheArchive) {
  const struct {
    const char* program;
    const char* manual;
  } programs[] = {{PORTICO_WINDOWS_BINARY, "The manual: portico.txt, beside portico.exe"},
                  {PORTICO_WINDOWS_SVG_BINARY, "The manual: portico-svg.txt, beside portico-svg.exe"},
                  {PORTICO_WINDOWS_CALC_BINARY, "The manual: portico-calc.txt, beside portico-calc.exe"}};
  for (const auto& p : programs) {
    SCOPED_TRACE(p.program);
    const auto run = testing::runPiped({"wine", p.program, "--help"}, dir_, "");
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), kExitNormal);
    EXPECT_NE(run.transcript.find(p.manual), std::string::npos) << run.transcript;
    EXPECT_EQ(run.transcript.find("man portico"), std::string::npos) << run.transcript;
    // "/?" is the same help, for every program of the archive.
    const auto slash = testing::runPiped({"wine", p.program, "/?"}, dir_, "");
    ASSERT_TRUE(WIFEXITED(slash.status));
    EXPECT_EQ(WEXITSTATUS(slash.status), kExitNormal);
    EXPECT_EQ(slash.transcript, run.transcript);
  }
}

// On Windows "/?" is the help as well (the same text as --help, compared
// above), on standard output alone; a wrong option is named on standard error
// with the hint, exit status 2; neither touches DATOS.
TEST_F(WineEndToEnd, SlashQuestionMarkIsTheHelpAndAWrongOptionIsNamed) {
  const auto slash = testing::runPiped({"wine", PORTICO_WINDOWS_BINARY, "/?"}, dir_, "");
  ASSERT_TRUE(WIFEXITED(slash.status));
  EXPECT_EQ(WEXITSTATUS(slash.status), kExitNormal);
  // Windows text streams end their lines with CR LF.
  EXPECT_EQ(slash.transcript.rfind("usage: portico [-h | --help | /? | -V | --version]\r\n", 0), 0u)
      << slash.transcript;
  EXPECT_EQ(slash.err, "");
  const auto wrong = testing::runPiped({"wine", PORTICO_WINDOWS_BINARY, "--bogus"}, dir_, "");
  ASSERT_TRUE(WIFEXITED(wrong.status));
  EXPECT_EQ(WEXITSTATUS(wrong.status), 2);
  EXPECT_EQ(wrong.transcript, "");
  EXPECT_EQ(wrong.err,
            "portico: unrecognised option '--bogus'\r\n"
            "Try 'portico --help' for more information.\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/DATOS"));
}

// portico-svg.exe reads the DATOS that portico.exe wrote and draws it to the
// file named, leaving DATOS as it was.
TEST_F(WineEndToEnd, PorticoSvgDrawsTheWorkedExample) {
  ASSERT_NO_FATAL_FAILURE(writeExampleDatos());
  const auto svg = testing::runPiped({"wine", PORTICO_WINDOWS_SVG_BINARY, "-o", "frame.svg"}, dir_, "");
  ASSERT_TRUE(WIFEXITED(svg.status));
  EXPECT_EQ(WEXITSTATUS(svg.status), kExitNormal) << svg.err;
  EXPECT_EQ(svg.err, "");
  const std::string picture = fileText("frame.svg");
  EXPECT_TRUE(picture.starts_with("<svg") || picture.starts_with("<?xml")) << picture.substr(0, 80);
  EXPECT_NE(picture.find("PORTICO DE PRUEBA"), std::string::npos);
  EXPECT_NE(picture.find("</svg>"), std::string::npos);
  EXPECT_EQ(datos(), testing::kExampleFile);
}

// portico-calc.exe analyses the DATOS that portico.exe wrote: the report and
// the diagrams to the files named, DATOS left as it was.
TEST_F(WineEndToEnd, PorticoCalcAnalysesTheWorkedExample) {
  ASSERT_NO_FATAL_FAILURE(writeExampleDatos());
  const auto calc = testing::runPiped(
      {"wine", PORTICO_WINDOWS_CALC_BINARY, "-o", "results.txt", "--svg", "diagrams.svg"}, dir_, "");
  ASSERT_TRUE(WIFEXITED(calc.status));
  EXPECT_EQ(WEXITSTATUS(calc.status), kExitNormal) << calc.err;
  EXPECT_EQ(calc.err, "");
  const std::string report = fileText("results.txt");
  EXPECT_TRUE(report.starts_with("PORTICO DE PRUEBA\n")) << report.substr(0, 80);
  // The reactions of the worked example, as portico-calc on Linux gives them.
  EXPECT_NE(report.find("       1       -0.476        6.251        1.174\n"), std::string::npos) << report;
  EXPECT_NE(report.find("  Suma                0.000        0.000        0.000\n"), std::string::npos);
  const std::string diagrams = fileText("diagrams.svg");
  EXPECT_TRUE(diagrams.starts_with("<?xml")) << diagrams.substr(0, 80);
  EXPECT_TRUE(diagrams.ends_with("</svg>\n"));
  for (const char* part : {"id=\"deformed-view\"", "id=\"moment-view\"", "id=\"shear-view\"", "id=\"axial-view\"",
                           ">6.25 t</text>", ">-4.45</text>"}) {
    EXPECT_NE(diagrams.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(datos(), testing::kExampleFile);

  const auto bad = testing::runPiped({"wine", PORTICO_WINDOWS_CALC_BINARY, "--", "-o"}, dir_, "");
  ASSERT_TRUE(WIFEXITED(bad.status));
  EXPECT_EQ(WEXITSTATUS(bad.status), 1);

  // Read from standard input, DATOS is the input all the same: -o DATOS is
  // refused (Wine's handle of a redirected file tells no volume).
  const auto over = testing::runPiped(
      {"/bin/sh", "-c", "wine \"$0\" - -o DATOS < DATOS", PORTICO_WINDOWS_CALC_BINARY}, dir_, "");
  ASSERT_TRUE(WIFEXITED(over.status));
  EXPECT_EQ(WEXITSTATUS(over.status), 2) << over.err;
  EXPECT_NE(over.err.find("DATOS: is the input file (standard input); the results are not written over it"),
            std::string::npos)
      << over.err;
  EXPECT_EQ(datos(), testing::kExampleFile);
  const auto copy = testing::runPiped(
      {"/bin/sh", "-c", "wine \"$0\" - -o copy.txt < DATOS", PORTICO_WINDOWS_CALC_BINARY}, dir_, "");
  ASSERT_TRUE(WIFEXITED(copy.status));
  EXPECT_EQ(WEXITSTATUS(copy.status), kExitNormal) << copy.err;
  EXPECT_TRUE(fileText("copy.txt").starts_with("PORTICO DE PRUEBA\n"));
}

// A DATOS that cannot be made: the number of the reason in the report, on the
// line below the start, no question asked, and the file as it was.
TEST_F(WineEndToEnd, FileFaultsAreReportedWithTheirNumbers) {
  struct Case {
    const char* what;
    void (*prepare)(const std::string& datos);
    const char* report;
  } cases[] = {
      {"a directory", [](const std::string& d) { ASSERT_EQ(mkdir(d.c_str(), 0755), 0); },
       "Error 75  at pgm-ctr: 300  "},
      {"read-only",
       [](const std::string& d) {
         std::ofstream(d, std::ios::binary) << "OLD\r\n";
         ASSERT_EQ(chmod(d.c_str(), 0444), 0);
       },
       "Error 75  at pgm-ctr: 300  "},
      // The name leads through a link into a directory that does not exist;
      // Wine reports that as the file not found. (A path with a missing
      // directory of its own gives 76: windows_file_services_test.)
      {"a link into a missing directory",
       [](const std::string& d) { ASSERT_EQ(symlink("NOPE/DATOS", d.c_str()), 0); },
       "Error 53  at pgm-ctr: 300  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    c.prepare(datosPath());
    const std::string before = datos();
    const fs::file_type typeBefore = fs::symlink_status(datosPath()).type();
    PtyTerminal term(25, 80);
    start(term);
    pressTheKeyAtTheEnd(term, kExitAfterReport);
    EXPECT_EQ(term.rowTrimmed(1), "");  // the new line before the report
    EXPECT_EQ(term.row(2).substr(0, 27), c.report) << screen(term);
    EXPECT_EQ(term.rowTrimmed(3), kPressAKey);
    EXPECT_FALSE(term.screenContains("Título"));
    EXPECT_EQ(datos(), before);
    EXPECT_EQ(fs::symlink_status(datosPath()).type(), typeBefore);
  }
}

}  // namespace
}  // namespace portico
