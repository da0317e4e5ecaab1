// The built program, run for real: under a pseudo-terminal of 25 x 80 read back
// through a terminal emulator, and with its answers and its screen piped.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/exit_status.hpp"
#include "support/file_test_support.hpp"
#include "support/program_session.hpp"
#include "support/pty_terminal.hpp"
#include "support/worked_example.hpp"
#include "textio/cp437.hpp"

namespace portico {
namespace {

using test::PtyTerminal;
using namespace portico::testing;
namespace fs = std::filesystem;

// The screen, the cursor and the data file of a finished worked example.
void expectWorkedExample(const PtyTerminal& term, const std::string& file) {
  expectExampleScreen(term);
  EXPECT_EQ(file, testing::kExampleFile);
}

class EndToEnd : public ProgramDirectoryTest {
 protected:
  void start(PtyTerminal& term) { term.start({PORTICO_BINARY}, dir_); }

  // Waits for each prompt at the cursor's row and types its answer.
  static void answer(PtyTerminal& term, const std::vector<Answer>& answers) {
    std::string missing;
    ASSERT_TRUE(answerPrompts(term, answers, &missing)) << "no prompt " << missing;
  }

  // The program ends by itself with this exit status.
  static void expectExit(PtyTerminal& term, int expected) {
    const auto status = term.waitForExit();
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(*status)) << "status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), expected);
  }

  static void expectExampleScreen(const PtyTerminal& term) {
    for (int row = 1; row <= 25; ++row)
      EXPECT_EQ(term.rowTrimmed(row), exampleScreenRow(row)) << row;
  }

  // The worked example has run to its normal end: its screen, its data file,
  // the terminal's modes as before.
  void expectExampleCompleted(PtyTerminal& term, const termios& before) const {
    expectExit(term, kStatusFinished);
    expectExampleScreen(term);
    EXPECT_EQ(datos(), testing::kExampleFile);
    EXPECT_TRUE(test::sameTermios(term.slaveTermios(), before));
    EXPECT_TRUE(term.cursorVisible());
    EXPECT_TRUE(term.scrollsWholeScreen());
  }

  // Runs the program on a terminal that shows two lines of earlier output, and
  // expects the open of DATOS to be refused at once with the given number: the
  // report on the line below an empty one, the screen not cleared, no question.
  void expectOpenRefusedBeforeClearing(int number) {
    PtyTerminal term(25, 80);
    term.feedScreen("$ earlier output\r\n$ portico\r\n");
    const auto before = std::chrono::steady_clock::now();
    start(term);
    expectExit(term, kStatusError);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_EQ(term.rowTrimmed(1), "$ earlier output");
    EXPECT_EQ(term.rowTrimmed(2), "$ portico");
    EXPECT_EQ(term.rowTrimmed(3), "");  // the new line before the report
    const std::string report = "Error " + std::to_string(number) + "  at pgm-ctr: 300  ";
    EXPECT_EQ(term.row(4).substr(0, report.size()), report);
    EXPECT_FALSE(term.screenContains("Título"));
  }

};

TEST_F(EndToEnd, SessionScreenAndDataFile) {
  PtyTerminal term(25, 80);
  start(term);
  answer(term, exampleAnswers());
  expectExit(term, kStatusFinished);
  expectWorkedExample(term, datos());
  EXPECT_TRUE(term.cursorVisible());
}

TEST_F(EndToEnd, CountTooLargeReportsErrorSixAndLeavesAnEmptyFile) {
  PtyTerminal term(25, 80);
  start(term);
  answer(term, countTooLargeAnswers());
  expectExit(term, kStatusError);
  expectErrorSixScreen(term);
  EXPECT_TRUE(datosExists());
  EXPECT_EQ(datos(), "");
}

TEST_F(EndToEnd, DataFileThatCannotBeCreatedIsReportedBelowTheStartWithoutClearing) {
  ASSERT_EQ(mkdir(datosPath().c_str(), 0755), 0);
  expectOpenRefusedBeforeClearing(75);
  EXPECT_TRUE(fs::is_directory(datosPath()));
}

TEST_F(EndToEnd, BreakWhileTheFirstHeightIsAsked) {
  PtyTerminal term(25, 80);
  start(term);
  const auto answers = exampleAnswers();
  answer(term, {answers.begin(), answers.begin() + 5});
  ASSERT_TRUE(term.waitForText("h( 1) = "));
  term.send("\x03");
  expectExit(term, kStatusBreak);
  expectBreakAtFirstHeightScreen(term);
  EXPECT_TRUE(datosExists());
  EXPECT_EQ(datos(), "");
}

TEST_F(EndToEnd, BreakAtTheHorizontalLoadKeepsTheFileUpToTheBars) {
  PtyTerminal term(25, 80);
  start(term);
  const auto answers = exampleAnswers();
  answer(term, {answers.begin(), answers.begin() + 10});
  ASSERT_TRUE(term.waitForText("Carga horiz./piso (t) = "));
  term.send("\x03");
  expectExit(term, kStatusBreak);
  EXPECT_EQ(term.rowTrimmed(16), "Carga horiz./piso (t) =");
  EXPECT_EQ(datos(), testing::exampleFileLines(25));  // up to the last line of DEFINICION DE BARRAS
}

TEST_F(EndToEnd, EditingKeysChangeTheAnswers) {
  PtyTerminal term(25, 80);
  start(term);
  const std::vector<Answer> answers = editedExampleAnswers();
  answer(term, answers);
  expectExit(term, kStatusFinished);
  EXPECT_EQ(term.rowTrimmed(1), exampleScreenRow(1));
  EXPECT_EQ(term.rowTrimmed(2), exampleScreenRow(2));
  EXPECT_EQ(term.rowTrimmed(3), exampleScreenRow(3));
  EXPECT_EQ(term.rowTrimmed(5), exampleScreenRow(5));
  EXPECT_EQ(datos(), testing::kExampleFile);
}

// A frame of one node: just enough answers to reach the end.
std::vector<Answer> oneNodeAnswers(const std::string& titleKeys) {
  return {{"Título general = ", titleKeys},
          {"Núm. pisos = ", "0\r"},
          {"Núm. vanos = ", "0\r"},
          {"Núm. hipót = ", "1\r"},
          {"Mód. Elast = ", "1\r"},
          {"Carga horiz./piso (t) = ", "\r"},
          {"Carga unif. en vigas (t/m) = ", "\r"}};
}

TEST_F(EndToEnd, TitleWithACommaAndInQuotes) {
  struct Case {
    std::string keys, title;
  } cases[] = {
      {"abc, def\r", "abc"},
      {"\"abc, def\"\r", "abc, def"},
      {"  \"Pórtico\r", "Pórtico"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    PtyTerminal term(25, 80);
    start(term);
    answer(term, oneNodeAnswers(c.keys));
    expectExit(term, kStatusFinished);
    const std::string file = datos();
    // The title line in code page 437 ("ó" is 0xA2).
    std::string expected;
    for (std::size_t i = 0; i < c.title.size(); ++i) {
      if (c.title.compare(i, 2, "ó") == 0) {
        expected += '\xA2';
        ++i;
      } else {
        expected += c.title[i];
      }
    }
    EXPECT_EQ(file.substr(0, file.find("\r\n")), expected);
    EXPECT_EQ(file.substr(file.size() - 16), "FIN DE FICHERO\r\n");
  }
}

// Runs the program with its standard input, output and error as pipes.
PipedRun runPiped(const std::string& dir, const std::string& answers,
                  const PipedOptions& options = {}) {
  return testing::runPiped({PORTICO_BINARY}, dir, answers, options);
}

TEST_F(EndToEnd, PipedAnswersAndTranscript) {
  const PipedRun run = runPiped(dir_, exampleAnswerLines());
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), kStatusFinished);
  EXPECT_EQ(run.transcript, exampleTranscript());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(datos(), testing::kExampleFile);
}

