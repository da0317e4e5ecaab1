// The stages of portico-calc on the largest frames that portico writes (216
// floors of 150 bays and 150 of 216: 32767 nodes) and on a typical one (10
// floors of 5 bays): reading DATOS, making the model and assembling K and f,
// factorising, solving (one solution alone, then the solution refined with
// the estimates of its error and of K's condition, as the program does),
// recovering the end forces and reactions, and writing the report and the
// JSON; Eigen's factorisation beside the one the build prefers; then the
// process's processor time against its time on the clock, its threads and its
// peak memory.
//
//   portico_calc_benchmark [repetitions]
//
// Each stage's figure is the best of the repetitions (5 by default).

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>

#include "calc/element.hpp"
#include "calc/mass.hpp"
#include "calc/modal.hpp"
#include "calc/results_text.hpp"
#include "calc/stiffness_method.hpp"
#include "datos/datos_reader.hpp"
#include "support/whole_data_file.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The processor time of the whole process, all its threads, in seconds.
double processorSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct Stages {
  double read = 1e9, assemble = 1e9, factorise = 1e9, solve = 1e9, refine = 1e9, recover = 1e9, report = 1e9,
         json = 1e9;
  double eigenFactorise = 1e9, eigenSolve = 1e9;  // Eigen's, where the build prefers another
};

void run(int pisos, int vanos, int repetitions) {
  using namespace portico;
  const std::string bytes = testing::wholeFileOf(
      testing::regularFrame(static_cast<std::int16_t>(pisos), static_cast<std::int16_t>(vanos)));
  Stages best;
  int unknowns = 0;
  double residual = 0, relativeError = 0;
  int refinements = 0;
  std::size_t reportBytes = 0, jsonBytes = 0;
  const char* solverName = "";
  for (int r = 0; r < repetitions; ++r) {
    Clock::time_point t = Clock::now();
    const datos::Datos d = datos::readDatos(bytes);
    best.read = std::min(best.read, secondsSince(t));

    t = Clock::now();
    const calc::Model model = calc::buildModel(d);
    const calc::LinearSystem system = calc::assemble(model);
    best.assemble = std::min(best.assemble, secondsSince(t));

    // Factorises K and solves with one solver, keeping the best times of both.
    const auto factoriseAndSolve = [&](calc::SparseSolver& solver, double& bestFactorise, double& bestSolve) {
      Clock::time_point start = Clock::now();
      calc::factorise(model, system, solver);
      bestFactorise = std::min(bestFactorise, secondsSince(start));
      start = Clock::now();
      Eigen::VectorXd solution = solver.solve(system.loads);
      bestSolve = std::min(bestSolve, secondsSince(start));
      return solution;
    };
    const auto solver = calc::makeSparseSolver();
    solverName = solver->name();
    factoriseAndSolve(*solver, best.factorise, best.solve);
    t = Clock::now();
    const calc::Solution solution = calc::solve(model, system, *solver);
    best.refine = std::min(best.refine, secondsSince(t));
    const Eigen::VectorXd& u = solution.u;

    if (const auto eigen = calc::makeEigenSolver(); std::string(solverName) != eigen->name()) {
      const Eigen::VectorXd check = factoriseAndSolve(*eigen, best.eigenFactorise, best.eigenSolve);
      if (!((check - u).lpNorm<Eigen::Infinity>() <= 1e-9 * u.lpNorm<Eigen::Infinity>())) {
        std::printf("  the two factorisations disagree\n");
      }
    }

    t = Clock::now();
    const calc::Analysis a = calc::recover(model, system, u, solution.low);
    best.recover = std::min(best.recover, secondsSince(t));

    t = Clock::now();
    reportBytes = calc::reportText(d, a).size();
    best.report = std::min(best.report, secondsSince(t));

    t = Clock::now();
    jsonBytes = calc::resultsJson(d, a).size();
    best.json = std::min(best.json, secondsSince(t));
    unknowns = model.unknowns;
    residual = a.residual;
    refinements = solution.refinements;
    relativeError = solution.relativeError;
  }
  const double total = best.read + best.assemble + best.factorise + best.refine + best.recover + best.report;
  std::printf("%d floors x %d bays: %d unknowns, %s, residual %.1e after %d refinements, estimated error %.1e\n",
              pisos, vanos, unknowns, solverName, residual, refinements, relativeError);
  std::printf("  read %8.4f s  assemble %8.4f s  factorise %8.4f s  solve once %8.4f s\n", best.read,
              best.assemble, best.factorise, best.solve);
  std::printf("  solve, refine and estimate %8.4f s\n", best.refine);
  std::printf("  recover %8.4f s  report %8.4f s (%zu bytes)  json %8.4f s (%zu bytes)\n", best.recover,
              best.report, reportBytes, best.json, jsonBytes);
  std::printf("  read to report %8.4f s\n", total);
  if (best.eigenFactorise < 1e9) {
    std::printf("  for comparison, Eigen SimplicialLDLT (AMD): factorise %8.4f s  solve %8.4f s\n",
                best.eigenFactorise, best.eigenSolve);
  }
}

