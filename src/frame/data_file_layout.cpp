// The layout of the data file: the helpers every section writer uses, the
// title with the general data, the fixed bar types and the end markers; and
// the whole file of a frame known at once.

#include "frame/data_file_texts.hpp"
#include "frame/data_file_writer.hpp"
#include "textio/number_text.hpp"
#include "textio/numeric_template.hpp"
#include "textio/output_file.hpp"

namespace portico {

void DataFile::item(std::string_view text) {
  files.writeItem(number, text);
}

void DataFile::lineEnd() {
  files.writeLineEnd(number);
}

// The section before must have ended its last line: only then does the first line end leave a
// blank line above the heading.
void writeHeading(DataFile& file, std::string_view heading) {
  file.lineEnd();
  file.item(heading);
  file.lineEnd();
  file.lineEnd();
}

// With count 12 and perLine 5 the line ends after records 5, 10 and 12. With count 10 the loop has
// already ended the last line, and the final test avoids an extra blank one. A count of zero or
// less writes nothing.
void writeRecordList(DataFile& file, std::int16_t count, int perLine,
                     const std::function<void(int)>& writeRecord) {
  for (int i = 1; i <= count; ++i) {
    writeRecord(i);
    if (i % perLine == 0) file.lineEnd();
  }
  if (count > 0 && count % perLine != 0) file.lineEnd();
}

void writeCountLine(DataFile& file, std::int16_t value) {
  file.item(numberText(value));
  file.lineEnd();
}

void writeGeneralData(DataFile& file, const FrameData& frame) {
  file.item(frame.titulo);
  file.lineEnd();
  writeHeading(file, datos::kDatosGenerales);
  NumericTemplate& numeric = file.numeric;
  // One template serves the whole record: the five calls below fill its fields from left to right,
  // so their order is the layout.
  numeric.setTemplate(datos::kGeneralRecord);
  file.item(numeric.formatNext(frame.numNudos));
  file.item(numeric.formatNext(frame.numBarras));
  file.item(numeric.formatNext(frame.nudosPorPiso));
  file.item(numeric.formatNext(frame.numHipotesis));
  file.item(numeric.formatNext(frame.modElast));
  file.lineEnd();
}

void writeBarrasTipo(DataFile& file) {
  writeHeading(file, datos::kBarrasTipo);
  file.item(datos::kBarTypesLine);
  file.lineEnd();
}

void writeFin(DataFile& file) {
  writeHeading(file, datos::kFinDatos);
  file.item(datos::kLastLine);
  file.lineEnd();
}

// Nothing is computed here: the counts, lengths and both loads must be in frame beforehand. Keep
// the order equal to that of runProgram.
void writeWholeFile(DataFile& file, const FrameData& frame) {
  writeGeneralData(file, frame);
  writeAbscisas(file, frame);
  writeOrdenadas(file, frame);
  writeBarrasTipo(file);
  writeDefinicionBarras(file, frame);
  writeCargasNudos(file, frame);
  writeCargasBarras(file, frame);
  writeApoyos(file, frame);
  writeFin(file);
}

}  // namespace portico