TEST_F(EndToEnd, PipedAnswersThatRunOutEndTheRunAsTheBreakKey) {
  const PipedRun run = runPiped(dir_, "PORTICO DE PRUEBA\r\n2\r\n3\r\n1\r\n2100000\r\n3\r\n0\r\n");
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), kStatusBreak);
  EXPECT_EQ(run.transcript.find("Error"), std::string::npos);
  EXPECT_NE(run.transcript.find("Luces de vanos (m)\nl( 1) = "), std::string::npos);
  EXPECT_EQ(datos(), "");
}

// Every answer typed in one write before the program has started: the tty is
// still in its cooked mode, so it turns each Enter into a line feed, and the
// keys wait there until the program reads them in raw mode.
TEST_F(EndToEnd, AnswersTypedAheadBeforeTheStart) {
  PtyTerminal term(25, 80);
  const termios before = term.slaveTermios();
  ASSERT_NE(before.c_iflag & ICRNL, 0u);
  term.send(exampleAnswerLines("\r"));
  start(term);
  expectExit(term, kStatusFinished);
  expectWorkedExample(term, datos());
  EXPECT_TRUE(test::sameTermios(term.slaveTermios(), before));
}

// A tty found without ICRNL keeps the CR of a line typed as CR LF as a byte of
// the line: there CR LF is one Enter, typed ahead in cooked mode and later in
// raw mode alike.
TEST_F(EndToEnd, CrLfIsOneEnterWhereTheTtyAsFoundMakesOneLineOfIt) {
  PtyTerminal term(25, 80);
  termios found = term.slaveTermios();
  found.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
  term.setSlaveTermios(found);
  const auto& answers = testing::kExampleAnswers;
  std::string ahead;
  for (std::size_t i = 0; i < 5; ++i) ahead += answers[i].answer + "\r\n";
  term.send(ahead);
  start(term);
  ASSERT_TRUE(term.waitForText("h( 1) = "));
  std::string later;
  for (std::size_t i = 5; i < answers.size(); ++i) later += answers[i].answer + "\r\n";
  term.send(later);
  expectExit(term, kStatusFinished);
  expectWorkedExample(term, datos());
  EXPECT_TRUE(test::sameTermios(term.slaveTermios(), found));
}

// Keys that come in one read keep their meaning: an Esc right before a digit is
// Esc, a line feed is Enter, CR LF from a terminal in its usual mode is two
// Enters (the second one answers the next question with 0).
TEST_F(EndToEnd, KeysInOneWriteKeepTheirMeaning) {
  PtyTerminal term(25, 80);
  start(term);
  std::vector<Answer> answers = exampleAnswers();
  answers[3].keys = "9\x1b" "1\r";  // Esc erases the 9: one load case, not 9
  answers[1].keys = "2\n";
  answers[5].keys = "3\r\n";        // h( 1) = 3 and h( 2) = (empty), which is 0
  answers.erase(answers.begin() + 6);
  answer(term, answers);
  expectExit(term, kStatusFinished);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(term.rowTrimmed(row), row == 9 ? "h( 2) =" : exampleScreenRow(row)) << row;
  }
  EXPECT_EQ(datos(), testing::kExampleFile);
}

// Glyphs of the code page at control positions, pasted as UTF-8 into the title,
// are each a "?", stored and shown, never a byte 0 in DATOS; none acts as
// Enter, Backspace, Esc, a line feed or the bell.
constexpr std::string_view kPastedGlyphs =
    "A\xe2\x99\xaa\xe2\x97\x98\xe2\x86\x90\xe2\x97\x99\xe2\x80\xa2"
    "B";  // A ♪ ◘ ← ◙ • B
const std::string kGlyphTitle = "A?????B";

TEST_F(EndToEnd, PastedGlyphsAreNoEditingKeysOnTheTerminal) {
  PtyTerminal term(25, 80);
  start(term);
  answer(term, oneNodeAnswers(std::string(kPastedGlyphs) + "\r"));
  expectExit(term, kStatusFinished);
  EXPECT_EQ(term.rowTrimmed(1), utf8("T\xA1tulo general = A?????B"));
  EXPECT_EQ(term.rowTrimmed(2), utf8("N\xA3m. pisos = 0"));
  EXPECT_EQ(term.bellCount(), 0);
  const std::string file = datos();
  EXPECT_EQ(file.substr(0, file.find("\r\n")), kGlyphTitle);
}

TEST_F(EndToEnd, PastedGlyphsAreNoEditingKeysFromAPipe) {
  const PipedRun run =
      runPiped(dir_, std::string(kPastedGlyphs) + "\n0\n0\n1\n1\n\n\n");
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), kStatusFinished);
  EXPECT_EQ(run.transcript.substr(0, run.transcript.find('\n')), utf8("T\xA1tulo general = A?????B"));
  const std::string file = datos();
  EXPECT_EQ(file.substr(0, file.find("\r\n")), kGlyphTitle);
  EXPECT_EQ(file.substr(file.size() - 16), "FIN DE FICHERO\r\n");
}

// Characters that the code page lacks, typed or piped into the title: DATOS and
// the screen hold the same nearest character, and DATOS holds no byte 0.
struct NearestTitle {
  const char* typed;    // UTF-8
  std::string stored;   // code page 437
};
const NearestTitle kNearestTitles[] = {
    {"\xc3\x81RBOL \xc3\x8d \xc3\x93 \xc3\x9a", "ARBOL I O U"},  // ÁRBOL Í Ó Ú
    {"\xc3\x91" "and\xc3\xba 5\xe2\x82\xac", "\xA5" "and\xA3 5?"},   // Ñandú 5€
    {"\xc5\x81\xc3\xb3" "d\xc5\xba \xc5\x92", "L\xA2" "dz ?"},      // Łódź Œ
    {"\xc3\x89T\xc3\x89 \xe4\xb8\xad\xf0\x9f\x98\x80", "\x90T\x90 ??"},  // ÉTÉ 中😀
};

void expectNearestTitle(const std::string& file, const NearestTitle& c) {
  EXPECT_EQ(file.substr(0, file.find("\r\n")), c.stored);
  EXPECT_EQ(file.find('\0'), std::string::npos);
  EXPECT_EQ(file.substr(file.size() - 16), "FIN DE FICHERO\r\n");
}

TEST_F(EndToEnd, CharactersTheCodePageLacksAreStoredAndShownAsTheNearest) {
  for (const NearestTitle& c : kNearestTitles) {
    SCOPED_TRACE(c.typed);
    fs::remove(datosPath());
    PtyTerminal term(25, 80);
    start(term);
    answer(term, oneNodeAnswers(std::string(c.typed) + "\r"));
    expectExit(term, kStatusFinished);
    EXPECT_EQ(term.rowTrimmed(1), utf8("T\xA1tulo general = " + c.stored));
    expectNearestTitle(datos(), c);
  }
}

