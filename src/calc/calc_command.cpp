#include "calc/calc_command.hpp"

#include <cstdio>

#include "calc/analysis.hpp"
#include "calc/beam_column.hpp"
#include "calc/frame_model.hpp"
#include "calc/stability_text.hpp"
#include "calc/diagrams_svg.hpp"
#include "calc/modal.hpp"
#include "calc/stiffness_method.hpp"
#include "calc/results_text.hpp"
#include "datos/datos_program.hpp"

namespace portico::calc {

namespace {

constexpr const char* kHelp =
    "usage: portico-calc [FILE] [-o OUT] [--json] [--svg OUT.svg] [--stability] [--second-order]\n"
    "                    [--modes N]\n"
    "Analyses the plane frame described by the data file FILE (DATOS in the current\n"
    "directory by default, - for standard input) by the stiffness method, and\n"
    "writes its node displacements, support reactions and bar end forces as a\n"
    "report in Spanish, or as JSON.\n"
    "\n"
    "  -o, --output OUT  write the results to OUT (- for standard output, the\n"
    "                    default); OUT is replaced only once the results are\n"
    "                    complete, and never when it is FILE itself (or the\n"
    "                    file on standard input, for FILE -)\n"
    "      --json        write the results as JSON instead of the report\n"
    "      --svg OUT.svg also draw the diagrams (the deformed shape and the\n"
    "                    reactions, the bending moment, the shear and the axial\n"
    "                    force) as an SVG picture to OUT.svg (- for standard\n"
    "                    output, when -o names a file); never FILE nor OUT;\n"
    "                    OUT and OUT.svg are replaced together, or neither\n"
    "      --stability   also find the critical load factors alpha_1 to alpha_3\n"
    "                    (every load times alpha) and their buckling modes, with\n"
    "                    the verdict on alpha_cr\n"
    "      --second-order\n"
    "                    give the results of the second-order analysis (the\n"
    "                    equilibrium in the deflected shape) instead of the\n"
    "                    first-order ones; refused when alpha_cr <= 1\n"
    "      --modes N     also the first N natural modes (1 to 50): periods,\n"
    "                    frequencies, effective masses and shapes, with masses\n"
    "                    from the downward loads; with --svg the first three\n"
    "                    mode shapes too\n"
    "  -h, --help        show this help and exit\n"
    "  -V, --version     show the name and version and exit\n"
    "\n"
    "Exit status: 0 when the results are written; 1 when FILE is not a DATOS file,\n"
    "its structure cannot be solved, or a file cannot be read or written; 2 for a\n"
    "wrong command line, or an OUT that is FILE.\n"
    "\n"
#ifdef PORTICO_TEXT_MANUALS
    // The release archive, where no man is at hand, has the page as text.
    "The manual: portico-calc.txt, beside portico-calc.exe\n";
#else
    "The manual: man portico-calc\n";
#endif

// The first natural modes as the diagrams draw them, along every bar.
std::vector<ShapeView> modeViews(const ModalAnalysis& modal) {
  std::vector<ShapeView> views;
  for (const NaturalMode& mode : modal.modes) {
    if (mode.modelShape.empty()) break;
    char heading[160];
    std::snprintf(heading, sizeof heading, "Modo %d: T = %.4f s, f = %.4g Hz (forma modal)", mode.mode, mode.period,
                  mode.frequency);
    ShapeView view{heading, {}};
    for (const std::vector<int>& nodes : modal.barNodes) {
      std::vector<NodeDisplacement>& points = view.bars.emplace_back();
      for (const int node : nodes) points.push_back(mode.modelShape[static_cast<std::size_t>(node)]);
    }
    views.push_back(std::move(view));
  }
  return views;
}

// The results of the frame: the report, or the JSON; and the diagrams when
// --svg names their file.
datos::ProgramResults results(const datos::ProgramOptions& options, const datos::Datos& frame) {
  try {
    const std::unique_ptr<SparseSolver> solver = makeSparseSolver();
    Analysis analysis = analyse(frame, *solver);
    const bool json = options.has("--json");
    const bool wantsStability = options.has("--stability");
    const bool wantsSecondOrder = options.has("--second-order");
    std::string text, members;
    if (wantsStability || wantsSecondOrder) {
      const Model model = buildModel(frame);
      BeamColumnFrame beamColumns = beamColumnFrame(model, elementsPerBarFor(model));
      const Stability buckling = stability(beamColumns);
      std::string sections;
      if (wantsStability) {
        sections += stabilityReport(buckling);
        members += "," + stabilityJson(buckling);
      }
      if (wantsSecondOrder) {
        const SecondOrder second = secondOrder(beamColumns, buckling);
        analysis = second.analysis;
        sections += secondOrderReport(second);
        members = ",\"analysis\":\"second_order\"" + members;
        char amplification[64];
        std::snprintf(amplification, sizeof amplification, ",\"sway_amplification\":");
        members += amplification;
        appendRoundTrip(members, second.swayAmplification);
      } else {
        members = ",\"analysis\":\"first_order\"" + members;
      }
      text = json ? withMembers(resultsJson(frame, analysis), members)
                  : (wantsSecondOrder ? headedSecondOrder(reportText(frame, analysis)) : reportText(frame, analysis)) + sections;
    } else {
      text = json ? resultsJson(frame, analysis) : reportText(frame, analysis);
    }
    // The modes, of the frame's own stiffness: the first-order analysis's
    // factorisation serves them.
    std::vector<ShapeView> shapes;
    if (const int count = options.numberOf("--modes"); count > 0) {
      const ModalAnalysis modal = naturalModes(frame, count, 0, solver.get());
      text = json ? withMembers(std::move(text), modalJson(modal)) : text + modalReport(modal);
      if (!options.outputOf("--svg").empty()) shapes = modeViews(modal);
    }
    datos::ProgramResults made{{{options.output, std::move(text)}}, "", analysis.warnings};
    const std::string diagrams = options.outputOf("--svg");
    if (!diagrams.empty()) made.outputs.push_back({diagrams, diagramsSvg(frame, analysis, shapes)});
    return made;
  } catch (const StructureError& e) {
    return {{}, e.what()};
  }
}

}  // namespace

int runCalcCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                   std::ostream& err) {
  const datos::ProgramDescription program{"portico-calc",
                                          kHelp,
                                          "the results are not written over it",
                                          {"--json", "--stability", "--second-order"},
                                          {"--svg"},
                                          {{"--modes", 1, kMaxModes}}};
  return datos::runDatosProgram(program, args, in, out, err, results);
}

}  // namespace portico::calc
