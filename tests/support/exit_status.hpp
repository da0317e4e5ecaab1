#pragma once
// The exit statuses that a script sees after a run, written out as numbers so
// that the tests hold the program to them.

namespace portico::testing {

constexpr int kStatusFinished = 0;  // DATOS written to its last line
constexpr int kStatusError = 1;     // a run-time error was reported
constexpr int kStatusBreak = 130;   // the break key, or piped answers that ran out
constexpr int kStatusUsage = 2;     // an argument that the program does not know

}  // namespace portico::testing