TEST_F(EndToEnd, PipedCharactersTheCodePageLacksAreStoredAndShownAsTheNearest) {
  for (const NearestTitle& c : kNearestTitles) {
    SCOPED_TRACE(c.typed);
    fs::remove(datosPath());
    const PipedRun run = runPiped(dir_, std::string(c.typed) + "\n0\n0\n1\n1\n\n\n");
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), kStatusFinished);
    EXPECT_EQ(run.transcript.substr(0, run.transcript.find('\n')),
              utf8("T\xA1tulo general = " + c.stored));
    expectNearestTitle(datos(), c);
  }
}

// ---- The command line: answered without touching DATOS or the terminal.

const std::string kUsageLine = "usage: portico [-h | --help | -V | --version]\n";
const std::string kHintLine = "Try 'portico --help' for more information.\n";

TEST_F(EndToEnd, ArgumentsAreAnsweredAndDatosIsNeverOpened) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out;  // the beginning of standard output ("" for none at all)
    std::string err;
  } cases[] = {
      {{"--help"}, kStatusFinished, kUsageLine + "\nportico asks", ""},
      {{"-h"}, kStatusFinished, kUsageLine + "\nportico asks", ""},
      {{"--version"}, kStatusFinished, std::string("portico ") + PORTICO_VERSION + "\n", ""},
      {{"-V"}, kStatusFinished, std::string("portico ") + PORTICO_VERSION + "\n", ""},
      {{"--bogus"}, kStatusUsage, "", "portico: unrecognised option '--bogus'\n" + kHintLine},
      {{"DATOS"}, kStatusUsage, "", "portico: unexpected argument 'DATOS'\n" + kHintLine},
      {{"--help", "--version"}, kStatusUsage, "",
       "portico: unexpected argument '--version'\n" + kHintLine},
  };
  const std::string old = "OLD DATOS\r\nFIN DE FICHERO\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    for (const bool existing : {true, false}) {
      if (existing) {
        std::ofstream(datosPath(), std::ios::binary) << old;
      } else {
        fs::remove(datosPath());
      }
      // Answers are there to be read, but none is.
      const PipedRun run = runPiped(dir_, exampleAnswerLines(), {.arguments = c.arguments});
      ASSERT_TRUE(WIFEXITED(run.status));
      EXPECT_EQ(WEXITSTATUS(run.status), c.status);
      EXPECT_EQ(run.transcript.substr(0, c.out.size()), c.out);
      if (c.out.empty()) {
        EXPECT_EQ(run.transcript, "");
      }
      if (c.out.size() > kUsageLine.size()) {
        EXPECT_NE(run.transcript.find("man portico"), std::string::npos);
      }
      EXPECT_EQ(run.err, c.err);
      EXPECT_EQ(datosExists(), existing);
      if (existing) {
        EXPECT_EQ(datos(), old);
      }
    }
  }
  // A text that cannot be written is no success.
  const PipedRun full = runPiped(dir_, "", {.arguments = {"--help"}, .output = "/dev/full"});
  ASSERT_TRUE(WIFEXITED(full.status));
  EXPECT_EQ(WEXITSTATUS(full.status), kStatusError);
  EXPECT_FALSE(datosExists());
}

TEST_F(EndToEnd, HelpOnATerminalLeavesTheScreenAndTheTerminalAlone) {
  std::ofstream(datosPath(), std::ios::binary) << "OLD";
  for (const char* argument : {"--help", "--nonsense"}) {
    SCOPED_TRACE(argument);
    PtyTerminal term(25, 80);
    term.feedScreen("$ portico\r\n");
    const termios before = term.slaveTermios();
    term.start({PORTICO_BINARY, argument}, dir_);
    const bool help = argument == std::string("--help");
    expectExit(term, help ? kStatusFinished : kStatusUsage);
    // Not cleared, no cursor position asked, nothing hidden: only the text.
    EXPECT_EQ(term.rowTrimmed(1), "$ portico");
    EXPECT_EQ(term.output().find('\x1b'), std::string::npos);
    EXPECT_TRUE(term.cursorVisible());
    EXPECT_TRUE(test::sameTermios(before, term.slaveTermios()));
    if (help) {
      EXPECT_EQ(term.rowTrimmed(2), "usage: portico [-h | --help | -V | --version]");
      EXPECT_TRUE(term.screenContains("man portico"));
    } else {
      EXPECT_EQ(term.rowTrimmed(2), "portico: unrecognised option '--nonsense'");
      EXPECT_EQ(term.rowTrimmed(3), "Try 'portico --help' for more information.");
      EXPECT_EQ(term.rowTrimmed(4), "");
      EXPECT_EQ(term.cursor().row, 4);
      EXPECT_EQ(term.cursor().column, 1);
    }
    EXPECT_EQ(datos(), "OLD");
  }
}

// ---- Piped answers: the end of the input ends a last answer.

TEST_F(EndToEnd, LastPipedAnswerWithoutALineEndIsStillAnAnswer) {
  const auto& answers = testing::kExampleAnswers;
  std::string elevenAnswers;
  for (std::size_t i = 0; i < 11; ++i) elevenAnswers += answers[i].answer + "\n";
  elevenAnswers.pop_back();
  struct Case {
    const char* name;
    std::string input;
    int status;
    std::string datos;
  } cases[] = {
      {"lf between the answers", exampleAnswerLines().substr(0, exampleAnswerLines().size() - 1),
       kStatusFinished, testing::kExampleFile},
      {"cr lf between the answers",
       exampleAnswerLines("\r\n").substr(0, exampleAnswerLines("\r\n").size() - 2), kStatusFinished,
       testing::kExampleFile},
      // The horizontal load, unended, is used; the next question finds the input used up.
      {"one answer short", elevenAnswers, kStatusBreak, testing::exampleFileLines(30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PipedRun run = runPiped(dir_, c.input);
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), c.status);
    if (c.status == kStatusFinished) {
      EXPECT_EQ(run.transcript, exampleTranscript());
    } else {
      const std::string transcript = exampleTranscript();
      const std::string lastPrompt = utf8(answers[11].prompt);
      EXPECT_EQ(run.transcript,
                transcript.substr(0, transcript.rfind(lastPrompt) + lastPrompt.size()));
    }
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(datos(), c.datos);
  }
}

// A last answer that ends in the lead byte of a UTF-8 sequence, which no
// continuation byte follows: that byte is the code page 437 character it is,
// and the answer is still an answer, ended by the input's end or by its line end.
TEST_F(EndToEnd, LastPipedAnswerEndingInALoneUtf8LeadByteIsStillAnAnswer) {
  std::string elevenAnswers;
  for (std::size_t i = 0; i < 11; ++i) elevenAnswers += testing::kExampleAnswers[i].answer + "\n";
  const struct Case {
    const char* name;
    std::string last;   // the last answer as piped
    std::string shown;  // its echo, code page 437
  } cases[] = {
      {"a two-byte lead at the end of the input", "1.5\xc3", "1.5\xc3"},
      {"a three-byte lead and one continuation at the end", "1.5\xe2\x96", "1.5\xe2\x96"},
      {"a four-byte lead at the end", "1.5\xf0", "1.5\xf0"},
      {"a lead byte before the line end", "1.5\xc3\n", "1.5\xc3"},
      {"a lead byte before CR LF", "1.5\xc3\r\n", "1.5\xc3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(datosPath());
    const PipedRun run = runPiped(dir_, elevenAnswers + c.last);
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), kStatusFinished);
    std::string expected = exampleTranscript();
    const std::string lastRow = exampleScreenRow(18);
    ASSERT_EQ(expected.rfind(lastRow + "\n"), expected.size() - lastRow.size() - 1);
    expected.replace(expected.size() - 4, 3, utf8(c.shown));  // "1.5" and what follows
    EXPECT_EQ(run.transcript, expected);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(datos(), testing::kExampleFile);
  }
}

