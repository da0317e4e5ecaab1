#pragma once
// The command line of portico-calc: reads a DATOS file, analyses its frame and
// writes the results.
//
//   portico-calc [FILE] [-o OUT] [--json] [--svg OUT.svg]
//
// The report (or with --json the JSON) is the result, and with --svg the
// diagrams of the analysis are a further one; FILE, OUT and the exit
// statuses as for every program that reads a DATOS (datos/datos_program.hpp):
// a structure that cannot be solved is one line on err and status 1.

#include <iosfwd>
#include <string>
#include <vector>

namespace portico::calc {

int runCalcCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                   std::ostream& err);

}  // namespace portico::calc
