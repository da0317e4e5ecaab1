#pragma once
// The command line of portico-svg: reads a DATOS file, writes its picture.
//
//   portico-svg [FILE] [-o OUT.svg]
//
// FILE is DATOS in the current directory by default, "-" for standard input;
// the picture goes to standard output unless -o names a file ("-" is standard
// output too). An OUT that is FILE, under any name, is refused; OUT is
// replaced only by the whole picture (replaceFile), so a bad DATOS or a
// failed write keeps what it held. Exit status: 0 done (the reader's notes,
// if any, on err), 1 when the input is no DATOS or a file cannot be read or
// written (one line on err), 2 for a wrong command line (a line that says
// what is wrong and a hint to --help) or an OUT that is FILE; --help and
// --version exit with 0 once shown.

#include <iosfwd>
#include <string>
#include <vector>

namespace portico::svg {

int runSvgCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                  std::ostream& err);

}  // namespace portico::svg
