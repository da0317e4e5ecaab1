// Bars, loads and supports. A column joins node n to n + nudosPorPiso (bar type
// 1), a beam joins n to n + 1 (bar type 2); node numbers are 16-bit and wrap.

#include "frame/data_file_texts.hpp"
#include "frame/data_file_writer.hpp"
#include "textio/numeric_template.hpp"

namespace portico {

namespace {

// The walk over the nodes that writes one line for each level: at every node a
// beam slot (all but the last node of the level), then a column slot.
template <typename BeamSlot, typename ColumnSlot>
void walkLevels(DataFile& file, const FrameData& frame, BeamSlot beamSlot, ColumnSlot columnSlot) {
  int k = 1;
  int j = 0;
  for (int n = 1; n <= frame.numNudos; ++n) {
    if (k < frame.nudosPorPiso) beamSlot(n, k, j > 0);
    columnSlot(n, j < frame.numPisos);
    if (k == frame.nudosPorPiso) {
      k = 1;
      ++j;
      file.lineEnd();
    } else {
      ++k;
    }
  }
}

void writeNodePair(DataFile& file, std::string_view pattern, std::int16_t first,
                   std::int16_t second) {
  file.numeric.setTemplate(pattern);
  file.item(file.numeric.formatNext(first));
  file.item(file.numeric.formatNext(second));
}

}  // namespace

void writeDefinicionBarras(DataFile& file, const FrameData& frame) {
  writeHeading(file, datos::kDefinicionBarras);
  walkLevels(
      file, frame,
      [&](int n, int, bool hasBeam) {
        if (hasBeam) {
          writeNodePair(file, datos::kBeamRecord, static_cast<std::int16_t>(n), add16(n, 1));
        } else {
          file.item(datos::kBarSlotBlanks);
        }
      },
      [&](int n, bool hasColumn) {
        if (hasColumn) {
          writeNodePair(file, datos::kColumnRecord, static_cast<std::int16_t>(n),
                        add16(n, frame.nudosPorPiso));
        } else {
          file.item(datos::kBarSlotBlanks);
        }
      });
}

void writeCargasNudos(DataFile& file, const FrameData& frame) {
  writeHeading(file, datos::kCargasNudos);
  writeCountLine(file, frame.numPisos);
  writeRecordList(file, frame.numPisos, datos::kNodalLoadsPerLine, [&](int f) {
    file.numeric.setTemplate(datos::kNodalLoadRecord);
    file.item(file.numeric.formatNext(add16(mul16(frame.nudosPorPiso, f), 1)));
    file.item(file.numeric.formatNext(frame.cargaHorizPiso));
  });
}

void writeCargasBarras(DataFile& file, const FrameData& frame) {
  writeHeading(file, datos::kCargasBarras);
  writeCountLine(file, mul16(frame.numPisos, frame.numVanos));
  walkLevels(
      file, frame,
      [&](int, int k, bool hasBeam) {
        if (hasBeam) {
          file.numeric.setTemplate(datos::kBeamLoadRecord);
          file.item(file.numeric.formatNext(frame.cargaUnifVigas));
          file.item(file.numeric.formatNext(frame.luces.at(k)));
        } else {
          file.item(datos::kBeamLoadSlotBlanks);
        }
      },
      [&](int, bool hasColumn) { file.item(hasColumn ? datos::kColumnMarker : datos::kColumnMarkerBlanks); });
}

void writeApoyos(DataFile& file, const FrameData& frame) {
  writeHeading(file, datos::kDefinicionApoyos);
  writeCountLine(file, frame.nudosPorPiso);
  writeRecordList(file, frame.nudosPorPiso, datos::kSupportsPerLine, [&](int m) {
    file.numeric.setTemplate(datos::kSupportRecord);
    file.item(file.numeric.formatNext(m));
    for (int field = 0; field < 3; ++field) file.item(file.numeric.formatNext(0));
  });
}

}  // namespace portico
