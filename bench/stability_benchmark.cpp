// The stages of portico-calc --stability on the largest frames that portico
// writes (216 floors of 150 bays and 150 of 216) and on a typical one (10
// floors of 5 bays): the first-order analysis that gives the axial forces,
// the refined model and its K, K_G, one factorisation of K + sigma K_G, the
// whole eigen-solution (the estimate of alpha_1 on K's factorisation, the
// shift's factorisation, the Lanczos iteration and each mode's load from the
// beam-columns' own stiffness), and the report's
// section and the JSON's key; with the elements per bar that the program
// takes, and beside them with three a bar.
// Then the second-order analysis of the typical frame, and the process's peak
// memory.
//
//   portico_stability_benchmark

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "calc/beam_column.hpp"
#include "calc/stability_text.hpp"
#include "datos/datos_reader.hpp"
#include "support/whole_data_file.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void run(int pisos, int vanos, int elementsPerBar) {
  using namespace portico;
  const std::string bytes = testing::wholeFileOf(
      testing::regularFrame(static_cast<std::int16_t>(pisos), static_cast<std::int16_t>(vanos)));
  const datos::Datos d = datos::readDatos(bytes);
  Clock::time_point t = Clock::now();
  const calc::Model model = calc::buildModel(d);
  const calc::LinearSystem system = calc::assemble(model);
  const auto firstSolver = calc::makeSparseSolver();
  const calc::Analysis first = calc::analyse(model, system, *firstSolver);
  const calc::FirstOrderSystem firstOrderSystem{model, system, *firstSolver};
  const double firstOrder = secondsSince(t);

  const int m = elementsPerBar > 0 ? elementsPerBar : calc::elementsPerBarFor(model);
  t = Clock::now();
  // As the program does: with one element a bar, the refined model is the
  // file's own, and the first-order K and factorisation serve it.
  const calc::BeamColumnFrame frame = calc::beamColumnFrame(model, first, m, &firstOrderSystem);
  const double refined = secondsSince(t);

  t = Clock::now();
  const calc::SparseMatrix kg = calc::assembleGeometric(frame.refined.model, frame.axial);
  const double geometric = secondsSince(t);

  t = Clock::now();
  const calc::Stability s = calc::stability(frame);
  const double eigen = secondsSince(t);

  double factorise = 0;
  if (!s.modes.empty()) {
    t = Clock::now();
    const auto solver = calc::makeSparseSolver();
    const calc::SparseMatrix shifted = frame.system.stiffness + 0.9 * s.modes.front().alpha * kg;
    const bool positive = solver->factorise(shifted);
    factorise = secondsSince(t);
    if (!positive) std::printf("  K + 0.9 alpha_1 K_G is not positive definite\n");
  }

  t = Clock::now();
  const std::size_t text = calc::stabilityReport(s).size() + calc::stabilityJson(s).size();
  const double report = secondsSince(t);

  std::printf("%d floors x %d bays, %d element%s a bar: %d unknowns; alpha %.6g %.6g %.6g\n", pisos, vanos, m,
              m == 1 ? "" : "s", frame.refined.model.unknowns, s.modes.size() > 0 ? s.modes[0].alpha : 0.0,
              s.modes.size() > 1 ? s.modes[1].alpha : 0.0, s.modes.size() > 2 ? s.modes[2].alpha : 0.0);
  std::printf("  first order %7.3f s  refined model and K %7.3f s  K_G %7.3f s\n", firstOrder, refined, geometric);
  std::printf("  eigen-solution %7.3f s (of it, one factorisation of K + sigma K_G takes %7.3f s)\n", eigen,
              factorise);
  std::printf("  report and JSON %7.4f s (%zu bytes)  all %7.3f s\n", report, text,
              firstOrder + refined + eigen + report);
}

void secondOrder(int pisos, int vanos) {
  using namespace portico;
  const datos::Datos d = datos::readDatos(testing::wholeFileOf(
      testing::regularFrame(static_cast<std::int16_t>(pisos), static_cast<std::int16_t>(vanos))));
  const Clock::time_point t = Clock::now();
  const calc::Model model = calc::buildModel(d);
  const calc::BeamColumnFrame frame = calc::beamColumnFrame(model, calc::analyse(d), calc::elementsPerBarFor(model));
  const calc::SecondOrder second = calc::secondOrder(frame, calc::stability(frame));
  std::printf("%d floors x %d bays, second order: %d iterations, sway amplification %.4f, %7.3f s\n", pisos, vanos,
              second.iterations, second.swayAmplification, secondsSince(t));
}

}  // namespace

int main() {
  for (const auto& [pisos, vanos] : {std::pair{216, 150}, std::pair{150, 216}, std::pair{10, 5}}) {
    run(pisos, vanos, 0);
    run(pisos, vanos, 3);
  }
  secondOrder(10, 5);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak memory (resident) %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024);
  return 0;
}
