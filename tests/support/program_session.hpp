#pragma once
// Running the built program for real: the prompts and keys of a session typed
// on the pty harness, and a run with its answers and its screen piped.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

inline std::string exampleScreenRow(int row) {
  const auto index = static_cast<std::size_t>(row - 1);
  return index < kExampleScreen.size() ? utf8(kExampleScreen[index]) : "";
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

// Runs argv (argv[0] searched in PATH) in dir with standard input and output
// as pipes and no controlling terminal.
struct PipedRun {
  std::string transcript;
  int status = -1;
};

inline PipedRun runPiped(const std::vector<std::string>& argv, const std::string& dir,
                         const std::string& answers) {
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
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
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

}  // namespace portico::testing
