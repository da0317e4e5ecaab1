#pragma once
// The direction of a bar load given in degrees counter-clockwise from +x, as
// its cosine and sine: exact at the quarter turns, so that a load at 270
// (straight down) has no crumb of a horizontal part; and the load turned into
// a bar's local axes.

#include <cmath>
#include <numbers>
#include <utility>

#include "datos/datos_reader.hpp"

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

// A bar load's intensity along the bar's local axes x' and y', in t/m, for a
// bar whose x' has the cosine c and the sine s from x.
struct LoadComponents {
  double qx = 0, qy = 0;
};
inline LoadComponents localLoadComponents(const datos::DatosBeamLoad& load, double c, double s) {
  const auto [cosine, sine] = loadDirection(load.angle);
  const double gx = load.value * cosine;
  const double gy = load.value * sine;
  return {gx * c + gy * s, -gx * s + gy * c};
}

}  // namespace portico::calc
