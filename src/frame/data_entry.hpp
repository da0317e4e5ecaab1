#pragma once
// The run: the dialogue with the engineer and the writing of DATOS, as one
// straight sequence of steps with no way back.

#include <cstdint>
#include <string_view>
#include <vector>

#include "runframe/program_location.hpp"

namespace portico {

class OutputFile;
class NumericTemplate;
class Console;
class LineInput;

// The services the run works with; all are owned by the program frame.
struct RunServices {
  OutputFile& files;
  NumericTemplate& numeric;
  Console& console;
  LineInput& input;
};

// The whole run. It never returns: it ends with endProgram, or a run-time error
// stops it inside the step that meets it.
[[noreturn]] void runProgram(RunServices& run);

// Asks one length for each of the elements 1 to count of lengths, each after a
// label made with labelTemplate. An answer that is stored as zero takes the value
// of the element before it.
void askLengths(RunServices& run, std::string_view heading, std::string_view labelTemplate,
                std::int16_t count, std::vector<float>& lengths, Location store);

}  // namespace portico
