/*
 * Holds the sections of the data file to their exact bytes. One test writes the whole worked
 * example to a real file. The rest call a single section writer on an in-memory file and compare
 * the bytes, or the separate write requests behind them. The split into requests matters because a
 * write that fails leaves in the file whatever the earlier requests put there.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frame/data_file_writer.hpp"
#include "frame/frame_data.hpp"
#include "runframe/stop.hpp"
#include "support/file_test_support.hpp"
#include "support/memory_data_file.hpp"
#include "support/whole_data_file.hpp"
#include "support/worked_example.hpp"
#include "textio/numeric_template.hpp"
#include "textio/output_file.hpp"
#include "textio/posix_file_services.hpp"

namespace portico {
namespace {

using testing::crlfLines;
using testing::MemoryDataFile;
using testing::readWholeFile;
using testing::RecordingFileServices;
using testing::TempWorkingDir;
using testing::exampleFrame;
using testing::kExampleFile;
using testing::writeWholeFile;


// The file is opened by its bare name, so the temporary working directory must be in place first.
// The number 1 given to openFile is the one DataFile is built with, and the bytes are read back
// only after the files are closed.
TEST(DataFileLayout, WorkedExampleOnARealFileByteForByte) {
  TempWorkingDir dir;
  PosixFileServices os;
  OutputFile files(os);
  NumericTemplate numeric;
  files.openFile(1, "DATOS", "O", 128);
  DataFile file{files, numeric, 1};
  writeWholeFile(file, exampleFrame());
  files.closeAllFiles();
  const std::string written = readWholeFile(dir.path() / "DATOS");
  EXPECT_EQ(written, kExampleFile);
  EXPECT_EQ(crlfLines(written).size(), 46u);
}


TEST(DataFileLayout, HeadingIsAnEmptyLineTheHeadingAndAnEmptyLineInFourRequests) {
  MemoryDataFile data;
  writeHeading(data.file, "BARRAS TIPO");
  EXPECT_EQ(data.os.writtenRequests(),
            (std::vector<std::string>{"\r\n", "BARRAS TIPO", "\r\n", "\r\n"}));
}

// The expected text has one letter per record, 'a' for record 1, so it shows the order of the
// calls as well as the line breaks.
struct RecordListCase {
  std::int16_t count;
  int perLine;
  std::string expected;
};

// A line end follows each full line and a last partial one: 4 records at 3 per line give "abc" and
// "d", while 6 give two lines and no third line end. A count of zero or less writes nothing and
// never calls back.
TEST(DataFileLayout, RecordListCompletesEveryLineAndAddsNoEmptyOne) {
  const RecordListCase cases[] = {
      {0, 3, ""},
      {-1, 3, ""},
      {-32768, 3, ""},
      {1, 3, "a\r\n"},
      {2, 3, "ab\r\n"},
      {3, 3, "abc\r\n"},
      {4, 3, "abc\r\nd\r\n"},
      {6, 3, "abc\r\ndef\r\n"},
      {10, 10, "abcdefghij\r\n"},
      {11, 10, "abcdefghij\r\nk\r\n"},
  };
  for (const RecordListCase& c : cases) {
    SCOPED_TRACE(c.count);
    MemoryDataFile data;
    std::vector<int> seen;
    writeRecordList(data.file, c.count, c.perLine, [&](int i) {
      seen.push_back(i);
      data.file.item(std::string(1, static_cast<char>('a' + i - 1)));
    });
    EXPECT_EQ(data.bytes(), c.expected);
    // Negative counts are clamped to 0 first, since converting them straight to size_t would give
    // a huge number.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(c.count > 0 ? c.count : 0));
  }
}

// 32767 is the top of the 16-bit count, so a 16-bit loop index could not step past it to end the
// loop. The callback writes nothing here, which leaves line ends as the only requests.
TEST(DataFileLayout, RecordListOfTheLargestCountEnds) {
  MemoryDataFile data;
  int last = 0;
  int calls = 0;
  writeRecordList(data.file, 32767, 10, [&](int i) {
    last = i;
    ++calls;
  });
  EXPECT_EQ(calls, 32767);
  EXPECT_EQ(last, 32767);
  EXPECT_EQ(data.os.writtenRequests().size(), 3277u);  // 3276 full lines and one of 7
}

// A count of zero or more has a blank where the minus sign would stand, and a blank follows the
// number in both cases.
TEST(DataFileLayout, CountLineIsTheFreeFormTextAndALineEnd) {
  const std::pair<std::int16_t, const char*> cases[] = {
      {2, " 2 \r\n"},  {12, " 12 \r\n"},       {0, " 0 \r\n"},
      {-1, "-1 \r\n"}, {32767, " 32767 \r\n"}, {-32768, "-32768 \r\n"},
  };
  for (const auto& [value, expected] : cases) {
    MemoryDataFile data;
    writeCountLine(data.file, value);
    EXPECT_EQ(data.bytes(), expected);
    EXPECT_EQ(data.os.writtenRequests().size(), 2u);
  }
}

struct GeneralDataCase {
  std::string titulo;
  std::int16_t numNudos, numBarras, nudosPorPiso, numHipotesis;
  float modElast;
  std::string expected;
};

// A value too wide for its field is written whole, with % before it and a blank after it, and
// pushes the rest of the line to the right. The node count has three positions, so 1000 overflows,
// and so does -208 because its sign takes one.
TEST(DataFileLayout, GeneralDataLinesAndTheirOverflowMarks) {
  const GeneralDataCase cases[] = {
      {"PORTICO", 12, 17, 4, 2, 2100000.0f,
       "PORTICO\r\n\r\nDATOS GENERALES\r\n\r\n  12     17      4      2     2100000\r\n"},
      // An empty title: the file begins with two empty lines.
      {"", 12, 17, 4, 2, 2.1f,
       "\r\n\r\nDATOS GENERALES\r\n\r\n  12     17      4      2           2\r\n"},
      {"T\xa2tulo", 1000, 1100, 11, 3, 2.1e8f,
       "T\xa2tulo\r\n\r\nDATOS GENERALES\r\n\r\n %1000     %1100      11      3    %210000000 "
       "\r\n"},
      {"T", -208, 17, 4, 2, 2100000.0f,
       "T\r\n\r\nDATOS GENERALES\r\n\r\n %-208      17      4      2     2100000\r\n"},
  };
  for (const GeneralDataCase& c : cases) {
    SCOPED_TRACE(c.expected);
    FrameData frame;
    frame.titulo = c.titulo;
    frame.numNudos = c.numNudos;
    frame.numBarras = c.numBarras;
    frame.nudosPorPiso = c.nudosPorPiso;
    frame.numHipotesis = c.numHipotesis;
    frame.modElast = c.modElast;
    MemoryDataFile data;
    writeGeneralData(data.file, frame);
    EXPECT_EQ(data.bytes(), c.expected);
  }
}

// Each value goes out together with the blanks that follow it, and the line end is a request of
// its own, which makes six for this line.
TEST(DataFileLayout, EveryPieceOfTheGeneralDataLineIsWrittenAtOnce) {
  FrameData frame = exampleFrame();
  MemoryDataFile data;
  writeGeneralData(data.file, frame);
  const std::vector<std::string> requests = data.os.writtenRequests();
  const std::vector<std::string> lastLine(requests.end() - 6, requests.end());
  EXPECT_EQ(lastLine, (std::vector<std::string>{"  12    ", " 14    ", "  4    ", "  1    ",
                                                " 2100000", "\r\n"}));
}

TEST(DataFileLayout, FixedSectionsAndTheEndOfTheFile) {
  MemoryDataFile data;
  writeBarrasTipo(data.file);
  writeFin(data.file);
  EXPECT_EQ(data.bytes(),
            "\r\nBARRAS TIPO\r\n\r\n2   .000675  .09    .001333  .10\r\n"
            "\r\nFIN DE DATOS\r\n\r\nFIN DE FICHERO\r\n");
}

TEST(DataFileLayout, WriteThatFailsStopsTheSectionAtOnceKeepingWhatWasWritten) {
  MemoryDataFile data;
  data.os.faultyWrite = 6;  // the first value of the general data line
  // Three bytes of the piece "  12    " still get out, so the file ends in "  1".
  data.os.faultyWriteCount = 3;
  try {
    writeGeneralData(data.file, exampleFrame());
    FAIL() << "no error raised";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.number, 61);
    EXPECT_EQ(error.location, locationNumber(Location::WriteItem));
  }
  EXPECT_EQ(data.bytes(), "PORTICO DE PRUEBA\r\n\r\nDATOS GENERALES\r\n\r\n  1");
}

}  // namespace
}  // namespace portico
