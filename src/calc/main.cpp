/*
 * Passes the arguments after the program's name and the standard streams to runCalcCommand, whose
 * result becomes the exit status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "calc/calc_command.hpp"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return portico::calc::runCalcCommand(args, std::cin, std::cout, std::cerr);
}
