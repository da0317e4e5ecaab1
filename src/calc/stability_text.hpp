#pragma once
// The critical load factors and the second-order results as the report's
// sections (Spanish, units in every heading) and as the JSON's keys.

#include <string>

#include "calc/beam_column.hpp"

namespace portico::calc {

// "Estabilidad": alpha_1 to alpha_3, the verdict and, where it applies, the
// amplification of the sway effects.
std::string stabilityReport(const Stability& stability);

// "Análisis en segundo orden": the iterations and the amplification of the
// largest sway displacement; the report's results that follow are the
// second-order ones.
std::string secondOrderReport(const SecondOrder& result);

// "stability": {"alpha": [...], "modes": [{"alpha", "shape": [...]}],
// "amplification": number or null}
std::string stabilityJson(const Stability& stability);

// The JSON object with further members (",\\"key\\":value..." text) at its end,
// before its warnings.
std::string withMembers(std::string json, const std::string& members);

}  // namespace portico::calc
