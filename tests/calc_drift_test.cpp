// The drift of the levels of a frame: nodes grouped by their ordinate in any
// order of the file, levels of any height, and one node alone on a level.

#include <gtest/gtest.h>

#include <vector>

#include "calc/analysis.hpp"
#include "calc/drift.hpp"
#include "datos/datos_reader.hpp"

namespace portico::calc {
namespace {

struct Case {
  const char* what;
  std::vector<double> ordinates;  // of nodes 1, 2, ...
  std::vector<double> ux;         // their horizontal displacements
  std::vector<LevelDrift> expected;
};

TEST(CalcDrift, LevelsByOrdinate) {
  const Case cases[] = {
      {"a column of two floors of 3 and 4.5 m",
       {0, 3, 7.5},
       {0, 0.006, 0.015},
       {{0, 0, 0, 0, 0, 0}, {1, 3, 0.006, 0.006, 3, 0.002}, {2, 7.5, 0.015, 0.009, 4.5, 0.002}}},
      {"nodes out of order, the mean of each level, a level swaying back",
       {4, 0, 4, 0, 8, 8},
       {0.010, 0, 0.014, 0, 0.009, 0.011},
       {{0, 0, 0, 0, 0, 0}, {1, 4, 0.012, 0.012, 4, 0.003}, {2, 8, 0.010, -0.002, 4, -0.0005}}},
      {"a level of one node; a base that moves",
       {-1, 2, 2, 2},
       {0.001, 0.002, 0.004, 0.006},
       {{0, -1, 0.001, 0, 0, 0}, {1, 2, 0.004, 0.003, 3, 0.001}}},
      {"one level only", {5, 5}, {0.002, 0.004}, {{0, 5, 0.003, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    datos::Datos d;
    d.ordenadas = c.ordinates;
    d.abscisas.assign(c.ordinates.size(), 0.0);
    Analysis a;
    for (std::size_t k = 0; k < c.ux.size(); ++k) a.nodes.push_back({static_cast<int>(k + 1), c.ux[k], 0, 0});
    const std::vector<LevelDrift> levels = levelDrifts(d, a);
    ASSERT_EQ(levels.size(), c.expected.size());
    for (std::size_t k = 0; k < levels.size(); ++k) {
      const LevelDrift& got = levels[k];
      const LevelDrift& want = c.expected[k];
      EXPECT_EQ(got.level, want.level);
      EXPECT_DOUBLE_EQ(got.y, want.y);
      EXPECT_NEAR(got.ux, want.ux, 1e-15);
      EXPECT_NEAR(got.drift, want.drift, 1e-15);
      EXPECT_DOUBLE_EQ(got.height, want.height);
      EXPECT_NEAR(got.ratio, want.ratio, 1e-15);
    }
  }
}

}  // namespace
}  // namespace portico::calc