// ---- Files that must not be harmed.

// An existing DATOS with one write bit, whichever, is replaced, its mode kept.
// Root may write any file, so there the program's own look at the write bits
// decides; another user is refused by the system where the owner's bit is off.
TEST_F(EndToEnd, DatosWithOnlyItsGroupOrOthersWriteBitIsReplacedWhereTheSystemAllows) {
  const bool root = ::geteuid() == 0;
  const struct Case {
    const char* name;
    fs::perms mode;
  } cases[] = {
      {"the group's write bit only", fs::perms(0020)},
      {"the group's, readable by all", fs::perms(0464)},
      {"the others' write bit only", fs::perms(0002)},
      {"the owner's write bit only", fs::perms(0200)},
  };
  const std::string old = "PORTICO ANTERIOR\r\nFIN DE FICHERO\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(datosPath());
    std::ofstream(datosPath(), std::ios::binary) << old;
    fs::permissions(datosPath(), c.mode);
    const bool writable = root || (c.mode & fs::perms::owner_write) != fs::perms::none;
    const PipedRun run = runPiped(dir_, exampleAnswerLines());
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(fs::status(datosPath()).permissions(), c.mode);
    fs::permissions(datosPath(), fs::perms(0644));
    if (writable) {
      EXPECT_EQ(WEXITSTATUS(run.status), kStatusFinished);
      EXPECT_EQ(run.transcript, exampleTranscript());
      EXPECT_EQ(datos(), testing::kExampleFile);
    } else {
      EXPECT_EQ(WEXITSTATUS(run.status), kStatusError);
      EXPECT_EQ(run.transcript, "\nError 75  at pgm-ctr: 300 ");
      EXPECT_EQ(datos(), old);
    }
  }
}

// DATOS a symbolic link that points nowhere: the file it names is created and
// written, the link stays; when the link's target cannot be made, the open
// is refused before anything is shown.
TEST_F(EndToEnd, DatosAsADanglingSymbolicLink) {
  const struct Case {
    const char* name;
    std::string target;
    bool written;
  } cases[] = {
      {"to a file that does not exist yet", "frame.dat", true},
      {"to a file in another directory", "sub/frame.dat", true},
      {"into a directory that does not exist", "missing/frame.dat", false},
  };
  fs::create_directory(dir_ + "/sub");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(datosPath());
    fs::create_symlink(c.target, datosPath());
    const PipedRun run = runPiped(dir_, exampleAnswerLines());
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(datosPath())));
    EXPECT_EQ(fs::read_symlink(datosPath()), c.target);
    if (c.written) {
      EXPECT_EQ(WEXITSTATUS(run.status), kStatusFinished);
      EXPECT_EQ(run.transcript, exampleTranscript());
      EXPECT_EQ(readWholeFile(dir_ + "/" + c.target), testing::kExampleFile);
    } else {
      EXPECT_EQ(WEXITSTATUS(run.status), kStatusError);
      EXPECT_EQ(run.transcript, "\nError 76  at pgm-ctr: 300 ");
      EXPECT_FALSE(fs::exists(dir_ + "/missing"));
    }
  }
}

TEST_F(EndToEnd, ReadOnlyDatosIsKeptAndReportedBeforeTheScreenIsCleared) {
  // The tests may run as root, for whom the system itself refuses nothing.
  const std::string old = "PORTICO ANTERIOR\r\nFIN DE FICHERO\r\n";
  std::ofstream(datosPath(), std::ios::binary) << old;
  fs::permissions(datosPath(), fs::perms(0444));

  expectOpenRefusedBeforeClearing(75);

  const PipedRun run = runPiped(dir_, exampleAnswerLines());
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), kStatusError);
  EXPECT_EQ(run.transcript, "\nError 75  at pgm-ctr: 300 ");

  EXPECT_EQ(fs::status(datosPath()).permissions(), fs::perms(0444));
  EXPECT_EQ(datos(), old);
}

TEST_F(EndToEnd, FifoWithoutAReaderFailsAtOnce) {
  ASSERT_EQ(mkfifo(datosPath().c_str(), 0644), 0);
  expectOpenRefusedBeforeClearing(57);
  EXPECT_TRUE(fs::is_fifo(datosPath()));
}

TEST_F(EndToEnd, FifoWithAReaderIsWrittenAsAFile) {
  ASSERT_EQ(mkfifo(datosPath().c_str(), 0644), 0);
  // The reader is there before the program opens the FIFO; the example's file
  // fits in the FIFO's buffer, so it is read after the run.
  const int reader = open(datosPath().c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const PipedRun run = runPiped(dir_, exampleAnswerLines());
  std::string received;
  char buffer[4096];
  for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;)
    received.append(buffer, static_cast<std::size_t>(n));
  close(reader);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), kStatusFinished);
  EXPECT_EQ(run.transcript, exampleTranscript());
  EXPECT_EQ(received, testing::kExampleFile);
  EXPECT_TRUE(fs::is_fifo(datosPath()));
}

TEST_F(EndToEnd, ClosedStandardDescriptorsNeverBecomeDatos) {
  const std::string firstPrompt = utf8(testing::kExampleAnswers[0].prompt);
  struct Case {
    std::vector<int> closed;
    int status;
    std::string transcript;
    std::string datos;
  } cases[] = {
      // No screen: the transcript goes nowhere, and none of it into DATOS.
      {{1}, kStatusFinished, "", testing::kExampleFile},
      {{2}, kStatusFinished, exampleTranscript(), testing::kExampleFile},
      {{1, 2}, kStatusFinished, "", testing::kExampleFile},
      // No input: the first question finds it used up.
      {{0}, kStatusBreak, firstPrompt, ""},
      {{0, 1, 2}, kStatusBreak, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.closed));
    fs::remove(datosPath());
    const PipedRun run = runPiped(dir_, exampleAnswerLines(), {.closed = c.closed});
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), c.status);
    EXPECT_EQ(run.transcript, c.transcript);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(datos(), c.datos);
  }
}

