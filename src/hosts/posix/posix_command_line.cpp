#include "runframe/command_line.hpp"

namespace portico {

// A POSIX command line has only the options the program names.
CommandLineConventions hostCommandLineConventions() {
  return CommandLineConventions{};
}

}  // namespace portico
