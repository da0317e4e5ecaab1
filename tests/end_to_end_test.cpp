// The built program, run for real: under a pseudo-terminal of 25 x 80 read back
// through a terminal emulator, and with its answers and its screen piped.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/pty_terminal.hpp"

namespace portico {
namespace {

using test::PtyTerminal;
namespace fs = std::filesystem;

// The data file of the session below, line by line.
const std::vector<std::string> kExampleLines = {
    "PORTICO DE PRUEBA",
    "",
    "DATOS GENERALES",
    "",
    "  12     14      4      1     2100000",
    "",
    "ABSCISAS",
    "",
    "   0.00   5.00   9.00  13.00   0.00   5.00   9.00  13.00   0.00   5.00",
    "   9.00  13.00",
    "",
    "ORDENADAS",
    "",
    "   0.00   0.00   0.00   0.00   3.00   3.00   3.00   3.00   6.00   6.00",
    "   6.00   6.00",
    "",
    "BARRAS TIPO",
    "",
    "2   .000675  .09    .001333  .10",
    "",
    "DEFINICION DE BARRAS",
    "",
    "             1   5 1             2   6 1             3   7 1   4   8 1",
    "   5   6 2   5   9 1   6   7 2   6  10 1   7   8 2   7  11 1   8  12 1",
    "   9  10 2            10  11 2            11  12 2                    ",
    "",
    "CARGAS EN NUDOS",
    "",
    " 2 ",
    "   5  2.00 0 0   9  2.00 0 0",
    "",
    "CARGAS EN BARRAS",
    "",
    " 6 ",
    "                        0                        0                        0  0",
    "  1 1.50 0 5.00 270 2   0  1 1.50 0 4.00 270 2   0  1 1.50 0 4.00 270 2   0  0",
    "  1 1.50 0 5.00 270 2      1 1.50 0 4.00 270 2      1 1.50 0 4.00 270 2       ",
    "",
    "DEFINICION APOYOS",
    "",
    " 4 ",
    "    1 0 0 0    2 0 0 0    3 0 0 0    4 0 0 0",
    "",
    "FIN DE DATOS",
    "",
    "FIN DE FICHERO",
};

// The first count lines of the example file, each with its CR LF.
std::string exampleFile(std::size_t count = kExampleLines.size()) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) bytes += kExampleLines[i] + "\r\n";
  return bytes;
}

// The screen of the session, row by row (UTF-8).
const std::vector<std::string> kExampleScreen = {
    "Título general = PORTICO DE PRUEBA",
    "Núm. pisos = 2",
    "Núm. vanos = 3",
    "Núm. hipót = 1",
    "Mód. Elast = 2100000",
    "",
    "Alturas de pisos (m)",
    "h( 1) = 3",
    "h( 2) = 0",
    "",
    "Luces de vanos (m)",
    "l( 1) = 5",
    "l( 2) = 4",
    "l( 3) = 0",
    "",
    "Carga horiz./piso (t) = 2",
    "",
    "Carga unif. en vigas (t/m) = 1.5",
};

// A prompt as the screen shows it, and the keys that answer it. A key typed
// after a pause stands after kPause: an Esc is told from the start of an escape
// sequence only by the time that passes before the next byte.
constexpr std::string_view kPause = "<pause>";

struct Answer {
  std::string prompt;
  std::string keys;
};

const std::vector<Answer> kExampleAnswers = {
    {"Título general = ", "PORTICO DE PRUEBA\r"},
    {"Núm. pisos = ", "2\r"},
    {"Núm. vanos = ", "3\r"},
    {"Núm. hipót = ", "1\r"},
    {"Mód. Elast = ", "2100000\r"},
    {"h( 1) = ", "3\r"},
    {"h( 2) = ", "0\r"},
    {"l( 1) = ", "5\r"},
    {"l( 2) = ", "4\r"},
    {"l( 3) = ", "0\r"},
    {"Carga horiz./piso (t) = ", "2\r"},
    {"Carga unif. en vigas (t/m) = ", "1.5\r"},
};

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
      })) << "no prompt " << a.prompt;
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
  answer(term, kExampleAnswers);
  expectExitZero(term);
  for (int row = 1; row <= 25; ++row) {
    const std::string expected =
        row <= static_cast<int>(kExampleScreen.size()) ? kExampleScreen[row - 1] : "";
    EXPECT_EQ(term.rowTrimmed(row), expected) << "row " << row;
  }
  // Nothing after the last answer: the cursor stays at the start of the next line.
  EXPECT_EQ(term.cursor().row, 19);
  EXPECT_EQ(term.cursor().column, 1);
  EXPECT_TRUE(term.cursorVisible());
  EXPECT_EQ(datos(), exampleFile());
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
  answer(term, {kExampleAnswers.begin(), kExampleAnswers.begin() + 5});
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
  answer(term, {kExampleAnswers.begin(), kExampleAnswers.begin() + 10});
  ASSERT_TRUE(term.waitForText("Carga horiz./piso (t) = "));
  term.send("\x03");
  expectExitZero(term);
  EXPECT_EQ(term.rowTrimmed(16), "Carga horiz./piso (t) =");
  EXPECT_EQ(datos(), exampleFile(25));  // up to the last line of DEFINICION DE BARRAS
}

TEST_F(EndToEnd, EditingKeysChangeTheAnswers) {
  PtyTerminal term(25, 80);
  start(term);
  std::vector<Answer> answers = kExampleAnswers;
  answers[0].keys = "PORTICX\x7fO DE PRUEBA\r";  // Backspace as the terminal sends it
  answers[1].keys = "77\x1b<pause>2\r";          // Esc erases the whole answer
  answers[2].keys = "4\x1b[D3\r";                // Left erases as Backspace does
  answers[4].keys = "99\x08\x08" "2100000\r";    // Ctrl+H
  answer(term, answers);
  expectExitZero(term);
  EXPECT_EQ(term.rowTrimmed(1), kExampleScreen[0]);
  EXPECT_EQ(term.rowTrimmed(2), kExampleScreen[1]);
  EXPECT_EQ(term.rowTrimmed(3), kExampleScreen[2]);
  EXPECT_EQ(term.rowTrimmed(5), kExampleScreen[4]);
  EXPECT_EQ(datos(), exampleFile());
}

// A frame of one node: just enough answers to reach the end.
std::vector<Answer> oneNodeAnswers(const std::string& titleKeys) {
  return {{"Título general = ", titleKeys}, {"Núm. pisos = ", "0\r"},
          {"Núm. vanos = ", "0\r"},         {"Núm. hipót = ", "1\r"},
          {"Mód. Elast = ", "1\r"},         {"Carga horiz./piso (t) = ", "\r"},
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
  for (const auto& a : kExampleAnswers) answers += a.keys.substr(0, a.keys.size() - 1) + "\n";
  const PipedRun run = runPiped(dir_, answers);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  std::string expected;
  for (const auto& line : kExampleScreen) expected += line + "\n";
  EXPECT_EQ(run.transcript, expected);
  EXPECT_EQ(datos(), exampleFile());
}

TEST_F(EndToEnd, PipedAnswersThatRunOutEndTheRunAsTheBreakKey) {
  const PipedRun run = runPiped(dir_, "PORTICO DE PRUEBA\r\n2\r\n3\r\n1\r\n2100000\r\n3\r\n0\r\n");
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(run.transcript.find("Error"), std::string::npos);
  EXPECT_NE(run.transcript.find("Luces de vanos (m)\nl( 1) = "), std::string::npos);
  EXPECT_EQ(datos(), "");
}

}  // namespace
}  // namespace portico
