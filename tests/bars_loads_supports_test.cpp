/*
 * Checks the text that four section writers produce for small and extreme frames: bars, nodal
 * loads, bar loads and supports. frameOf builds the input, and bodyOf runs one writer into an
 * in-memory data file, checks the heading and splits the rest into lines. Most cases compare those
 * lines with literals, blanks included, because the column positions are part of what is checked.
 * The last case looks instead at how the output is divided into write requests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/data_file_writer.hpp"
#include "frame/frame_data.hpp"
#include "support/file_test_support.hpp"
#include "support/memory_data_file.hpp"
#include "textio/numeric_template.hpp"
#include "textio/output_file.hpp"

namespace portico {
namespace {

using testing::crlfLines;
using testing::MemoryDataFile;
using testing::RecordingFileServices;

// A frame of numPisos floors of 3 m and numVanos bays of the given span.
FrameData frameOf(std::int16_t numPisos, std::int16_t numVanos, float luz = 4.0f) {
  FrameData frame;
  frame.numPisos = numPisos;
  frame.numVanos = numVanos;
  // The order matters: both counts must be set before computeCounts, and the arrays must exist
  // before the loops below, which take their bounds from the array sizes.
  computeCounts(frame);
  createArrays(frame);
  // Element 0 is left untouched, since floors and bays are numbered from 1. With no floors or bays
  // the loop does nothing.
  for (std::size_t i = 1; i < frame.alturas.size(); ++i) frame.alturas[i] = 3.0f;
  for (std::size_t i = 1; i < frame.luces.size(); ++i) frame.luces[i] = luz;
  frame.cargaHorizPiso = 2.0f;
  frame.cargaUnifVigas = 1.5f;
  return frame;
}

// The body lines of a section written by write, after its heading and empty line.
template <typename Writer>
std::vector<std::string> bodyOf(Writer write, const FrameData& frame, const std::string& heading) {
  MemoryDataFile data;
  write(data.file, frame);
  const std::string head = "\r\n" + heading + "\r\n\r\n";
  // A wrong heading is reported but does not stop the function, because gtest's ASSERT macros need
  // a function that returns void. Output shorter than the heading makes the substr below throw.
  EXPECT_EQ(data.bytes().substr(0, head.size()), head);
  return crlfLines(std::string_view(data.bytes()).substr(head.size()));
}

// Each of these four helpers ties a writer to its exact heading, so the tests state only the lines
// that follow it.
std::vector<std::string> barras(const FrameData& frame) {
  return bodyOf(writeDefinicionBarras, frame, "DEFINICION DE BARRAS");
}
std::vector<std::string> cargasNudos(const FrameData& frame) {
  return bodyOf(writeCargasNudos, frame, "CARGAS EN NUDOS");
}
std::vector<std::string> cargasBarras(const FrameData& frame) {
  return bodyOf(writeCargasBarras, frame, "CARGAS EN BARRAS");
}
std::vector<std::string> apoyos(const FrameData& frame) {
  return bodyOf(writeApoyos, frame, "DEFINICION APOYOS");
}

using Lines = std::vector<std::string>;

TEST(BarsLoadsSupports, NoFloorsGiveOneLevelOfBlanksAndNoLoads) {
  const FrameData frame = frameOf(0, 2);
  // A level line has a beam slot and a column slot for each bay, then a last column slot, each 10
  // wide: 2 * 20 + 10 = 50. Ground has no beams, and with no floor above it no columns either.
  EXPECT_EQ(barras(frame), Lines{std::string(50, ' ')});
  EXPECT_EQ(cargasNudos(frame), Lines{" 0 "});
  EXPECT_EQ(cargasBarras(frame), (Lines{" 0 ", std::string(53, ' ')}));
  EXPECT_EQ(apoyos(frame), (Lines{" 3 ", "    1 0 0 0    2 0 0 0    3 0 0 0"}));
}

TEST(BarsLoadsSupports, NoBaysGiveOneColumnALevel) {
  const FrameData frame = frameOf(2, 0);
  // The top level still gets its line, blank because no column rises from it.
  EXPECT_EQ(barras(frame), (Lines{"   1   2 1", "   2   3 1", std::string(10, ' ')}));
  EXPECT_EQ(cargasNudos(frame), (Lines{" 2 ", "   2  2.00 0 0   3  2.00 0 0"}));
  EXPECT_EQ(cargasBarras(frame), (Lines{" 0 ", "  0", "  0", "   "}));
  EXPECT_EQ(apoyos(frame), (Lines{" 1 ", "    1 0 0 0"}));
}

TEST(BarsLoadsSupports, FiveRecordsOfNodalLoadsAndSevenSupportsALine) {
  const std::string five = "   2  2.00 0 0   3  2.00 0 0   4  2.00 0 0   5  2.00 0 0   6  2.00 0 0";
  // Exactly five records end the section without an empty line after them; the sixth opens a new
  // line.
  EXPECT_EQ(cargasNudos(frameOf(5, 0)), (Lines{" 5 ", five}));
  EXPECT_EQ(cargasNudos(frameOf(6, 0)), (Lines{" 6 ", five, "   7  2.00 0 0"}));
  const std::string seven =
      "    1 0 0 0    2 0 0 0    3 0 0 0    4 0 0 0    5 0 0 0    6 0 0 0    7 0 0 0";
  EXPECT_EQ(apoyos(frameOf(1, 6)), (Lines{" 7 ", seven}));
  EXPECT_EQ(apoyos(frameOf(1, 7)), (Lines{" 8 ", seven, "    8 0 0 0"}));
}

TEST(BarsLoadsSupports, ValuesTooWideForTheirFieldsShowTheOverflowMark) {
  FrameData frame = frameOf(2, 1, 10.0f);
  frame.cargaHorizPiso = -2.0f;
  frame.cargaUnifVigas = 0.5f;
  // The load goes on the left-most node of each floor: with two nodes a level, nodes 3 and 5. A
  // value of -2.00 just fills its five characters, so no mark appears.
  EXPECT_EQ(cargasNudos(frame), (Lines{" 2 ", "   3 -2.00 0 0   5 -2.00 0 0"}));
  // The span 10.00 needs five characters where 4.00 fills four, so it is written as % and the
  // number without its trailing zeros. The line grows; nothing is cut.
  EXPECT_EQ(cargasBarras(frame),
            (Lines{" 2 ", std::string(22, ' ') + "  0  0", "  1 0.50 0 %10  270 2   0  0",
                   "  1 0.50 0 %10  270 2 " + std::string(6, ' ')}));
  frame.cargaHorizPiso = 100.0f;
  frame.cargaUnifVigas = -2.5f;
  EXPECT_EQ(cargasNudos(frame)[1], "   3 %100  0 0   5 %100  0 0");
  EXPECT_EQ(cargasBarras(frame)[2], "  1 %-2.5  0 %10  270 2   0  0");
}

TEST(BarsLoadsSupports, NodeNumbersFromAThousandAndSupportsFromAHundredOverflow) {
  // Two nodes a level: levels 498 to 500 hold nodes 997 to 1002.
  const Lines bars = barras(frameOf(500, 1));
  // 500 floors and the ground make 501 lines, so the index of a line is its level. The ASSERT
  // guards the indexing below.
  ASSERT_EQ(bars.size(), 501u);
  EXPECT_EQ(bars[498], " 997 998 2 997 999 1 998 %1000  1");
  EXPECT_EQ(bars[499], " 999 %1000  2 999 %1001  1 %1000  %1002  1");
  EXPECT_EQ(bars[500], " %1001  %1002  2" + std::string(20, ' '));
  // 100 ground nodes: the last line of supports holds nodes 99 and 100.
  const Lines supports = apoyos(frameOf(1, 99));
  ASSERT_EQ(supports.size(), 16u);
  EXPECT_EQ(supports[0], " 100 ");
  EXPECT_EQ(supports[14],
            "   92 0 0 0   93 0 0 0   94 0 0 0   95 0 0 0   96 0 0 0   97 0 0 0   98 0 0 0");
  EXPECT_EQ(supports[15], "   99 0 0 0   %100  0 0 0");
}

TEST(BarsLoadsSupports, NegativeAndWrappedCountsAreWrittenAsTheyAre) {
  // No levels at all (numPisos = -1): the counts are written, the walks write nothing.
  const FrameData none = frameOf(-1, 3);
  ASSERT_EQ(none.numNudos, 0);
  EXPECT_EQ(barras(none), Lines{});
  EXPECT_EQ(cargasNudos(none), Lines{"-1 "});
  // The count is floors times bays, -1 * 3, and its sign takes the place of the leading blank.
  EXPECT_EQ(cargasBarras(none), Lines{"-3 "});
  EXPECT_EQ(apoyos(none)[0], " 4 ");

  // 200 floors of 200 bays: 40000 beams and 40401 nodes wrap below zero.
  const FrameData big = frameOf(200, 200);
  ASSERT_LT(big.numNudos, 0);
  EXPECT_EQ(barras(big), Lines{});
  // 40000 - 65536 = -25536 in 16 bits.
  EXPECT_EQ(cargasBarras(big), Lines{"-25536 "});
  // The left-most node of floor 164 is 201 * 164 + 1 = 32965, which wraps to -32571.
  const Lines loads = cargasNudos(big);
  ASSERT_EQ(loads.size(), 41u);
  EXPECT_EQ(loads[0], " 200 ");
  EXPECT_EQ(loads[33],
            " %32362   2.00 0 0 %32563   2.00 0 0 %32764   2.00 0 0 %-32571   2.00 0 0"
            " %-32370   2.00 0 0");
}

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(BarsLoadsSupports, LevelLinesLongerThan255CharactersAreWrittenWhole) {
  const Lines bars = barras(frameOf(1, 13));
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0].size(), 270u);
  // 13 bays of 20 characters and a last column of 10 give 270. That last slot starts at 260 and
  // joins node 14 to node 28, 14 nodes further on.
  EXPECT_EQ(bars[0].substr(260), "  14  28 1");
  EXPECT_EQ(bars[1].size(), 270u);
  // The beam of bay 13 starts at 12 * 20 = 240, followed by the two blank column slots of the top
  // level.
  EXPECT_EQ(bars[1].substr(240), "  27  28 2" + std::string(20, ' '));
  const Lines loads = cargasBarras(frameOf(1, 11));
  // Here a beam slot takes 22 characters and a column slot 3, so 11 bays give 11 * 25 + 3 = 278.
  EXPECT_EQ(loads, (Lines{" 11 ", repeat(std::string(22, ' ') + "  0", 11) + "  0",
                          repeat("  1 1.50 0 4.00 270 2    ", 11) + "   "}));
  EXPECT_EQ(loads[1].size(), 278u);
  EXPECT_EQ(loads[2].size(), 278u);
}

TEST(BarsLoadsSupports, EveryPieceAndEverySlotIsOneRequest) {
  const FrameData frame = frameOf(1, 1);
  MemoryDataFile data;
  writeDefinicionBarras(data.file, frame);
  writeApoyos(data.file, frame);
  const std::vector<std::string> requests = data.os.writtenRequests();
  // A used bar slot is two requests of five characters, while an empty one is a single request of
  // ten blanks. Comparing bytes alone would not show a change in this division.
  const std::vector<std::string> expected = {"\r\n",
                                             "DEFINICION DE BARRAS",
                                             "\r\n",
                                             "\r\n",
                                             std::string(10, ' '),
                                             "   1 ",
                                             "  3 1",
                                             "   2 ",
                                             "  4 1",
                                             "\r\n",
                                             "   3 ",
                                             "  4 2",
                                             std::string(10, ' '),
                                             std::string(10, ' '),
                                             "\r\n",
                                             "\r\n",
                                             "DEFINICION APOYOS",
                                             "\r\n",
                                             "\r\n",
                                             " 2 ",
                                             "\r\n",
                                             "    1 ",
                                             "0 ",
                                             "0 ",
                                             "0",
                                             "    2 ",
                                             "0 ",
                                             "0 ",
                                             "0",
                                             "\r\n"};
  EXPECT_EQ(requests, expected);
}

}  // namespace
}  // namespace portico
