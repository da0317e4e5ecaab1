/*
 * Checks how a frame's floor and bay counts become node and bar counts in 16-bit arithmetic, and
 * how those two counts size the arrays of heights and spans. Sizes over the limit must raise an
 * error that carries a number and the location of the array that failed.
 */
#include "frame/frame_data.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "runframe/stop.hpp"
#include "support/raised.hpp"

namespace portico {
namespace {

// The expected counts are vanos + 1 nodes a level, (pisos + 1) * (vanos + 1) nodes and pisos * (2
// * vanos + 1) bars, each wrapped to 16 bits: 40000 becomes 40000 - 65536 = -25536.
struct CountCase {
  std::int16_t pisos, vanos;
  std::int16_t nudosPorPiso, numNudos, numBarras;
};

TEST(ComputeCounts, SixteenBitArithmetic) {
  const CountCase cases[] = {
      {2, 3, 4, 12, 14},                 // the worked example
      {0, 0, 1, 1, 0},                   // a single node
      {0, 5, 6, 6, 0},                   // no floors: no bars
      {4, 0, 1, 5, 4},                   // no bays: one column a floor
      {216, 150, 151, 32767, -520},      // the largest node count; 301 * 216 = 65016 wraps
      {199, 199, 200, -25536, 13865},    // 40000 wraps; 399 * 199 = 79401 wraps too
      {-1, 3, 4, 0, -7},                 // no levels at all
      {3, -1, 0, 0, -3},                 // a negative bay count
      {32767, 0, 1, -32768, 32767},      // 1 + 32767 wraps to -32768
      {0, 32767, -32768, -32768, 0},     // so does 1 + numVanos
  };
  for (const auto& c : cases) {
    FrameData f;
    f.numPisos = c.pisos;
    f.numVanos = c.vanos;
    computeCounts(f);
    SCOPED_TRACE(::testing::Message() << "pisos " << c.pisos << " vanos " << c.vanos);
    EXPECT_EQ(f.nudosPorPiso, c.nudosPorPiso);
    EXPECT_EQ(f.numNudos, c.numNudos);
    EXPECT_EQ(f.numBarras, c.numBarras);
  }
}

TEST(CreateArrays, ElementCountAndByteLimit) {
  struct Case {
    // The last index, so the array has upper + 1 elements and -1 gives an empty one. 16383 floats
    // of four bytes take 65532 bytes and pass; 16384 would take 65536 and fail.
    std::int16_t upper;
    bool fails;
    std::size_t elements;
  } cases[] = {
      {0, false, 1},     {3, false, 4},     {16382, false, 16383},
      {-1, false, 0},    {16383, true, 0},  {-2, true, 0},
      {32767, true, 0},  {-32768, true, 0}, {-16385, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.upper);
    FrameData f;
    f.numPisos = c.upper;
    // A valid bay count, so an error can only come from the heights.
    f.numVanos = 2;
    if (c.fails) {
      const auto error = testing::raised([&] { createArrays(f); });
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->number, 7);
      EXPECT_EQ(error->location, locationNumber(Location::CreateAlturas));
    } else {
      createArrays(f);
      ASSERT_EQ(f.alturas.size(), c.elements);
      // signbit is needed because -0.0f also equals 0.0f.
      for (float v : f.alturas) EXPECT_TRUE(v == 0.0f && !std::signbit(v));
      EXPECT_EQ(f.luces.size(), 3u);
    }
  }
}

// The location tells the two arrays apart, as both raise number 7.
TEST(CreateArrays, SpansFailAfterHeights) {
  FrameData f;
  f.numPisos = 2;
  f.numVanos = 16383;
  const auto error = testing::raised([&] { createArrays(f); });
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->number, 7);
  EXPECT_EQ(error->location, locationNumber(Location::CreateLuces));
  EXPECT_EQ(f.alturas.size(), 3u);  // made before the spans failed
}

}  // namespace
}  // namespace portico
