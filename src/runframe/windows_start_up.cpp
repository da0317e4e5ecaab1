// The start-up on Windows: its console and its file system.

#include "runframe/program.hpp"
#include "textio/host_terminal.hpp"
#include "textio/windows_file_services.hpp"

namespace portico {

int startUp() {
  // The two refusals of an old start-up cannot happen on any Windows this
  // builds for, and the numeric environment needs no setting up, as on POSIX
  // (posix_start_up.cpp).
  //
  // The file services come first and go last: the error mode they change is
  // then given back after the console.
  WindowsFileServices os;
  const auto host = takeOverHost(0, 1);  // the CRT's standard input and output
  const int status = runFrame(*host, *host, os);
  host->restore();  // modes, code pages and the control handler given back
  return status;
}

}  // namespace portico