TEST_F(EndToEnd, FileSizeLimitBetweenTwoItemsIsErrorSixtyOne) {
  // The limit falls at the end of the tenth line, inside ABSCISAS, which is
  // written right after the last span.
  const std::string kept = testing::exampleFileLines(10);
  const auto limit = static_cast<rlim_t>(kept.size());
  const auto answers = exampleAnswers();

  PtyTerminal term(25, 80);
  const termios before = term.slaveTermios();
  const std::string dir = dir_;
  term.startFunction([dir, limit] {
    const rlimit fileSize{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0 || chdir(dir.c_str()) != 0) return 126;
    execl(PORTICO_BINARY, PORTICO_BINARY, static_cast<char*>(nullptr));
    return 127;
  });
  answer(term, {answers.begin(), answers.begin() + 10});
  expectExit(term, kStatusError);
  EXPECT_EQ(term.rowTrimmed(14), "l( 3) = 0");
  EXPECT_EQ(term.rowTrimmed(15), "");
  EXPECT_EQ(term.rowTrimmed(16).substr(0, 22), "Error 61  at pgm-ctr: ");
  EXPECT_FALSE(term.screenContains("Carga"));
  EXPECT_TRUE(term.cursorVisible());
  EXPECT_TRUE(test::sameTermios(before, term.slaveTermios()));
  EXPECT_EQ(datos(), kept);

  fs::remove(datosPath());
  const PipedRun run = runPiped(dir_, exampleAnswerLines(), {.fileSizeLimit = limit});
  ASSERT_TRUE(WIFEXITED(run.status)) << "status " << run.status;
  EXPECT_EQ(WEXITSTATUS(run.status), kStatusError);
  const std::string transcript = exampleTranscript();
  const std::string lastSpan = "l( 3) = 0\n";
  EXPECT_EQ(run.transcript.substr(0, run.transcript.find("Error")),
            transcript.substr(0, transcript.find(lastSpan) + lastSpan.size()) + "\n");
  EXPECT_EQ(run.transcript.substr(run.transcript.find("Error"), 22), "Error 61  at pgm-ctr: ");
  EXPECT_EQ(datos(), kept);
}


// ---- The terminal on every way out, signals, tones and where the program starts

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

bool inRawMode(const PtyTerminal& t) {
  return (t.slaveTermios().c_lflag & ICANON) == 0;
}

// Raw mode with the tty's suspend key off: the program awaits keys and reads
// Ctrl+Z itself. A prompt is on the screen a moment before that (and while the
// program is busy the key is the tty's).
bool awaitingKeys(const PtyTerminal& t) {
  const termios modes = t.slaveTermios();
  return (modes.c_lflag & ICANON) == 0 && modes.c_cc[VSUSP] == _POSIX_VDISABLE;
}

// What the child runs: setup(), then the program in dir.
std::function<int()> runProgramIn(const std::string& dir, const std::function<void()>& setup) {
  return [dir, setup] {
    if (::chdir(dir.c_str()) != 0) return 126;
    setup();
    ::execl(PORTICO_BINARY, PORTICO_BINARY, static_cast<char*>(nullptr));
    return 127;
  };
}

// Runs the program in dir as a child of the calling process, after setup() has
// run in that child, as a wrapper (a script) would; its exit status, or 100 +
// the signal that ended it.
int runProgramAsAChild(const std::string& dir, const std::function<void()>& setup) {
  const pid_t program = ::fork();
  if (program == 0) ::_exit(runProgramIn(dir, setup)());
  int status = 0;
  while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Starts the program on the terminal after setup() has run in the child.
void startProgram(PtyTerminal& term, const std::string& dir, const std::function<void()>& setup) {
  term.startFunction(runProgramIn(dir, setup));
}

// Starts the program as a shell starts a job (so that Ctrl+Z stops it).
void startJob(PtyTerminal& term, const std::string& dir, const std::function<void()>& setup) {
  term.startJob(runProgramIn(dir, setup));
}


bool promptAtCursor(const PtyTerminal& t, std::string_view prompt) {
  std::string wanted(prompt);
  while (!wanted.empty() && wanted.back() == ' ') wanted.pop_back();
  return t.rowTrimmed(t.cursor().row) == wanted;
}

// The worked example whose last answer rings the bell: the end then waits
// for the tones, with DATOS complete and the cursor hidden.
std::vector<Answer> exampleAnswersEndingInBells(int bells) {
  auto answers = exampleAnswers();
  answers.back().keys = "1.5" + std::string(static_cast<std::size_t>(bells), '\a') + "\r";
  return answers;
}

TEST_F(EndToEnd, CtrlBackslashIsTheControlCharacter28) {
  PtyTerminal term(25, 80);
  const termios before = term.slaveTermios();
  start(term);
  auto answers = exampleAnswers();
  answers[0].keys = "PORTICO\x1c" "DE PRUEBA\r";  // the cursor moves right over the blank
  answer(term, answers);
  expectExit(term, kStatusFinished);
  expectExampleScreen(term);
  std::string expected = testing::kExampleFile;
  expected[7] = '\x1c';
  EXPECT_EQ(datos(), expected);
  EXPECT_TRUE(test::sameTermios(term.slaveTermios(), before));
}

TEST_F(EndToEnd, NoKeyIsTakenAfterTheBreak) {
  // The key comes right behind the break, in the same write.
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE(run);
    PtyTerminal term(25, 80);
    start(term);
    const auto answers = exampleAnswers();
    answer(term, {answers.begin(), answers.begin() + 5});
    ASSERT_TRUE(term.waitFor([](const PtyTerminal& t) { return promptAtCursor(t, "h( 1) = "); }));
    term.send("\x03" "9\r");
    expectExit(term, kStatusBreak);
    EXPECT_EQ(term.rowTrimmed(8), "h( 1) =");
    EXPECT_EQ(term.rowTrimmed(9), "");
    EXPECT_EQ(datos(), "");
  }
}

struct EndingSignal {
  const char* name;
  int number;
};

void PrintTo(const EndingSignal& signal, std::ostream* out) {
  *out << "SIG" << signal.name;
}

std::vector<EndingSignal> endingSignals() {
  return {{"HUP", SIGHUP},       {"QUIT", SIGQUIT},     {"ILL", SIGILL},       {"TRAP", SIGTRAP},
          {"ABRT", SIGABRT},     {"BUS", SIGBUS},       {"FPE", SIGFPE},       {"USR1", SIGUSR1},
          {"SEGV", SIGSEGV},     {"USR2", SIGUSR2},     {"ALRM", SIGALRM},     {"TERM", SIGTERM},
          {"STKFLT", SIGSTKFLT}, {"XCPU", SIGXCPU},     {"VTALRM", SIGVTALRM}, {"PROF", SIGPROF},
          {"IO", SIGIO},         {"PWR", SIGPWR},       {"SYS", SIGSYS},       {"RTMIN", SIGRTMIN},
          {"RTMIN1", SIGRTMIN + 1}, {"RTMAX", SIGRTMAX}};
}

class EndToEndSignal : public EndToEnd, public ::testing::WithParamInterface<EndingSignal> {};

TEST_P(EndToEndSignal, GivesTheTerminalBackAndEndsByTheSameSignal) {
  const int signal = GetParam().number;
  PtyTerminal term(25, 80);
  const termios before = term.slaveTermios();
  startProgram(term, dir_, [] {
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
  });
  answer(term, exampleAnswersEndingInBells(12));
  ASSERT_TRUE(term.waitFor([&](const PtyTerminal& t) {
    return !t.cursorVisible() && datos() == testing::kExampleFile;
  }));
  ASSERT_FALSE(term.exited());
  EXPECT_TRUE(inRawMode(term));
  term.sendSignal(signal);
  const auto status = term.waitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*status)) << "status " << *status;
  EXPECT_EQ(WTERMSIG(*status), signal);
  expectExampleScreen(term);
  EXPECT_EQ(datos(), testing::kExampleFile);
  EXPECT_TRUE(test::sameTermios(term.slaveTermios(), before));
  EXPECT_TRUE(term.cursorVisible());
  EXPECT_EQ(term.cursor().row, 19);
  EXPECT_EQ(term.cursor().column, 1);
  EXPECT_TRUE(term.scrollsWholeScreen());
}

