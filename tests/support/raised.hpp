#pragma once
// The run-time error that a call raises, for tests of the operations that stop
// the run.

#include <functional>
#include <optional>

#include "runframe/stop.hpp"

namespace portico::testing {

// The error that the call raised, or nothing when it returned.
inline std::optional<RunTimeError> raised(const std::function<void()>& call) {
  try {
    call();
  } catch (const RunTimeError& error) {
    return error;
  }
  return std::nullopt;
}

}  // namespace portico::testing
