#pragma once
// The writers of the data file DATOS: the layout helpers and one writer for each
// section, called by the run in the file's fixed order. Each writes at once,
// item by item, through the output file; none keeps state between calls.

#include <cstdint>
#include <functional>
#include <string_view>

#include "frame/frame_data.hpp"

namespace portico {

class OutputFile;
class NumericTemplate;

// The open data file: the file table, the number it is open under, and the one
// numeric template that formats every field.
struct DataFile {
  OutputFile& files;
  NumericTemplate& numeric;
  std::int16_t number = 1;

  void item(std::string_view text);  // writeItem
  void lineEnd();                    // writeLineEnd
};

// Layout helpers.
void writeHeading(DataFile& file, std::string_view heading);
void writeRecordList(DataFile& file, std::int16_t count, int perLine,
                     const std::function<void(int)>& writeRecord);
void writeCountLine(DataFile& file, std::int16_t value);

// Sections, in file order.
void writeGeneralData(DataFile& file, const FrameData& frame);  // title line and DATOS GENERALES
void writeAbscisas(DataFile& file, const FrameData& frame);
void writeOrdenadas(DataFile& file, const FrameData& frame);
void writeBarrasTipo(DataFile& file);
void writeDefinicionBarras(DataFile& file, const FrameData& frame);
void writeCargasNudos(DataFile& file, const FrameData& frame);
void writeCargasBarras(DataFile& file, const FrameData& frame);
void writeApoyos(DataFile& file, const FrameData& frame);
void writeFin(DataFile& file);

// Every section of a frame known whole, in the file's order (the run writes
// the same sections between its questions).
void writeWholeFile(DataFile& file, const FrameData& frame);

}  // namespace portico