INSTANTIATE_TEST_SUITE_P(EverySignalThatEndsTheProcess, EndToEndSignal,
                         ::testing::ValuesIn(endingSignals()),
                         [](const ::testing::TestParamInfo<EndingSignal>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(EndToEnd, SignalsIgnoredByTheCallerStayIgnored) {
  struct Case {
    const char* name;
    int signal;
    std::string key;  // typed at the terminal; else the signal is sent
  };
  const Case cases[] = {
      {"SIGHUP", SIGHUP, ""},
      {"SIGTERM", SIGTERM, ""},
      {"SIGUSR1", SIGUSR1, ""},
      {"Ctrl+C", SIGINT, "\x03"},
      {"Ctrl+Z", SIGTSTP, "\x1a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(datosPath());
    PtyTerminal term(25, 80);
    const termios before = term.slaveTermios();
    const int signal = c.signal;
    startJob(term, dir_, [signal] { ::signal(signal, SIG_IGN); });
    const auto answers = exampleAnswers();
    answer(term, {answers.begin(), answers.begin() + 2});
    ASSERT_TRUE(term.waitFor([](const PtyTerminal& t) { return promptAtCursor(t, utf8("N\xA3m. vanos = ")); }));
    if (c.key.empty()) {
      const pid_t job = term.foregroundGroup();
      ASSERT_GT(job, 0);
      ::kill(-job, c.signal);
    } else {
      term.send(c.key);
    }
    term.pump(milliseconds(200));
    answer(term, {answers.begin() + 2, answers.end()});
    expectExampleCompleted(term, before);
  }
}

TEST_F(EndToEnd, SuspendedAndContinuedTheDialogueGoesOn) {
  PtyTerminal term(25, 80);
  const termios before = term.slaveTermios();
  startJob(term, dir_, [] {});
  const auto answers = exampleAnswers();
  answer(term, {answers.begin(), answers.begin() + 5});
  ASSERT_TRUE(term.waitFor([](const PtyTerminal& t) { return promptAtCursor(t, "h( 1) = "); }));
  const pid_t job = term.foregroundGroup();
  term.send("\x1a");
  ASSERT_TRUE(term.waitFor([&](const PtyTerminal& t) {
    return test::sameTermios(t.slaveTermios(), before) && t.cursorVisible();
  }));
  EXPECT_TRUE(term.scrollsWholeScreen());
  term.feedScreen("\x1b[2J");  // the shell's output while stopped
  ASSERT_TRUE(term.waitFor([&](const PtyTerminal&) { return test::processStopped(job); }));
  ASSERT_EQ(::kill(-job, SIGCONT), 0);
  ASSERT_TRUE(term.waitFor(inRawMode));
  answer(term, {answers.begin() + 5, answers.end()});
  expectExampleCompleted(term, before);
}

// Starts the program as the $1 of a shell script in dir.
void startUnderAShellScript(PtyTerminal& term, const std::string& script, const std::string& dir) {
  term.start({"/bin/sh", "-c", script, "sh", PORTICO_BINARY}, dir);
}

// Types Ctrl+Z at the first height's prompt, once the program awaits keys
// there; false when it never does.
bool suspendAtTheFirstHeight(PtyTerminal& term) {
  if (!term.waitFor([](const PtyTerminal& t) { return promptAtCursor(t, "h( 1) = "); })) return false;
  if (!term.waitFor(awaitingKeys)) return false;
  term.send("\x1a");
  return true;
}

// A shell with job control runs the program inside a wrapper shell of the same
// job, as a script would. The moment the job stops, the shell reads the
// terminal's modes (stty -a), puts the job in the background (bg), reads them
// again, and brings the job back (fg). Each stop is to find the terminal as it
// was before the program started; in the background the program leaves it so.

TEST_F(EndToEnd, CtrlZGivesTheTerminalBackBeforeAnythingOfTheJobStopsAndBgLeavesItCooked) {
  constexpr int kStops = 5;
  const std::string script =
      "set -m\n"
      "stty -a > before\n"
      "sh -c '\"$0\"; echo $? > status' \"$1\"\n"
      "n=0\n"
      "while [ ! -e status ] && [ $n -lt " + std::to_string(kStops) + " ]; do\n"
      "  n=$((n+1))\n"
      "  stty -a > stopped$n\n"
      "  bg > /dev/null\n"
      "  sleep 0.3\n"
      "  stty -a > background$n.part && mv background$n.part background$n\n"
      "  fg > /dev/null\n"
      "done\n"
      "wait\n";
  PtyTerminal term(25, 80);
  const auto answers = exampleAnswers();
  startUnderAShellScript(term, script, dir_);
  answer(term, {answers.begin(), answers.begin() + 5});
  for (int stop = 1; stop <= kStops; ++stop) {
    SCOPED_TRACE(stop);
    ASSERT_TRUE(suspendAtTheFirstHeight(term));
    const std::string background = dir_ + "/background" + std::to_string(stop);
    ASSERT_TRUE(term.waitFor([&](const PtyTerminal&) { return fs::exists(background); }))
        << "the shell did not see the job stop";
    const std::string before = readWholeFile(dir_ + "/before");
    ASSERT_NE(before.find("icanon"), std::string::npos) << before;
    EXPECT_EQ(readWholeFile(dir_ + "/stopped" + std::to_string(stop)), before);
    EXPECT_EQ(readWholeFile(background), before);
    // Back in the foreground: raw mode and the screen as it was.
    ASSERT_TRUE(term.waitFor(inRawMode));
    ASSERT_TRUE(term.waitFor([](const PtyTerminal& t) { return promptAtCursor(t, "h( 1) = "); }));
    EXPECT_EQ(term.rowTrimmed(1), exampleScreenRow(1));
  }
  answer(term, {answers.begin() + 5, answers.end()});
  expectExit(term, 0);
  EXPECT_EQ(readWholeFile(dir_ + "/status"), "0\n");
  EXPECT_EQ(datos(), testing::kExampleFile);
}

// Continued in the background (bg), the job finds the terminal the shell's:
// it writes nothing to it, neither the screen drawn anew nor raw mode's
// sequences, and leaves its modes alone until it is brought back (fg); then
// the screen comes back. The wrapper ignores SIGTTOU, as some do: the tty
// then stops neither a write nor a change of its modes from the background,
// so that only the program itself holds them back.
TEST_F(EndToEnd, ContinuedInTheBackgroundTheJobWritesNothingToTheTerminal) {
  const std::string script =
      "set -m\n"
      "stty -a > before\n"
      "sh -c 'trap \"\" TTOU; \"$0\"; echo $? > status' \"$1\"\n"
      "touch stopped\n"
      "bg > /dev/null\n"
      "sleep 0.5\n"
      "stty -a > background\n"
      "while [ ! -e go ]; do sleep 0.05; done\n"
      "fg > /dev/null\n"
      "wait\n";
  PtyTerminal term(25, 80);
  const auto answers = exampleAnswers();
  startUnderAShellScript(term, script, dir_);
  answer(term, {answers.begin(), answers.begin() + 5});
  ASSERT_TRUE(suspendAtTheFirstHeight(term));
  ASSERT_TRUE(term.waitFor([&](const PtyTerminal&) { return fs::exists(dir_ + "/stopped"); }))
      << "the shell did not see the job stop";
  term.pump(milliseconds(200));  // what came before the stop, and the shell's own lines
  const std::size_t stopped = term.output().size();
  ASSERT_TRUE(term.waitFor([&](const PtyTerminal&) { return fs::exists(dir_ + "/background"); }));
  term.pump(milliseconds(300));
  EXPECT_EQ(term.output().substr(stopped), "") << "written by the job in the background";
  EXPECT_EQ(readWholeFile(dir_ + "/background"), readWholeFile(dir_ + "/before"))
      << "the terminal's modes changed in the background";
  EXPECT_FALSE(fs::exists(dir_ + "/status")) << "the job ended in the background";
  writeWholeFile(dir_ + "/go", "");
  ASSERT_TRUE(term.waitFor(inRawMode));
  ASSERT_TRUE(term.waitFor([](const PtyTerminal& t) { return promptAtCursor(t, "h( 1) = "); }));
  EXPECT_EQ(term.rowTrimmed(1), exampleScreenRow(1));
  answer(term, {answers.begin() + 5, answers.end()});
  expectExit(term, 0);
  EXPECT_EQ(readWholeFile(dir_ + "/status"), "0\n");
  EXPECT_EQ(datos(), testing::kExampleFile);
}

// The job of a wrapper process (as a shell script that runs the program would
// be): watched without a pause from the moment Ctrl+Z is typed, the wrapper is
// never seen stopped while the terminal is still in raw mode. A tty's own
// SIGTSTP would stop the wrapper at once, before the program could give the
// terminal back.
TEST_F(EndToEnd, CtrlZStopsNothingOfTheJobWhileTheTerminalIsRaw) {
  PtyTerminal term(25, 80);
  const termios before = term.slaveTermios();
  const std::string dir = dir_;
  term.startJob([dir] { return runProgramAsAChild(dir, [] {}); });
  const auto answers = exampleAnswers();
  answer(term, {answers.begin(), answers.begin() + 5});
  for (int stop = 1; stop <= 5; ++stop) {
    SCOPED_TRACE(stop);
    ASSERT_TRUE(term.waitFor([](const PtyTerminal& t) { return promptAtCursor(t, "h( 1) = "); }));
    ASSERT_TRUE(term.waitFor(awaitingKeys));
    const pid_t wrapper = term.foregroundGroup();
    ASSERT_GT(wrapper, 0);
    term.send("\x1a");
    const auto deadline = Clock::now() + seconds(10);
    bool stopped = false;
    while (!stopped && Clock::now() < deadline) stopped = test::processStopped(wrapper);
    ASSERT_TRUE(stopped);
    const termios atTheStop = term.slaveTermios();
    EXPECT_TRUE(test::sameTermios(atTheStop, before)) << "the wrapper stopped on a raw terminal";
    ASSERT_EQ(::kill(-wrapper, SIGCONT), 0);
  }
  ASSERT_TRUE(term.waitFor(inRawMode));
  answer(term, {answers.begin() + 5, answers.end()});
  expectExampleCompleted(term, before);
}

// Ctrl+Z while the end waits for the last tones (DATOS complete, no key
// awaited) suspends the job as well, and the run ends normally once continued.
TEST_F(EndToEnd, CtrlZWhileTheLastTonesPlaySuspendsAndTheRunEndsNormally) {
  PtyTerminal term(25, 80);
  const termios before = term.slaveTermios();
  startJob(term, dir_, [] {});
  answer(term, exampleAnswersEndingInBells(12));
  ASSERT_TRUE(term.waitFor([&](const PtyTerminal& t) {
    return !t.cursorVisible() && datos() == testing::kExampleFile;
  }));
  const pid_t job = term.foregroundGroup();
  term.send("\x1a");
  ASSERT_TRUE(term.waitFor([&](const PtyTerminal&) { return test::processStopped(job); }));
  EXPECT_TRUE(test::sameTermios(term.slaveTermios(), before));
  EXPECT_FALSE(term.exited());
  ASSERT_EQ(::kill(-job, SIGCONT), 0);
  expectExampleCompleted(term, before);
}

// A break that comes once the last answer is in and DATOS is complete (while
// the last tones play, and on without a pause until the program has ended, its
// very last steps included) never makes the run a broken one: the status is 0.
TEST_F(EndToEnd, BreakAfterTheLastAnswerLeavesTheStatusZero) {
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE(run);
    fs::remove(datosPath());
    PtyTerminal term(25, 80);
    start(term);
    answer(term, exampleAnswersEndingInBells(4));
    ASSERT_TRUE(term.waitFor([&](const PtyTerminal& t) {
      return !t.cursorVisible() && datos() == testing::kExampleFile;
    }));
    const pid_t pid = term.childPid();
    // Signals are sent until the process is a zombie (not yet reaped, so that
    // its number cannot have been given to another process).
    std::atomic<bool> ended{false};
    std::thread breaks([&] {
      while (!ended) ::kill(pid, SIGINT);
    });
    const auto deadline = Clock::now() + seconds(10);
    while (Clock::now() < deadline) {
      const char state = test::processState(pid);
      if (state == 'Z' || state == 0) break;
      term.pump();
    }
    ended = true;
    breaks.join();
    const auto status = term.waitForExit();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), kStatusFinished);
    EXPECT_EQ(datos(), testing::kExampleFile);
  }
}

