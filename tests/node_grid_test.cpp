/*
 * Checks the ABSCISAS and ORDENADAS sections, the x and y coordinates of a frame's nodes. frameOf
 * builds a frame from floor heights and spans, abscisas and ordenadas write one section to a fresh
 * in-memory file, and body strips the heading and splits the rest into lines. Nodes run level by
 * level from the ground: x is a running sum of spans that starts again at each level, y a running
 * sum of heights shared by the nodes of a level. Expected texts are exact, since seven-character
 * fields, ten to a line, and the overflow mark are part of the format.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/data_file_writer.hpp"
#include "frame/frame_data.hpp"
#include "runframe/stop.hpp"
#include "support/file_test_support.hpp"
#include "support/memory_data_file.hpp"
#include "textio/numeric_template.hpp"
#include "textio/output_file.hpp"

namespace portico {
namespace {

using testing::crlfLines;
using testing::MemoryDataFile;
using testing::RecordingFileServices;

// A frame with its counts and arrays, every floor height and every span given.
FrameData frameOf(std::vector<float> alturas, std::vector<float> luces) {
  // The counts have to be set before computeCounts and createArrays, which get nothing but the
  // frame. Values go in from index 1, so heights {3, 2.5} become alturas[1] and alturas[2].
  FrameData frame;
  frame.numPisos = static_cast<std::int16_t>(alturas.size());
  frame.numVanos = static_cast<std::int16_t>(luces.size());
  computeCounts(frame);
  createArrays(frame);
  for (std::size_t i = 0; i < alturas.size(); ++i) frame.alturas[i + 1] = alturas[i];
  for (std::size_t i = 0; i < luces.size(); ++i) frame.luces[i + 1] = luces[i];
  return frame;
}

// The body lines of one section, after its heading and its empty line.
std::vector<std::string> body(const std::string& bytes, const std::string& heading) {
  // A wrong heading is recorded as a failure without ending the test, so the lines after it are
  // still compared.
  const std::string head = "\r\n" + heading + "\r\n\r\n";
  EXPECT_EQ(bytes.substr(0, head.size()), head);
  return crlfLines(std::string_view(bytes).substr(head.size()));
}

// An error raised by the writer passes through to the test, which is what the EXPECT_NO_THROW
// further down relies on.
std::vector<std::string> abscisas(const FrameData& frame) {
  MemoryDataFile data;
  writeAbscisas(data.file, frame);
  return body(data.bytes(), "ABSCISAS");
}

std::vector<std::string> ordenadas(const FrameData& frame) {
  MemoryDataFile data;
  writeOrdenadas(data.file, frame);
  return body(data.bytes(), "ORDENADAS");
}

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// No spans means one node a level, and two heights make three levels: 0, 3 and 3 + 2.5 = 5.5.
TEST(NodeGrid, OneNodeALevelHasEveryAbscissaZero) {
  const FrameData frame = frameOf({3.0f, 2.5f}, {});
  EXPECT_EQ(abscisas(frame), std::vector<std::string>{repeat("   0.00", 3)});
  EXPECT_EQ(ordenadas(frame), std::vector<std::string>{"   0.00   3.00   5.50"});
}

TEST(NodeGrid, GroundLevelOnlyHasEveryOrdinateZero) {
  const FrameData frame = frameOf({}, {5.0f, 4.0f, 4.0f});
  EXPECT_EQ(abscisas(frame), std::vector<std::string>{"   0.00   5.00   9.00  13.00"});
  EXPECT_EQ(ordenadas(frame), std::vector<std::string>{repeat("   0.00", 4)});
}

// Four spans and one floor give 5 × 2 = 10 nodes. Ten spans on the ground level give 11, so the
// last, at 10 × 0.5 = 5, stands alone on a second line.
TEST(NodeGrid, TenNodesFillOneLineAndElevenSpillOneOver) {
  const FrameData ten = frameOf({4.0f}, {1.0f, 1.0f, 1.0f, 1.0f});
  EXPECT_EQ(abscisas(ten),
            std::vector<std::string>{"   0.00   1.00   2.00   3.00   4.00   0.00   1.00   2.00   "
                                     "3.00   4.00"});
  EXPECT_EQ(ordenadas(ten), std::vector<std::string>{repeat("   0.00", 5) + repeat("   4.00", 5)});

  const FrameData eleven = frameOf({}, std::vector<float>(10, 0.5f));
  EXPECT_EQ(abscisas(eleven),
            (std::vector<std::string>{"   0.00   0.50   1.00   1.50   2.00   2.50   3.00   3.50   "
                                      "4.00   4.50",
                                      "   5.00"}));
}

// The node count is (numVanos + 1) × (numPisos + 1) in 16 bits: 0 × 4 = 0, and 200 × 200 = 40000
// wraps to -25536. Neither may write a coordinate or a line end for the body.
TEST(NodeGrid, NoNodesLeaveTwoEmptyLinesBeforeTheNextHeading) {
  for (const std::int16_t numVanos : {std::int16_t{-1}, std::int16_t{199}}) {
    FrameData frame;
    frame.numVanos = numVanos;
    frame.numPisos = numVanos == -1 ? 3 : 199;  // 0 nodes, or a product that wraps negative
    computeCounts(frame);
    createArrays(frame);
    ASSERT_LE(frame.numNudos, 0);
    MemoryDataFile data;
    writeAbscisas(data.file, frame);
    writeOrdenadas(data.file, frame);
    EXPECT_EQ(data.bytes(), "\r\nABSCISAS\r\n\r\n\r\nORDENADAS\r\n\r\n");
  }
}

TEST(NodeGrid, WrappedNodeCountStopsTheWalkAfterItsLastNode) {
  // 256 nodes a level and 257 levels: the count wraps to 256, the ground level only.
  FrameData frame = frameOf(std::vector<float>(256, 1.0f), std::vector<float>(255, 2.0f));
  ASSERT_EQ(frame.numNudos, 256);
  const std::vector<std::string> x = abscisas(frame);
  // 256 nodes at ten a line make 25 full lines and one of six, which ends at 255 × 2 = 510.
  ASSERT_EQ(x.size(), 26u);
  EXPECT_EQ(x.front().substr(0, 21), "   0.00   2.00   4.00");
  EXPECT_EQ(x.back(), " 500.00 502.00 504.00 506.00 508.00 510.00");
  for (const std::string& line : ordenadas(frame)) {
    // Fields are seven characters wide, so the length gives the number of nodes on the line: ten,
    // or six on the last.
    EXPECT_EQ(line, repeat("   0.00", static_cast<int>(line.size() / 7)));
  }
}

// 6000.00 and -600.00 fill the seven places exactly and show no mark; 12000 and -1200 do not fit
// and widen the text.
TEST(NodeGrid, CoordinatesTooWideForTheFieldShowTheOverflowMark) {
  const FrameData wide = frameOf({-600.0f, -600.0f}, {6000.0f, 6000.0f});
  EXPECT_EQ(abscisas(wide), std::vector<std::string>{repeat("   0.006000.00%12000 ", 3)});
  EXPECT_EQ(ordenadas(wide), std::vector<std::string>{repeat("   0.00", 3) + repeat("-600.00", 3) +
                                                      repeat("%-1200 ", 3)});
}

TEST(NodeGrid, RunningSumsAreRoundedToSinglePrecisionAtEveryAddition) {
  // 2^24 + 1 rounds back to 2^24 in single precision, so the ones are lost one by one.
  const FrameData frame = frameOf({16777216.0f, 1.0f, 1.0f}, {16777216.0f, 1.0f, 1.0f});
  // The first field has seven characters, the three overflowing ones ten each. Sums kept in double
  // precision would show 16777217 and 16777218 instead.
  EXPECT_EQ(abscisas(frame)[0].substr(0, 7 + 10 + 10 + 10),
            "   0.00%16777216 %16777216 %16777216 ");
  // Of the 16 nodes, the second line holds the last six, and its final two lie on the top level,
  // after both ones have been added.
  const std::vector<std::string> y = ordenadas(frame);
  EXPECT_EQ(y[1].substr(y[1].size() - 20), "%16777216 %16777216 ");
}

// The bytes are compared after the catch, so what was written before the error must still be there
// and nothing may follow it.
void expectSumOverflow(const std::function<void(DataFile&)>& write, Location where,
                       const std::string& writtenBefore) {
  MemoryDataFile data;
  try {
    write(data.file);
    ADD_FAILURE() << "no error raised";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.number, 6);
    EXPECT_EQ(error.location, locationNumber(where));
  }
  EXPECT_EQ(data.bytes(), writtenBefore);
}

TEST(NodeGrid, SumBeyondTheSingleRangeRaises6BeforeTheNodeThatNeedsIt) {
  // 3e38 + 3e38 is beyond the largest single, about 3.4e38. Across a level that stops the third
  // node; going up it stops the third level, after six ordinates.
  const FrameData frame = frameOf({3e38f, 3e38f}, {3e38f, 3e38f});
  expectSumOverflow([&](DataFile& file) { writeAbscisas(file, frame); }, Location::SumAbscisa,
                    "\r\nABSCISAS\r\n\r\n   0.00%3.000000005497756E+038 ");
  expectSumOverflow(
      [&](DataFile& file) { writeOrdenadas(file, frame); }, Location::SumOrdenada,
      "\r\nORDENADAS\r\n\r\n" + repeat("   0.00", 3) + repeat("%3.000000005497756E+038 ", 3));
  // FLT_MAX plus less than half its last unit stays finite; plus half of it rounds away.
  const float largest = 0x1.fffffep+127f;
  // The last unit of the largest single is 2^104. Adding 2^102 changes nothing, while 2^103 is an
  // exact tie that rounds to 2^128, out of range.
  EXPECT_NO_THROW(abscisas(frameOf({}, {largest, 0x1p+102f})));
  expectSumOverflow(
      [&](DataFile& file) {
        writeAbscisas(file, frameOf({}, {largest, 0x1p+103f}));
      },
      Location::SumAbscisa, "\r\nABSCISAS\r\n\r\n   0.00%3.402823466385289E+038 ");
}

TEST(NodeGrid, NoSumIsMadeAfterTheLastNode) {
  // Three nodes a level, and a level count that wraps the node count to 2: the
  // sum after node 2 would overflow, but no node follows it.
  FrameData frame;
  // 3 × 21846 = 65538, which wraps to 2.
  frame.numVanos = 2;
  frame.numPisos = 21845;
  computeCounts(frame);
  ASSERT_EQ(frame.numNudos, 2);
  // Index 0 is not part of any sum. luces[1] puts node 2 at 3e38, and adding luces[2] would give
  // 6e38.
  frame.luces = {0.0f, 3e38f, 3e38f};
  frame.alturas = {0.0f, 3e38f};
  EXPECT_EQ(abscisas(frame), std::vector<std::string>{"   0.00%3.000000005497756E+038 "});
  EXPECT_EQ(ordenadas(frame), std::vector<std::string>{"   0.00   0.00"});
}

TEST(NodeGrid, EveryCoordinateIsOneRequest) {
  const FrameData frame = frameOf({3.0f}, {5.0f});
  MemoryDataFile data;
  writeOrdenadas(data.file, frame);
  const std::vector<std::string> requests = data.os.writtenRequests();
  // The first four requests are the heading: a line end, the word ORDENADAS and two more line
  // ends.
  EXPECT_EQ(std::vector<std::string>(requests.begin() + 4, requests.end()),
            (std::vector<std::string>{"   0.00", "   0.00", "   3.00", "   3.00", "\r\n"}));
}

}  // namespace
}  // namespace portico
