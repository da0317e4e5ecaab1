#pragma once
// The command line. Without arguments the program runs its dialogue. With any
// argument it only answers that argument: it never opens, creates or truncates
// DATOS and never takes over the terminal.
//
//   --help, -h     the usage text on standard output, exit status 0
//   --version, -V  "portico " and the version, one line on standard output, 0
//   anything else  one usage line on standard error, exit status 2
//
// Plain standard C++ on purpose: every host's entry point answers its
// arguments through this module.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace portico {

constexpr int kExitUsage = 2;  // an argument that the program does not know

struct CommandLineAnswer {
  bool runDialogue = false;  // no arguments: the run takes place
  int status = 0;            // otherwise the exit status
  std::string out;           // for standard output
  std::string err;           // for standard error
};

// The answer to the arguments that follow the program's name.
CommandLineAnswer answerCommandLine(const std::vector<std::string_view>& arguments);

// Writes the answer's texts to the two streams. Returns the answer's status, or
// 1 when a text could not be written (a full disk, a closed pipe), so that a
// lost usage text is not reported as success.
int deliverAnswer(const CommandLineAnswer& answer, std::FILE* out, std::FILE* err);

// For main: nothing when the dialogue is to run, otherwise the exit status
// after the answer has been written to stdout and stderr.
std::optional<int> answerArguments(int argc, const char* const* argv);

}  // namespace portico
