#pragma once
// Running a piece of a test in a process of its own, for what would change the
// test program itself: limits, the user, the working directory, signals.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "runframe/stop.hpp"

namespace portico::testing {

// Runs body in a forked child and returns its exit status: what body returned,
// the number of the run-time error it raised, 255 when it threw anything else
// (250 to 254 are left for a failure of the child's own set-up); -1 when the
// child could not be made or did not exit of itself.
inline int runInChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int status = 0;
    try {
      status = body();
    } catch (const RunTimeError& error) {
      status = error.number;
    } catch (...) {
      status = 255;
    }
    ::_exit(status);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace portico::testing
