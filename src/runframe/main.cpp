/*
 * Settles the standard descriptors, then the arguments, and starts the dialogue only without any.
 */
#include "runframe/command_line.hpp"
#include "runframe/posix_descriptors.hpp"
#include "runframe/program.hpp"

int main(int argc, char** argv) {
  portico::openNullOnClosedStandardDescriptors();
  if (const auto status = portico::answerArguments(argc, argv)) return *status;
  return portico::startUp();
}
