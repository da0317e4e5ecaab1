/*
 * Stops the run by throwing, so destructors run on the way to runFrame.
 */
#include "runframe/stop.hpp"

namespace portico {

void raiseError(int number, Location where) {
  throw RunTimeError{static_cast<std::int16_t>(number), locationNumber(where)};
}

void endProgram(EndReason reason) {
  throw EndRequest{reason};
}

}  // namespace portico
