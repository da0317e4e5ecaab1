// The run, the error exit and the end sequence: the same on every host.

#include "runframe/program.hpp"

#include "frame/data_entry.hpp"
#include "textio/console.hpp"
#include "textio/line_input.hpp"
#include "textio/number_text.hpp"
#include "textio/numeric_template.hpp"
#include "textio/output_file.hpp"

namespace portico {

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