// The keyboard a terminal, the output redirected (portico > log, portico | tee
// log): the screen is drawn on the terminal as when nothing is redirected, and
// the output receives the plain transcript.
TEST_F(EndToEnd, OutputRedirectedTheScreenIsDrawnOnTheTerminalAndTheTranscriptWritten) {
  struct Case {
    const char* name;
    bool pipe;           // the output a pipe, else a file
    bool readOnlyInput;  // the terminal opened for reading only as the input
  };
  const Case cases[] = {
      {"portico > log", false, false},
      {"portico | tee log", true, false},
      {"portico < /dev/tty > log", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(datosPath());
    const std::string log = dir_ + "/log";
    int pipeFds[2] = {-1, -1};
    if (c.pipe) {
      ASSERT_EQ(::pipe(pipeFds), 0);
    }
    PtyTerminal term(25, 80);
    const termios before = term.slaveTermios();
    startProgram(term, dir_, [&c, &log, pipeFds] {
      const int out = c.pipe ? pipeFds[1] : ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
      if (c.pipe) ::close(pipeFds[0]);
      ::close(out);
      if (c.readOnlyInput) {
        const int in = ::open(::ttyname(0), O_RDONLY);
        ::dup2(in, 0);
        ::close(in);
      }
    });
    if (c.pipe) ::close(pipeFds[1]);
    answer(term, exampleAnswers());
    expectExampleCompleted(term, before);
    std::string transcript;
    if (c.pipe) {
      char buffer[4096];
      for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        transcript.append(buffer, static_cast<std::size_t>(n));
      }
      ::close(pipeFds[0]);
    } else {
      transcript = readWholeFile(log);
    }
    EXPECT_EQ(transcript, exampleTranscript());
  }
}

