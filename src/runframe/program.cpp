// The start-up, the run, the error exit and the end sequence: the same on every
// host.

#include "runframe/program.hpp"

#include "frame/data_entry.hpp"
#include "textio/console.hpp"
#include "textio/file_services.hpp"
#include "textio/host_terminal.hpp"
#include "textio/line_input.hpp"
#include "textio/number_text.hpp"
#include "textio/numeric_template.hpp"
#include "textio/output_file.hpp"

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
  // The file services come first and go last: what they change in the
  // process's handling of faults (the file-size signal, the error mode) is then
  // given back after the host has given back its own.
  const auto os = hostFileServices();
  const auto host = takeOverHost();  // standard input and output
  const int status = runFrame(*host, *host, *os);
  host->restore();  // the terminal or console and the signal handling given back
  if (status != kExitBreak) host->holdWindowAtEnd();
  return status;
}

int runFrame(ScreenHost& screen, KeyboardHost& keyboard, FileServices& os) {
  Console console(screen, keyboard);
  OutputFile files(os);
  NumericTemplate numeric;
  LineInput input(console, keyboard);
  RunServices run{files, numeric, console, input};
  int status = kExitError;
  try {
    runProgram(run);
  } catch (const RunTimeError& error) {
    reportError(console, error);
    status = kExitError;
  } catch (const EndRequest& end) {
    // The normal end and the break: no report.
    status = end.reason == EndReason::Finished ? kExitFinished : kExitBreak;
  }
  endSequence(console, files);
  return status;
}

void reportError(Console& console, const RunTimeError& error) {
  console.newLine();
  console.writeText("Error");
  console.writeText(numberText(error.number));
  console.writeText(" at pgm-ctr:");
  console.writeText(numberText(error.location));
}

void endSequence(Console& console, OutputFile& files) {
  console.finishTones();
  files.closeAllFiles();
  console.restoreAtEnd();
}

}  // namespace portico
