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

// Why the run ends without an error: its last step was done, or the user broke
// it off (the break key, or piped answers that ran out).
enum class EndReason : std::uint8_t { Finished, Break };

// Thrown by endProgram: the run's own work is over, the end sequence follows.
struct EndRequest {
  EndReason reason;
};

[[noreturn]] void raiseError(int number, Location where);
[[noreturn]] void endProgram(EndReason reason);

}  // namespace portico
