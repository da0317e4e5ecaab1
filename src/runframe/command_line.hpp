#pragma once
// The command line. Without arguments the program runs its dialogue. With any
// argument it only answers that argument: it never opens, creates or truncates
// DATOS and never takes over the terminal.
//
//   --help, -h     the usage text on standard output, exit status 0
//   --version, -V  "portico " and the version, one line on standard output, 0
//   anything else  two lines on standard error, exit status 2: what is wrong
//                  ("portico: unrecognised option '--bogus'", or "unexpected
//                  argument" for one that is no option, or one too many),
//                  then a hint to --help
//
// Plain standard C++ on purpose: every host's entry point answers its
// arguments through this module; what a host adds to the conventions comes
// from its adapter (hostCommandLineConventions).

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

// What the host's command line adds: on Windows "/?" asks for the help too.
struct CommandLineConventions {
  bool slashQuestionMarkIsHelp = false;
};

// The conventions of the host built for (each host's adapter gives its own).
CommandLineConventions hostCommandLineConventions();

// The answer to the arguments that follow the program's name.
CommandLineAnswer answerCommandLine(
    const std::vector<std::string_view>& arguments,
    const CommandLineConventions& conventions = hostCommandLineConventions());

// Writes the answer's texts to the two streams. Returns the answer's status, or
// 1 when a text could not be written (a full disk, a closed pipe), so that a
// lost usage text is not reported as success.
int deliverAnswer(const CommandLineAnswer& answer, std::FILE* out, std::FILE* err);

// For main: nothing when the dialogue is to run, otherwise the exit status
// after the answer has been written to stdout and stderr.
std::optional<int> answerArguments(int argc, const char* const* argv);

}  // namespace portico
