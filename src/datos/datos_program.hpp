#pragma once
// What the programs that read one DATOS file and write their results share:
//
//   PROGRAM [FILE] [-o OUT] [their own options]
//
// FILE is DATOS in the current directory by default, "-" for standard input;
// the main result goes to standard output unless -o names a file ("-" is
// standard output too), and an option of the program's own that takes a value
// names a further output file. No output file is ever FILE itself (with FILE
// "-", the file that standard input reads), nor the file or the standard
// output of another output (a wrong command line); the files replace the
// existing ones only once all are written whole, and together.
// Exit status: 0 done, 1 when the input is no DATOS, its results cannot be
// made or a file cannot be read or written (one line on err), 2 for a wrong
// command line (what is wrong and a hint to --help, on err); --help and
// --version show their text and exit with 0. "/?" is the help on Windows too.

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "datos/datos_reader.hpp"

namespace portico::datos {

// A wrong command line exits with the command line's kExitUsage.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailure = 1;

struct ProgramDescription {
  std::string_view name;                   // "portico-svg"
  std::string_view help;                   // the text of --help
  std::string_view notOverInput;           // "the picture is not written over it"
  std::vector<std::string_view> flags;     // long options without a value: "--json"
  std::vector<std::string_view> outputs;   // long options that name a further output file: "--svg"
  // Long options that take a whole number within a range: "--modes N".
  struct NumberOption {
    std::string_view name;
    int least = 0, most = 0;
  };
  std::vector<NumberOption> numbers = {};
};

struct ProgramOptions {
  std::string input = "DATOS";
  std::string output = "-";
  bool help = false;
  bool version = false;
  std::vector<std::string> flags;  // those given, spelt as the program names them
  // The further outputs given: the option as the program names it, and its file.
  std::vector<std::pair<std::string, std::string>> outputs;

  // The numbers given: the option as the program names it, and its value.
  std::vector<std::pair<std::string, int>> numbers;

  bool has(std::string_view flag) const;
  // The number of an option, or 0 when it is not given.
  int numberOf(std::string_view option) const;
  // The file of a further output, or "" when it is not given.
  std::string outputOf(std::string_view option) const;
};

// One result, for standard output ("-") or a file.
struct ProgramOutput {
  std::string name;
  std::string bytes;
};

// What a program makes of the frame: its outputs, or why it cannot, in one
// line (without the program's name and the file's).
struct ProgramResults {
  std::vector<ProgramOutput> outputs;
  std::string failure;
  // Lines on what the results may lack, each shown on err before they are
  // written: "PROGRAM: FILE: aviso: <warning>".
  std::vector<std::string> warnings = {};
};

using ProgramWork = std::function<ProgramResults(const ProgramOptions&, const Datos&)>;

// Parses the command line, reads FILE, runs the work and writes its outputs
// (the reader's notes go to err before them, each on a line of its own; not
// when the work fails, whose one line says why). Returns the exit status.
int runDatosProgram(const ProgramDescription& program, const std::vector<std::string>& args, std::istream& in,
                    std::ostream& out, std::ostream& err, const ProgramWork& work);

}  // namespace portico::datos
