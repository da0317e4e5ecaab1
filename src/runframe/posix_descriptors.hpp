#pragma once
// The process's standard descriptors on POSIX.

namespace portico {

// Opens the null device on each of descriptors 0, 1 and 2 that is closed, so
// that no file the program opens later can take the place of standard input,
// output or error (a DATOS that became descriptor 1 would receive the screen).
// Called first thing in main. A descriptor that cannot be filled stays closed.
void openNullOnClosedStandardDescriptors();

}  // namespace portico
