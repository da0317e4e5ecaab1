/*
 * Sorts the node indices by ordinate and walks the sorted list once, each run of equal ordinates
 * becoming one level whose drift is taken against the level pushed just before it.
 */
#include "calc/drift.hpp"

#include <algorithm>
#include <numeric>

namespace portico::calc {

std::vector<LevelDrift> levelDrifts(const datos::Datos& d, const Analysis& a) {
  const std::size_t n = std::min(d.ordenadas.size(), a.nodes.size());
  // The nodes by their ordinates, lowest first; equal ordinates one level.
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t p, std::size_t q) { return d.ordenadas[p] < d.ordenadas[q]; });
  std::vector<LevelDrift> levels;
  for (std::size_t first = 0; first < n;) {
    const double y = d.ordenadas[order[first]];
    std::size_t last = first;
    double sum = 0;
    // Equality is exact: two ordinates that differ only by rounding make two levels. Nodes moving
    // 2 mm and 4 mm give their level a mean of 3 mm.
    for (; last < n && d.ordenadas[order[last]] == y; ++last) sum += a.nodes[order[last]].ux;
    LevelDrift level;
    level.level = static_cast<int>(levels.size());
    level.y = y;
    level.ux = sum / static_cast<double>(last - first);
    if (!levels.empty()) {
      const LevelDrift& below = levels.back();
      level.drift = level.ux - below.ux;
      level.height = y - below.y;
      // The height is above zero here, since runs ascend and equal ordinates never start a second
      // one.
      level.ratio = level.drift / level.height;
    }
    levels.push_back(level);
    first = last;
  }
  return levels;
}

}  // namespace portico::calc
