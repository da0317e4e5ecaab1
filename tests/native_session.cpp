// The native program on a terminal emulator (the tests' pty harness), for the
// browser tests, which compare the page's screen and DATOS with these:
//
//   portico_native_session PROGRAM DIRECTORY STEP...
//
// PROGRAM runs in DIRECTORY (where it writes DATOS) on a terminal of 25 rows
// of 80 columns. Each STEP is one of
//   ?TEXT   wait until the screen shows TEXT (UTF-8)
//   !BYTES  send BYTES as the terminal sends typed keys, in one write
// After the last step the program is waited for. Printed: "status N" (the exit
// status, or 128 + the signal that ended it), then the 25 rows of the screen
// in UTF-8 without trailing blanks, one a line. Exit status 0, or 1 with a
// message on standard error when a step or the program timed out.

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/pty_terminal.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: portico_native_session PROGRAM DIRECTORY STEP...\n");
    return 2;
  }
  portico::test::PtyTerminal terminal(25, 80);
  // The program's path as given, from here: it starts in DIRECTORY.
  terminal.start({std::filesystem::absolute(argv[1]).string()}, argv[2]);
  for (int i = 3; i < argc; ++i) {
    const std::string step = argv[i];
    if (step.starts_with("?")) {
      if (!terminal.waitForText(step.substr(1))) {
        std::fprintf(stderr, "portico_native_session: the screen never showed \"%s\"\n",
                     step.c_str() + 1);
        return 1;
      }
    } else if (step.starts_with("!")) {
      terminal.send(step.substr(1));
      terminal.pump();
    } else {
      std::fprintf(stderr, "portico_native_session: not a step: \"%s\"\n", step.c_str());
      return 2;
    }
  }
  const auto status = terminal.waitForExit(std::chrono::seconds(20));
  if (!status) {
    std::fprintf(stderr, "portico_native_session: the program did not end\n");
    return 1;
  }
  terminal.pump();
  const int code = WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
  std::printf("status %d\n", code);
  for (int row = 1; row <= terminal.rows(); ++row) {
    std::printf("%s\n", terminal.rowTrimmed(row).c_str());
  }
  return 0;
}
