/*
 * Appends each cell byte's glyph to the text output() exposes.
 */
#include "textio/transcript.hpp"

#include "textio/cp437.hpp"

namespace portico {

void Transcript::cellWritten(std::uint8_t byte) {
  out_ += cp437Glyph(byte);
}

}  // namespace portico