// The editing keys edit what the terminal shows while the output is redirected.
TEST_F(EndToEnd, OutputRedirectedTheEditingKeysEditTheScreen) {
  PtyTerminal term(25, 80);
  const std::string log = dir_ + "/log";
  startProgram(term, dir_, [&log] {
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::close(out);
  });
  answer(term, editedExampleAnswers());
  expectExit(term, kStatusFinished);
  for (int row = 1; row <= 5; ++row) EXPECT_EQ(term.rowTrimmed(row), exampleScreenRow(row)) << row;
  EXPECT_EQ(datos(), testing::kExampleFile);
  EXPECT_EQ(readWholeFile(log).substr(0, 5), "T\xc3\xadtu");
}

// Without a controlling terminal there is no screen to draw on: the output
// receives the transcript, the keys still come from the terminal of the input.
TEST_F(EndToEnd, OutputRedirectedWithoutAControllingTerminalOnlyTheTranscriptIsWritten) {
  PtyTerminal term(25, 80);
  const termios before = term.slaveTermios();
  const std::string dir = dir_;
  term.startFunction([dir] {
    return runProgramAsAChild(dir, [dir] {
      ::setsid();  // a session of its own, without a controlling terminal
      const int out = ::open((dir + "/log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
      ::close(out);
    });
  });
  // No prompt is drawn: the answers are typed once the input is in raw mode.
  ASSERT_TRUE(term.waitFor(inRawMode));
  term.send(exampleAnswerLines("\r"));
  expectExit(term, kStatusFinished);
  EXPECT_FALSE(term.screenContains("T\xc3\xadtulo"));
  EXPECT_EQ(readWholeFile(dir_ + "/log"), exampleTranscript());
  EXPECT_EQ(datos(), testing::kExampleFile);
  EXPECT_TRUE(test::sameTermios(term.slaveTermios(), before));
}

TEST_F(EndToEnd, TallTerminalWithTheShellAtTheBottomShowsTheSessionOnItsTopRows) {
  PtyTerminal term(40, 80);
  const termios before = term.slaveTermios();
  std::string shell;
  for (int i = 1; i <= 39; ++i) shell += "line " + std::to_string(i) + "\r\n";
  term.feedScreen(shell);
  start(term);
  answer(term, exampleAnswers());
  ASSERT_TRUE(term.waitForExit().has_value());
  for (int row = 26; row <= 40; ++row) EXPECT_EQ(term.rowTrimmed(row), "") << row;
  EXPECT_EQ(term.cursor().row, 19);
  expectExampleCompleted(term, before);
}

TEST_F(EndToEnd, TonesAreBoundedSoTheEndDoesNotLinger) {
  PtyTerminal term(25, 80);
  start(term);
  auto answers = exampleAnswers();
  std::string bellsErased;
  for (int i = 0; i < 2000; ++i) bellsErased += "\a\x7f";  // 4 KB of BEL and Backspace
  answers[0].keys = bellsErased + "PORTICO DE PRUEBA\r";
  const auto started = Clock::now();
  answer(term, answers);
  ASSERT_TRUE(term.waitForExit(seconds(30)).has_value());
  const auto took = Clock::now() - started;
  expectExit(term, kStatusFinished);
  // One tone sounding and 32 waiting, each a quarter of a second long; a few
  // more find room when the burst takes longer than a tone to read.
  EXPECT_GE(term.bellCount(), 33);
  EXPECT_LE(term.bellCount(), 40);
  EXPECT_GE(took, milliseconds(7500));
  EXPECT_LT(took, seconds(15));
  // Each erase after a bell took the cursor back over the prompt.
  EXPECT_EQ(term.rowTrimmed(1), "PORTICO DE PRUEBA");
  for (int row = 2; row <= 25; ++row) EXPECT_EQ(term.rowTrimmed(row), exampleScreenRow(row)) << row;
  EXPECT_EQ(datos(), testing::kExampleFile);
}

TEST_F(EndToEnd, BreakKeyEndsTheWaitForTones) {
  PtyTerminal term(25, 80);
  start(term);
  answer(term, exampleAnswersEndingInBells(100));
  ASSERT_TRUE(term.waitFor([&](const PtyTerminal& t) {
    return !t.cursorVisible() && datos() == testing::kExampleFile;
  }));
  ASSERT_FALSE(term.exited());
  const auto pressed = Clock::now();
  term.send("\x03");
  ASSERT_TRUE(term.waitForExit().has_value());
  EXPECT_LT(Clock::now() - pressed, milliseconds(1000));
  // After the last answer the break changes nothing but the wait.
  expectExit(term, kStatusFinished);
  EXPECT_LT(term.bellCount(), 33);
  expectExampleScreen(term);
  EXPECT_EQ(datos(), testing::kExampleFile);
  EXPECT_TRUE(term.cursorVisible());
}

TEST_F(EndToEnd, ErrorBeforeTheClearComesBelowTheShellsCursorOnAnyTerminal) {
  struct Case {
    const char* name;
    int rows;
    int shellLines;  // the last is "$ portico"; the cursor stands on the line below
    bool pipedInput;
  };
  const Case cases[] = {
      {"tall, cursor high", 40, 31, false},   {"tall, cursor at the bottom", 40, 39, false},
      {"short, cursor high", 10, 4, false},   {"short, cursor at the bottom", 10, 9, false},
      {"piped answers", 25, 4, true},         {"piped answers, tall", 40, 39, true},
  };
  ASSERT_EQ(mkdir(datosPath().c_str(), 0755), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyTerminal term(c.rows, 80);
    const termios before = term.slaveTermios();
    std::string shell;
    for (int i = 1; i < c.shellLines; ++i) shell += "line " + std::to_string(i) + "\r\n";
    term.feedScreen(shell + "$ portico\r\n");
    const int cursorRow = c.shellLines + 1;
    const bool piped = c.pipedInput;
    startProgram(term, dir_, [piped] {
      int fds[2];
      if (piped && ::pipe(fds) == 0) {
        ::close(fds[1]);
        ::dup2(fds[0], 0);
      }
    });
    expectExit(term, kStatusError);
    // A new line from the cursor's line, then the report: the terminal
    // scrolls when that is below its last row.
    const int scrolled = std::max(0, cursorRow + 1 - c.rows);
    const int reportRow = cursorRow + 1 - scrolled;
    EXPECT_EQ(term.rowTrimmed(1), "line " + std::to_string(1 + scrolled));
    EXPECT_EQ(term.rowTrimmed(c.shellLines - scrolled), "$ portico");
    EXPECT_EQ(term.rowTrimmed(reportRow - 1), "");
    EXPECT_EQ(term.rowTrimmed(reportRow), "Error 75  at pgm-ctr: 300");
    EXPECT_FALSE(term.screenContains("Título"));
    EXPECT_TRUE(term.cursorVisible());
    EXPECT_EQ(term.cursor().row, reportRow);
    EXPECT_EQ(term.cursor().column, 27);
    EXPECT_TRUE(test::sameTermios(term.slaveTermios(), before));
    EXPECT_TRUE(term.scrollsWholeScreen());
  }
}

}  // namespace
}  // namespace portico
