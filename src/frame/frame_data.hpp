#pragma once
// The frame record: everything the engineer enters about the frame, and the
// counts derived from it. Counts are 16-bit two's-complement values whose sums
// and products keep the low 16 bits; lengths and loads are binary32 reals.

#include <cstdint>
#include <string>
#include <vector>

namespace portico {

struct FrameData {
  std::string titulo;  // code page 437 bytes, 0 to 255 of them
  std::int16_t numPisos = 0;
  std::int16_t numVanos = 0;
  std::int16_t numHipotesis = 0;
  float modElast = 0.0f;
  std::int16_t nudosPorPiso = 0;
  std::int16_t numNudos = 0;
  std::int16_t numBarras = 0;
  std::vector<float> alturas;  // indices 0 to numPisos; element 0 is zero
  std::vector<float> luces;    // indices 0 to numVanos; element 0 is zero
  float cargaHorizPiso = 0.0f;
  float cargaUnifVigas = 0.0f;
};

// 16-bit two's-complement arithmetic: the low 16 bits of the exact result.
constexpr std::int16_t add16(std::int32_t a, std::int32_t b) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(a + b)));
}
constexpr std::int16_t mul16(std::int32_t a, std::int32_t b) {
  // The exact product of two 16-bit values fits in 32 bits; the cast keeps its low 16 bits.
  return static_cast<std::int16_t>(
      static_cast<std::uint16_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b)));
}

// nudosPorPiso, numNudos and numBarras from numPisos and numVanos.
void computeCounts(FrameData& frame);

// alturas with indices 0 to numPisos, then luces with indices 0 to numVanos, all
// zero. An array of more than 65535 bytes, or one that memory cannot hold, raises 7.
void createArrays(FrameData& frame);

}  // namespace portico
