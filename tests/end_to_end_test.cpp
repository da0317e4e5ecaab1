// The built program, run for real: under a pseudo-terminal of 25 x 80 read back
// through a terminal emulator, and with its answers and its screen piped.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/pty_terminal.hpp"
#include "support/worked_example.hpp"
#include "textio/cp437.hpp"

namespace portico {
namespace {

using test::PtyTerminal;
namespace fs = std::filesystem;

// Code page 437 text as the terminal shows it.
std::string utf8(std::string_view cp437) {
  std::string out;
  appendCp437AsUtf8(out, cp437);
  return out;
}

// A prompt as the screen shows it, and the keys that answer it. A key typed
// after a pause stands after kPause: an Esc is told from the start of an escape
// sequence only by the time that passes before the next byte.
constexpr std::string_view kPause = "<pause>";

struct Answer {
  std::string prompt;
  std::string keys;
};

// The answers of the worked example, typed with Enter.
std::vector<Answer> exampleAnswers() {
  std::vector<Answer> answers;
  for (const auto& a : testing::kExampleAnswers)
    answers.push_back({utf8(a.prompt), a.answer + "\r"});
  return answers;
}

std::string exampleScreenRow(int row) {
  const auto index = static_cast<std::size_t>(row - 1);
  return index < testing::kExampleScreen.size() ? utf8(testing::kExampleScreen[index]) : "";
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/portico-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::string datosPath() const { return dir_ + "/DATOS"; }
  bool datosExists() const { return fs::exists(datosPath()); }
  std::string datos() const {
    std::ifstream in(datosPath(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  void start(PtyTerminal& term) { term.start({PORTICO_BINARY}, dir_); }

  // Waits for each prompt at the cursor's row and types its answer.
  static void answer(PtyTerminal& term, const std::vector<Answer>& answers) {
    for (const auto& a : answers) {
      ASSERT_TRUE(term.waitFor([&](const PtyTerminal& t) {
        return t.rowTrimmed(t.cursor().row) == trimRight(a.prompt);
      })) << "no prompt "
          << a.prompt;
      std::string_view keys = a.keys;
      for (std::size_t at; (at = keys.find(kPause)) != std::string_view::npos;) {
        term.send(keys.substr(0, at));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        term.pump();
        keys.remove_prefix(at + kPause.size());
      }
      term.send(keys);
    }
  }

  static std::string trimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  static void expectExitZero(PtyTerminal& term) {
    const auto status = term.waitForExit();
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(*status)) << "status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 0);
  }

  std::string dir_;
};

TEST_F(EndToEnd, SessionScreenAndDataFile) {
  PtyTerminal term(25, 80);
  start(term);
  answer(term, exampleAnswers());
  expectExitZero(term);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(term.rowTrimmed(row), exampleScreenRow(row)) << row;
  // Nothing after the last answer: the cursor stays at the start of the next line.
  EXPECT_EQ(term.cursor().row, 19);
  EXPECT_EQ(term.cursor().column, 1);
  EXPECT_TRUE(term.cursorVisible());
  EXPECT_EQ(datos(), testing::kExampleFile);
}

TEST_F(EndToEnd, CountTooLargeReportsErrorSixAndLeavesAnEmptyFile) {
  PtyTerminal term(25, 80);
  start(term);
  answer(term, {{"Título general = ", "X\r"}, {"Núm. pisos = ", "32768\r"}});
  expectExitZero(term);
  EXPECT_EQ(term.rowTrimmed(2), "Núm. pisos = 32768");
  EXPECT_EQ(term.rowTrimmed(3), "");
  EXPECT_EQ(term.row(4).substr(0, 26), "Error 6  at pgm-ctr: 110  ");
  // No line end after the report: the cursor stays after its last blank.
  EXPECT_EQ(term.cursor().row, 4);
  EXPECT_EQ(term.cursor().column, 26);
  EXPECT_TRUE(datosExists());
  EXPECT_EQ(datos(), "");
}

TEST_F(EndToEnd, DataFileThatCannotBeCreatedIsReportedBelowTheStartWithoutClearing) {
  ASSERT_EQ(mkdir(datosPath().c_str(), 0755), 0);
  PtyTerminal term(25, 80);
  term.feedScreen("$ earlier output\r\n$ portico\r\n");
  start(term);
  expectExitZero(term);
  EXPECT_EQ(term.rowTrimmed(1), "$ earlier output");
  EXPECT_EQ(term.rowTrimmed(2), "$ portico");
  EXPECT_EQ(term.rowTrimmed(3), "");  // the new line before the report
  EXPECT_EQ(term.row(4).substr(0, 27), "Error 75  at pgm-ctr: 300  ");
  EXPECT_FALSE(term.screenContains("Título"));
  EXPECT_TRUE(fs::is_directory(datosPath()));
}

TEST_F(EndToEnd, BreakWhileTheFirstHeightIsAsked) {
  PtyTerminal term(25, 80);
  start(term);
  const auto answers = exampleAnswers();
  answer(term, {answers.begin(), answers.begin() + 5});
  ASSERT_TRUE(term.waitForText("h( 1) = "));
  term.send("\x03");
  expectExitZero(term);
  EXPECT_EQ(term.rowTrimmed(7), "Alturas de pisos (m)");
  EXPECT_EQ(term.rowTrimmed(8), "h( 1) =");  // the prompt stays, no message
  for (int row = 9; row <= 25; ++row) EXPECT_EQ(term.rowTrimmed(row), "") << row;
  EXPECT_EQ(term.cursor().row, 8);
  EXPECT_EQ(term.cursor().column, 9);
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
  expectExitZero(term);
  EXPECT_EQ(term.rowTrimmed(16), "Carga horiz./piso (t) =");
  EXPECT_EQ(datos(), testing::exampleFileLines(25));  // up to the last line of DEFINICION DE BARRAS
}

TEST_F(EndToEnd, EditingKeysChangeTheAnswers) {
  PtyTerminal term(25, 80);
  start(term);
  std::vector<Answer> answers = exampleAnswers();
  answers[0].keys = "PORTICX\x7fO DE PRUEBA\r";  // Backspace as the terminal sends it
  answers[1].keys = "77\x1b<pause>2\r";          // Esc erases the whole answer
  answers[2].keys = "4\x1b[D3\r";                // Left erases as Backspace does
  answers[4].keys =
      "99\x08\x08"
      "2100000\r";  // Ctrl+H
  answer(term, answers);
  expectExitZero(term);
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
    expectExitZero(term);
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

// Runs the program with stdin and stdout as pipes.
struct PipedRun {
  std::string transcript;
  int status = -1;
};

PipedRun runPiped(const std::string& dir, const std::string& answers) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    setsid();  // no controlling terminal: nothing but the pipes
    if (chdir(dir.c_str()) != 0) _exit(126);
    execl(PORTICO_BINARY, PORTICO_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  signal(SIGPIPE, SIG_IGN);
  (void)!write(in[1], answers.data(), answers.size());
  close(in[1]);
  PipedRun run;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n > 0) {
      run.transcript.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(out[0]);
  waitpid(pid, &run.status, 0);
  return run;
}

TEST_F(EndToEnd, PipedAnswersAndTranscript) {
  std::string answers;
  for (const auto& a : testing::kExampleAnswers) answers += a.answer + "\n";
  const PipedRun run = runPiped(dir_, answers);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  std::string expected;
  for (const auto& line : testing::kExampleScreen) expected += utf8(line) + "\n";
  EXPECT_EQ(run.transcript, expected);
  EXPECT_EQ(datos(), testing::kExampleFile);
}

TEST_F(EndToEnd, PipedAnswersThatRunOutEndTheRunAsTheBreakKey) {
  const PipedRun run = runPiped(dir_, "PORTICO DE PRUEBA\r\n2\r\n3\r\n1\r\n2100000\r\n3\r\n0\r\n");
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(run.transcript.find("Error"), std::string::npos);
  EXPECT_NE(run.transcript.find("Luces de vanos (m)\nl( 1) = "), std::string::npos);
  EXPECT_EQ(datos(), "");
}

// The answers of the worked example as one string, each ended by lineEnd.
std::string exampleKeys(std::string_view lineEnd) {
  std::string keys;
  for (const auto& a : testing::kExampleAnswers) keys += a.answer + std::string(lineEnd);
  return keys;
}

// The screen, the cursor and the data file of a finished worked example.
void expectWorkedExample(const PtyTerminal& term, const std::string& file) {
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(term.rowTrimmed(row), exampleScreenRow(row)) << row;
  EXPECT_EQ(term.cursor().row, 19);
  EXPECT_EQ(term.cursor().column, 1);
  EXPECT_EQ(file, testing::kExampleFile);
}

// Every answer typed in one write before the program has started: the tty is
// still in its cooked mode, so it turns each Enter into a line feed, and the
// keys wait there until the program reads them in raw mode.
TEST_F(EndToEnd, AnswersTypedAheadBeforeTheStart) {
  PtyTerminal term(25, 80);
  const termios before = term.slaveTermios();
  ASSERT_NE(before.c_iflag & ICRNL, 0u);
  term.send(exampleKeys("\r"));
  start(term);
  expectExitZero(term);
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
  expectExitZero(term);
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
  expectExitZero(term);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(term.rowTrimmed(row), row == 9 ? "h( 2) =" : exampleScreenRow(row)) << row;
  }
  EXPECT_EQ(datos(), testing::kExampleFile);
}

// Glyphs of the code page at control positions, pasted as UTF-8 into the title,
// are keys without a character: each is a byte 0, shown as a blank; none acts
// as Enter, Backspace, Esc, a line feed or the bell.
constexpr std::string_view kPastedGlyphs =
    "A\xe2\x99\xaa\xe2\x97\x98\xe2\x86\x90\xe2\x97\x99\xe2\x80\xa2"
    "B";  // A ♪ ◘ ← ◙ • B
const std::string kGlyphTitle("A\0\0\0\0\0B", 7);

TEST_F(EndToEnd, PastedGlyphsAreNoEditingKeysOnTheTerminal) {
  PtyTerminal term(25, 80);
  start(term);
  answer(term, oneNodeAnswers(std::string(kPastedGlyphs) + "\r"));
  expectExitZero(term);
  EXPECT_EQ(term.rowTrimmed(1), utf8("T\xA1tulo general = A     B"));
  EXPECT_EQ(term.rowTrimmed(2), utf8("N\xA3m. pisos = 0"));
  EXPECT_EQ(term.bellCount(), 0);
  const std::string file = datos();
  EXPECT_EQ(file.substr(0, file.find("\r\n")), kGlyphTitle);
}

TEST_F(EndToEnd, PastedGlyphsAreNoEditingKeysFromAPipe) {
  const PipedRun run =
      runPiped(dir_, std::string(kPastedGlyphs) + "\n0\n0\n1\n1\n\n\n");
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(run.transcript.substr(0, run.transcript.find('\n')), utf8("T\xA1tulo general = A     B"));
  const std::string file = datos();
  EXPECT_EQ(file.substr(0, file.find("\r\n")), kGlyphTitle);
  EXPECT_EQ(file.substr(file.size() - 16), "FIN DE FICHERO\r\n");
}

}  // namespace
}  // namespace portico
