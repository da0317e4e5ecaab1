#pragma once
// The program frame: start-up, the run, the error exit and the one end sequence.

#include "runframe/stop.hpp"

namespace portico {

class Console;
class OutputFile;
class FileServices;
class ScreenHost;
class KeyboardHost;

// The exit status of a run. Only a run that wrote DATOS to its last line ends
// with 0, so that a script never goes on with a half-written file.
constexpr int kExitFinished = 0;  // the last step of the run was done
constexpr int kExitError = 1;     // a run-time error was reported
constexpr int kExitBreak = 130;   // broken off: the break key, or piped answers that ran out

// The whole program on the host's terminal and file system: takes them over,
// runs, gives them back. Returns the exit status of the run. The same on every
// host: the build picks the adapters (takeOverHost, hostFileServices).
int startUp();

// The run on the given host and file services, then the error exit or the end
// sequence. The host is taken over and given back by the caller. Returns the
// exit status: kExitFinished, kExitError or kExitBreak.
int runFrame(ScreenHost& screen, KeyboardHost& keyboard, FileServices& os);

// The error report: a new line, then "Error", the number, " at pgm-ctr:" and
// the location, each number as free-format text; no line end after it.
void reportError(Console& console, const RunTimeError& error);

// Tones let finish, files closed, console restored.
void endSequence(Console& console, OutputFile& files);

}  // namespace portico
