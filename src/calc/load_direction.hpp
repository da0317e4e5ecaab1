#pragma once
// The direction of a bar load given in degrees counter-clockwise from +x, as
// its cosine and sine: exact at the quarter turns, so that a load at 270
// (straight down) has no crumb of a horizontal part.

#include <cmath>
#include <numbers>
#include <utility>

namespace portico::calc {

inline std::pair<double, double> loadDirection(double degrees) {
  const double turns = degrees / 90;
  if (turns == std::floor(turns)) {
    switch (static_cast<int>(std::fmod(std::fmod(turns, 4) + 4, 4))) {
      case 0: return {1, 0};
      case 1: return {0, 1};
      case 2: return {-1, 0};
      default: return {0, -1};
    }
  }
  const double angle = degrees * std::numbers::pi / 180;
  return {std::cos(angle), std::sin(angle)};
}

}  // namespace portico::calc
