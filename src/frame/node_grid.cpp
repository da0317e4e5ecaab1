// The node grid: node n at level j and position k is j * nudosPorPiso + k,
// levels from the ground up, positions from left to right. The coordinates are
// running sums of the spans (x, from 0 again on every level) and of the floor
// heights (y, on from level to level), each addition rounded to binary32.

#include <cmath>

#include "frame/data_file_texts.hpp"
#include "frame/data_file_writer.hpp"
#include "runframe/stop.hpp"
#include "textio/numeric_template.hpp"

namespace portico {

namespace {

// The binary32 sum of two binary32 values, rounded once to nearest even. The
// double sum of two binary32 values rounded to binary32 is that correctly rounded
// sum (53 >= 2 * 24 + 2). Sums from the overflow threshold on, which would round
// to an infinity, raise 6; the test comes before the narrowing, so no overflow
// is ever met by the hardware.
float addSingle(float a, float b, Location where) {
  // FLT_MAX plus half its last unit: the least magnitude that rounds to infinity.
  constexpr double kOverflowThreshold = 0x1.ffffffp+127;
  const double sum = static_cast<double>(a) + static_cast<double>(b);
  if (!(std::fabs(sum) < kOverflowThreshold)) raiseError(6, where);
  return static_cast<float>(sum);
}

void writeCoordinate(DataFile& file, float value) {
  file.numeric.setTemplate(datos::kCoordinateRecord);
  file.item(file.numeric.formatNext(value));
}

}  // namespace

void writeAbscisas(DataFile& file, const FrameData& frame) {
  writeHeading(file, datos::kAbscisas);
  float x = 0.0f;
  int k = 1;
  writeRecordList(file, frame.numNudos, datos::kCoordinatesPerLine, [&](int n) {
    writeCoordinate(file, x);
    if (n == frame.numNudos) return;  // no sum after the last node
    if (k == frame.nudosPorPiso) {
      x = 0.0f;
      k = 1;
    } else {
      x = addSingle(frame.luces.at(k), x, Location::SumAbscisa);
      ++k;
    }
  });
}

void writeOrdenadas(DataFile& file, const FrameData& frame) {
  writeHeading(file, datos::kOrdenadas);
  float y = 0.0f;
  int k = 1;
  int f = 1;
  writeRecordList(file, frame.numNudos, datos::kCoordinatesPerLine, [&](int n) {
    writeCoordinate(file, y);
    if (n == frame.numNudos) return;  // no sum after the last node
    if (k == frame.nudosPorPiso && f <= frame.numPisos) {
      y = addSingle(frame.alturas.at(f), y, Location::SumOrdenada);
      k = 1;
      ++f;
    } else {
      ++k;
    }
  });
}

}  // namespace portico
