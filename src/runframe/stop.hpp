#pragma once
// The two ways in which any module stops the run: a numbered run-time error, or
// the request to end the program. Neither returns to its caller. Both unwind to
// the program frame (main), which reports the error and runs the end sequence;
// nothing in between catches them.

#include <cstdint>

#include "runframe/program_location.hpp"

namespace portico {

// A raised run-time error: its number (1 to 255) and where it was raised.
struct RunTimeError {
  std::int16_t number;
  std::int32_t location;
};

// Thrown by endProgram: the run's own work is over, the end sequence follows.
struct EndRequest {};

[[noreturn]] void raiseError(int number, Location where);
[[noreturn]] void endProgram();

}  // namespace portico
