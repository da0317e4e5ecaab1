#pragma once
// The command line of portico-calc: reads a DATOS file, analyses its frame and
// writes the results.
//
//   portico-calc [FILE] [-o OUT] [--json]
//
// FILE is DATOS in the current directory by default, "-" for standard input.
// The report (or with --json the JSON) goes to standard output unless -o names
// a file ("-" is standard output too); OUT is never the input, and replaces an
// existing file only once written whole. Exit status: 0 done, 1 when the input
// is no DATOS, its structure cannot be solved or a file cannot be read or
// written (one line on err), 2 for a wrong command line (one usage line on
// err); --help and --version exit with 0.

#include <iosfwd>
#include <string>
#include <vector>

namespace portico::calc {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

int runCalcCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                   std::ostream& err);

}  // namespace portico::calc
