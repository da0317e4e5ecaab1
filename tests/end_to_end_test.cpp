// The built program, run for real: under a pseudo-terminal of 25 x 80 read back
// through a terminal emulator, and with its answers and its screen piped.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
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

  // The program ends by itself with this exit status.
  static void expectExit(PtyTerminal& term, int expected) {
    const auto status = term.waitForExit();
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(*status)) << "status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), expected);
  }

  static void expectExitZero(PtyTerminal& term) { expectExit(term, 0); }

  static void expectExampleScreen(const PtyTerminal& term) {
    for (int row = 1; row <= 25; ++row)
      EXPECT_EQ(term.rowTrimmed(row), exampleScreenRow(row)) << row;
  }

  // The worked example has run to its normal end: its screen, its data file,
  // the terminal's modes as before.
  void expectExampleCompleted(PtyTerminal& term, const termios& before) const {
    expectExit(term, 0);
    expectExampleScreen(term);
    EXPECT_EQ(datos(), testing::kExampleFile);
    EXPECT_TRUE(test::sameTermios(term.slaveTermios(), before));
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

// ---- The terminal on every way out, signals, tones and where the program starts

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

bool inRawMode(const PtyTerminal& t) {
  return (t.slaveTermios().c_lflag & ICANON) == 0;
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
  expectExit(term, 0);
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
    expectExit(term, 0);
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
  expectExit(term, 0);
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
  expectExit(term, 0);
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
    expectExit(term, 0);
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
