/*
 * Hands the arguments, without the program's own name, and the standard streams to runSvgCommand.
 */
#include <iostream>
#include <string>
#include <vector>

#include "svg/svg_command.hpp"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return portico::svg::runSvgCommand(args, std::cin, std::cout, std::cerr);
}