// --modes 6 stage by stage, with the elements per bar that the modes call
// for: cutting the bars and assembling K and M, factorising K, the
// eigen-solution, and the report and JSON; the best of the repetitions.
void runModes(int pisos, int vanos, int repetitions) {
  using namespace portico;
  const std::string bytes = testing::wholeFileOf(
      testing::regularFrame(static_cast<std::int16_t>(pisos), static_cast<std::int16_t>(vanos)));
  const datos::Datos d = datos::readDatos(bytes);
  const int elements = calc::naturalModes(d, 6).elementsPerBar;
  double assemble = 1e9, factorise = 1e9, eigen = 1e9, text = 1e9;
  int unknowns = 0;
  double period = 0;
  for (int r = 0; r < repetitions; ++r) {
    Clock::time_point t = Clock::now();
    const calc::RefinedModel refined = calc::refine(calc::buildModel(d), elements);
    const calc::LinearSystem system = calc::assemble(refined.model);
    const calc::MassMatrix mass = calc::assembleMass(refined.model, calc::nodalMasses(d, refined.model.nodeCount()));
    assemble = std::min(assemble, secondsSince(t));
    t = Clock::now();
    const auto solver = calc::makeSparseSolver();
    calc::factorise(refined.model, system, *solver);
    factorise = std::min(factorise, secondsSince(t));
    t = Clock::now();
    const calc::ModalAnalysis modal = calc::naturalModes(refined.model, system.stiffness, *solver,
                                                         calc::nodalMasses(d, refined.model.nodeCount()),
                                                         refined.fileNodes, 6);
    eigen = std::min(eigen, secondsSince(t));
    t = Clock::now();
    const std::size_t size = calc::modalReport(modal).size() + calc::modalJson(modal).size();
    text = std::min(text, secondsSince(t) + 0 * static_cast<double>(size));
    unknowns = refined.model.unknowns;
    period = modal.modes.empty() ? 0 : modal.modes[0].period;
  }
  std::printf("%d floors x %d bays, --modes 6: %d elements a bar, %d unknowns, T1 %.4f s\n", pisos, vanos, elements,
              unknowns, period);
  std::printf("  cut and assemble K, M %8.4f s  factorise %8.4f s  eigen-solution %8.4f s  report and json %8.4f s\n",
              assemble, factorise, eigen, text);
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const Clock::time_point start = Clock::now();
  const double startProcessor = processorSeconds();
  run(216, 150, repetitions);
  run(150, 216, repetitions);
  run(10, 5, repetitions);
  runModes(216, 150, repetitions);
  runModes(150, 216, repetitions);
  runModes(10, 5, repetitions);
  // Processor time well past the time on the clock shows threads that work,
  // or spin, beside the one that computes.
  std::printf("the whole run: %.2f s on the clock, %.2f s of processor time\n", secondsSince(start),
              processorSeconds() - startProcessor);
  std::error_code error;
  const auto threads = std::distance(std::filesystem::directory_iterator("/proc/self/task", error),
                                     std::filesystem::directory_iterator());
  if (!error) std::printf("threads of the process %ld\n", static_cast<long>(threads));
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak memory (resident) %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024);
  return 0;
}
