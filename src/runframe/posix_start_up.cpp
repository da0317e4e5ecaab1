// The start-up on a POSIX host: its terminal and its file system.

#include <unistd.h>

#include "runframe/program.hpp"
#include "textio/host_terminal.hpp"
#include "textio/posix_file_services.hpp"

namespace portico {

int startUp() {
  // The two refusals of an old start-up ("Requires DOS #2.XX/3.XX" and "Program
  // too big to fit in memory") cannot happen here: every host this builds on is
  // newer than such a system, and memory is taken as it is needed, a shortage
  // where the arrays are made being error 7. Neither message is ever written.
  //
  // The numeric environment needs no setting up: every number is computed in
  // exact integer arithmetic or in binary32 and double, with the faults tested
  // at each store, whatever the floating-point unit is set to.
  //
  // The file services come first and go last: the signal dispositions they
  // change are then given back after the host has given back its own.
  PosixFileServices os;
  const auto host = takeOverHost(STDIN_FILENO, STDOUT_FILENO);
  const int status = runFrame(*host, *host, os);
  host->restore();  // mode, cursor, scroll region and signal handling given back
  return status;
}

}  // namespace portico
