/*
 * Derives the node and bar counts and sizes the length arrays, both from numPisos and numVanos,
 * which must be set first.
 */
#include "frame/frame_data.hpp"

#include <new>

#include "runframe/stop.hpp"

namespace portico {

void computeCounts(FrameData& frame) {
  // Computed first because both other counts use it: numPisos 3 and numVanos 2 give 3, then 12 and
  // 15.
  frame.nudosPorPiso = add16(1, frame.numVanos);
  frame.numNudos = mul16(frame.nudosPorPiso, add16(1, frame.numPisos));
  frame.numBarras = mul16(add16(frame.numVanos, frame.nudosPorPiso), frame.numPisos);
}

namespace {

// An array with indices 0 to upper has (upper + 1) mod 65536 elements of 4 bytes.
void createArray(std::vector<float>& array, std::int16_t upper, Location where) {
  constexpr std::uint32_t kMaxBytes = 65535;
  const std::uint32_t elements = static_cast<std::uint16_t>(upper + 1);
  // An upper of 16382 needs 65532 bytes and passes, 16383 needs 65536 and raises 7; -1 gives an
  // empty array.
  if (elements * sizeof(float) > kMaxBytes) raiseError(7, where);
  try {
    array.assign(elements, 0.0f);
  } catch (const std::bad_alloc&) {
    raiseError(7, where);
  }
}

}  // namespace

void createArrays(FrameData& frame) {
  createArray(frame.alturas, frame.numPisos, Location::CreateAlturas);
  createArray(frame.luces, frame.numVanos, Location::CreateLuces);
}

}  // namespace portico
