#pragma once
// The drift of a frame's floors: the nodes of one ordinate make a level; each
// level's mean horizontal displacement, its drift against the level below,
// the height between them and the ratio of the two.

#include <vector>

#include "calc/analysis.hpp"
#include "datos/datos_reader.hpp"

namespace portico::calc {

struct LevelDrift {
  int level = 0;       // 0 the lowest
  double y = 0;        // the level's ordinate, m
  double ux = 0;       // the mean horizontal displacement of its nodes, m
  double drift = 0;    // ux less the level below's ux, m (0 at level 0)
  double height = 0;   // y less the level below's y, m (0 at level 0)
  double ratio = 0;    // drift / height (0 at level 0)
};

// Every level of nodes, from the lowest up.
std::vector<LevelDrift> levelDrifts(const datos::Datos& datos, const Analysis& analysis);

}  // namespace portico::calc
