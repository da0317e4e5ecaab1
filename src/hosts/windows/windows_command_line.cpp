#include "runframe/command_line.hpp"

namespace portico {

// A Windows program also answers "/?" with its help.
CommandLineConventions hostCommandLineConventions() {
  return CommandLineConventions{.slashQuestionMarkIsHelp = true};
}

}  // namespace portico
