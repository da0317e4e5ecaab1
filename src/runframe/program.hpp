#pragma once
// The program frame: start-up, the run, the error exit and the one end sequence.

#include "runframe/stop.hpp"

namespace portico {

class Console;
class OutputFile;
class FileServices;
class ScreenHost;
class KeyboardHost;

// The whole program on the host's terminal and file system: takes them over,
// runs, gives them back. Returns the exit status, which is 0 in every case.
int startUp();

// The run on the given host and file services, then the error exit or the end
// sequence. The host is taken over and given back by the caller. Returns 0.
int runFrame(ScreenHost& screen, KeyboardHost& keyboard, FileServices& os);

// The error report: a new line, then "Error", the number, " at pgm-ctr:" and
// the location, each number as free-format text; no line end after it.
void reportError(Console& console, const RunTimeError& error);

// Tones let finish, files closed, console restored.
void endSequence(Console& console, OutputFile& files);

}  // namespace portico
