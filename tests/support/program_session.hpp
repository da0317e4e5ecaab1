#pragma once
// Running the built program for real: the prompts and keys of a session typed
// on the pty harness, and a run with its answers and its screen piped.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/pty_terminal.hpp"
#include "support/worked_example.hpp"
#include "textio/cp437.hpp"

namespace portico::testing {

// Code page 437 text as the terminal shows it.
inline std::string utf8(std::string_view cp437) {
  std::string out;
  appendCp437AsUtf8(out, cp437);
  return out;
}

inline std::string trimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A prompt as the screen shows it, and the keys that answer it. A key typed
// after a pause stands after kPause: an Esc is told from the start of an escape
// sequence only by the time that passes before the next byte.
inline constexpr std::string_view kPause = "<pause>";

struct Answer {
  std::string prompt;
  std::string keys;
};

// The answers of the worked example, typed with Enter.
inline std::vector<Answer> exampleAnswers() {
  std::vector<Answer> answers;
  for (const auto& a : kExampleAnswers) answers.push_back({utf8(a.prompt), a.answer + "\r"});
  return answers;
}

// The same answers typed with the editing keys as a terminal sends them:
// Backspace (DEL), Esc (erases the whole answer), Left and Ctrl+H (erase as
// Backspace does). They give the same screen rows 1 to 5 and the same DATOS.
inline std::vector<Answer> editedExampleAnswers() {
  std::vector<Answer> answers = exampleAnswers();
  answers[0].keys = "PORTICX\x7fO DE PRUEBA\r";
  answers[1].keys = "77\x1b<pause>2\r";
  answers[2].keys = "4\x1b[D3\r";
  answers[4].keys =
      "99\x08\x08"
      "2100000\r";
  return answers;
}

inline std::string exampleScreenRow(int row) {
  const auto index = static_cast<std::size_t>(row - 1);
  return index < kExampleScreen.size() ? utf8(kExampleScreen[index]) : "";
}

// A test with a new directory of its own for the program to run in, removed
// at the end, and the DATOS that the program writes there.
class ProgramDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/portico-run-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::permissions(datosPath(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
  }

  std::string datosPath() const { return dir_ + "/DATOS"; }
  // Whether DATOS exists at all (a link that leads nowhere as well).
  bool datosExists() const {
    return std::filesystem::exists(std::filesystem::symlink_status(datosPath()));
  }
  // The bytes of DATOS; empty when it is no file.
  std::string datos() const {
    if (!std::filesystem::is_regular_file(datosPath())) return "";
    std::ifstream in(datosPath(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::string dir_;
};

// The screens that sessions leave, the same for every build of the program.
//
// The worked example: nothing after the last answer, the cursor at the start
// of the next line.
inline void expectExampleScreen(const test::PtyTerminal& term) {
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(term.rowTrimmed(row), exampleScreenRow(row)) << row;
  EXPECT_EQ(term.cursor().row, 19);
  EXPECT_EQ(term.cursor().column, 1);
}

// A count too large for 16 bits: the answer line, an empty line and the
// report, with no line end after it (the cursor stays after its last blank).
inline std::vector<Answer> countTooLargeAnswers() {
  return {{"Título general = ", "X\r"}, {"Núm. pisos = ", "32768\r"}};
}
inline void expectErrorSixScreen(const test::PtyTerminal& term) {
  EXPECT_EQ(term.rowTrimmed(2), "Núm. pisos = 32768");
  EXPECT_EQ(term.rowTrimmed(3), "");
  EXPECT_EQ(term.row(4).substr(0, 26), "Error 6  at pgm-ctr: 110  ");
  EXPECT_EQ(term.cursor().row, 4);
  EXPECT_EQ(term.cursor().column, 26);
}

// A break while the first height is asked: the prompt stays, no message,
// nothing below it.
inline void expectBreakAtFirstHeightScreen(const test::PtyTerminal& term) {
  EXPECT_EQ(term.rowTrimmed(7), "Alturas de pisos (m)");
  EXPECT_EQ(term.rowTrimmed(8), "h( 1) =");
  for (int row = 9; row <= 25; ++row) EXPECT_EQ(term.rowTrimmed(row), "") << row;
  EXPECT_EQ(term.cursor().row, 8);
  EXPECT_EQ(term.cursor().column, 9);
}

// Waits for each prompt at the cursor's row and types its answer; false (with
// the prompt in missing) when a prompt did not come. Keys go one write at a
// time when oneByOne is set, as typed.
inline bool answerPrompts(test::PtyTerminal& term, const std::vector<Answer>& answers,
                          std::string* missing = nullptr, bool oneByOne = false,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto type = [&](std::string_view keys) {
    if (!oneByOne) {
      term.send(keys);
      return;
    }
    for (char c : keys) {
      term.send(std::string_view(&c, 1));
      term.pump();
    }
  };
  for (const auto& a : answers) {
    const bool shown = term.waitFor(
        [&](const test::PtyTerminal& t) {
          return t.rowTrimmed(t.cursor().row) == trimRight(a.prompt);
        },
        timeout);
    if (!shown) {
      if (missing != nullptr) *missing = a.prompt;
      return false;
    }
    std::string_view keys = a.keys;
    for (std::size_t at; (at = keys.find(kPause)) != std::string_view::npos;) {
      type(keys.substr(0, at));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      term.pump();
      keys.remove_prefix(at + kPause.size());
    }
    type(keys);
  }
  return true;
}

// The transcript of the worked example's screen.
inline std::string exampleTranscript() {
  std::string expected;
  for (const auto& line : kExampleScreen) expected += utf8(line) + "\n";
  return expected;
}

// The answers of the worked example, each followed by lineEnd.
inline std::string exampleAnswerLines(std::string_view lineEnd = "\n") {
  std::string answers;
  for (const auto& a : kExampleAnswers) answers += a.answer + std::string(lineEnd);
  return answers;
}

// Runs program (its first word searched in PATH when it has no slash) in dir
// with standard input, output and error as pipes and no controlling terminal,
// the answers written to its input at once.
struct PipedRun {
  std::string transcript;  // standard output
  std::string err;         // standard error
  int status = -1;
};

struct PipedOptions {
  std::vector<std::string> arguments{};
  std::vector<int> closed{};  // standard descriptors closed before the program starts
  std::string output{};       // a file for standard output instead of a pipe
  rlim_t fileSizeLimit = 0;   // RLIMIT_FSIZE in bytes, when not 0
  // A run that has not ended by then is killed, with everything it started,
  // so that a program that hangs fails its test (killed by SIGKILL) and is
  // not left behind.
  std::chrono::seconds limit{90};
};

inline PipedRun runPiped(const std::vector<std::string>& program, const std::string& dir,
                         const std::string& answers, const PipedOptions& options = {}) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
  std::vector<char*> argv;
  for (const std::string& a : program) argv.push_back(const_cast<char*>(a.c_str()));
  for (const std::string& a : options.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    if (options.output.empty()) {
      dup2(out[1], 1);
    } else {
      const int file = open(options.output.c_str(), O_WRONLY);
      if (file < 0) _exit(125);
      dup2(file, 1);
      close(file);
    }
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    for (int fd : options.closed) close(fd);
    setsid();  // no controlling terminal: nothing but the pipes
    if (options.fileSizeLimit != 0) {
      const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(124);
    }
    if (chdir(dir.c_str()) != 0) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);
  (void)!write(in[1], answers.data(), answers.size());
  close(in[1]);
  PipedRun run;
  pollfd fds[] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[] = {&run.transcript, &run.err};
  const auto deadline = std::chrono::steady_clock::now() + options.limit;
  for (int open = 2; open > 0;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      ::kill(-pid, SIGKILL);  // the program leads a session of its own
      ::kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, static_cast<int>(left)) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  waitpid(pid, &run.status, 0);
  return run;
}

}  // namespace portico::testing
