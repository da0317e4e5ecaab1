#pragma once
// The bytes of the whole data file of a frame, and the largest frame that
// portico can describe.

#include <string>

#include "frame/data_file_writer.hpp"
#include "frame/frame_data.hpp"
#include "support/memory_data_file.hpp"

namespace portico::testing {

using portico::writeWholeFile;

// The bytes of the whole file of the frame.
inline std::string wholeFileOf(const FrameData& frame) {
  MemoryDataFile data;
  writeWholeFile(data.file, frame);
  return data.bytes();
}

// A frame of the given floors and bays, floors of 3 m, bays of 5 and 4.5 m by
// turns, a horizontal load of 2 t and a beam load of 1.5 t/m.
inline FrameData regularFrame(std::int16_t pisos, std::int16_t vanos) {
  FrameData frame;
  frame.titulo = "PORTICO DE PRUEBA";
  frame.numPisos = pisos;
  frame.numVanos = vanos;
  frame.numHipotesis = 1;
  frame.modElast = 2100000.0f;
  computeCounts(frame);
  createArrays(frame);
  for (std::size_t i = 1; i < frame.alturas.size(); ++i) frame.alturas[i] = 3.0f;
  for (std::size_t i = 1; i < frame.luces.size(); ++i) frame.luces[i] = i % 2 ? 5.0f : 4.5f;
  frame.cargaHorizPiso = 2.0f;
  frame.cargaUnifVigas = 1.5f;
  return frame;
}

// The largest frame: 216 floors of 150 bays, 32767 nodes.
inline FrameData largestFrame() { return regularFrame(216, 150); }

}  // namespace portico::testing
