#include "runframe/command_line.hpp"

namespace portico {

// The page passes no arguments; were there any, they would follow the POSIX
// conventions.
CommandLineConventions hostCommandLineConventions() {
  return CommandLineConventions{};
}

}  // namespace portico
