/*
 * Turns a command line into the analysis of a plane frame and the texts it writes: a report or
 * JSON, and optionally an SVG of diagrams. runCalcCommand describes the options and hands
 * results() to datos::runDatosProgram as the callback that does the calculation. A plain request
 * takes a short path through analyse(frame); stability, second order or modes take a longer one
 * that keeps the model, K and its factorisation for the later analyses. There, report sections and
 * JSON members are gathered as the analyses run and joined to the main results at the end. A
 * StructureError on either path becomes the program's message, with no outputs.
 */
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

// The preprocessor picks the last line, and each branch carries the semicolon that ends the
// literal. The ranges and defaults here are plain text, so a change to kMaxModes or to the option
// table in runCalcCommand has to be repeated by hand.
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

// The alpha of a heading: "130.25".
std::string alphaHeading(double alpha) {
  // snprintf cuts a longer number to 47 characters and the terminator, so a huge alpha shortens
  // the heading but cannot overrun it.
  char text[48];
  std::snprintf(text, sizeof text, "%.2f", alpha);
  return text;
}

// The first natural modes as the diagrams draw them, along every bar.
std::vector<ModeView> modeViews(const ModalAnalysis& modal) {
  std::vector<ModeView> views;
  for (const NaturalMode& mode : modal.modes) {
    // Stops at the first mode without a shape, since the lookup below would index an empty vector;
    // the result may therefore hold fewer views than there are modes.
    if (mode.modelShape.empty()) break;
    char heading[160];
    // A first mode with period 0.5 and frequency 2 reads "Modo 1: T = 0.5000 s, f = 2 Hz (forma
    // modal)": %.4f keeps the trailing zeros, %.4g drops them.
    std::snprintf(heading, sizeof heading, "Modo %d: T = %.4f s, f = %.4g Hz (forma modal)", mode.mode, mode.period,
                  mode.frequency);
    ModeView view{heading, {}};
    for (const std::vector<int>& nodes : modal.barNodes) {
      std::vector<NodeDisplacement>& points = view.bars.emplace_back();
      // barNodes holds indices into modelShape, so a node listed for two bars has its displacement
      // copied into both.
      for (const int node : nodes) points.push_back(mode.modelShape[static_cast<std::size_t>(node)]);
    }
    views.push_back(std::move(view));
  }
  return views;
}

// The results of the frame: the report, or the JSON; and the diagrams when
// --svg names their file. With --stability or --second-order, the frame as
// beam-columns adds its sections and keys, or replaces the results.
datos::ProgramResults results(const datos::ProgramOptions& options, const datos::Datos& frame) {
  try {
    const bool json = options.has("--json");
    const bool wantsStability = options.has("--stability");
    const bool wantsSecondOrder = options.has("--second-order");
    const std::string diagrams = options.outputOf("--svg");
    const int modeCount = options.numberOf("--modes");
    // A count of 0 stands for no --modes; the option's lower limit of 1 keeps the two apart.
    if (!wantsStability && !wantsSecondOrder && modeCount == 0) {
      // The model and K go once the first-order results are found.
      const Analysis analysis = analyse(frame);
      datos::ProgramResults made{
          {{options.output, json ? resultsJson(frame, analysis) : reportText(frame, analysis)}}, "", analysis.warnings};
      if (!diagrams.empty()) made.outputs.push_back({diagrams, diagramsSvg(frame, analysis)});
      return made;
    }

    // The model, K and its factorisation, kept for the analyses that follow.
    const Model model = buildModel(frame);
    const LinearSystem system = assemble(model);
    // The solver is lent, not given, to the analyses below, so it has to outlive beamColumns and
    // firstOrder. analyse() must come first, as it leaves in the solver the factorisation that
    // they reuse.
    const std::unique_ptr<SparseSolver> solver = makeSparseSolver();
    Analysis analysis = analyse(model, system, *solver);
    const FirstOrderSystem firstOrder{model, system, *solver};
    std::string sections;
    std::string members;
    std::vector<ShapeView> shapes;
    // A copy, because a second-order run changes the title for the picture alone; the report and
    // the JSON still take the untouched frame.
    datos::Datos drawn = frame;
    if (wantsStability || wantsSecondOrder) {
      // Serves both options. The critical load is sought even for --second-order alone, because
      // secondOrder() takes the Stability as its argument.
      const BeamColumnFrame beamColumns = beamColumnFrame(model, analysis, elementsPerBarFor(model), &firstOrder);
      // Without --stability only alpha_1 is needed, to refuse a frame past it.
      const Stability buckling = stability(beamColumns, wantsStability ? 3 : 1);
      // Members start with a comma because they follow those of resultsJson. With both options the
      // text grows to ,"analysis":"second_order", then the stability members, then
      // ,"sway_amplification": and its number. With --modes alone it stays empty, so no "analysis"
      // key appears.
      members = wantsSecondOrder ? ",\"analysis\":\"second_order\"" : ",\"analysis\":\"first_order\"";
      if (wantsStability) {
        sections += stabilityReport(buckling);
        members += "," + stabilityJson(buckling);
        // A frame without compression has no modes, and front() on an empty vector is undefined.
        if (!buckling.modes.empty()) {
          shapes.push_back({"buckling-view",
                            "Primer modo de pandeo, α₁ = " + alphaHeading(buckling.modes.front().alpha) +
                                " (su mayor desplazamiento, 1 m)",
                            buckling.modes.front().shape});
        }
      }
      if (wantsSecondOrder) {
        // Throws when alpha_cr <= 1 or the iteration does not converge; the stability sections
        // already gathered are then lost too, and only the message remains.
        const SecondOrder second = secondOrder(beamColumns, buckling);
        // The first order's warnings on K's accuracy hold for K + K_G too.
        std::vector<std::string> warnings = std::move(analysis.warnings);
        // The warnings had to be moved out first, as this assignment overwrites the whole
        // analysis, its warnings included.
        analysis = second.analysis;
        analysis.warnings = std::move(warnings);
        sections += secondOrderReport(second);
        members += ",\"sway_amplification\":";
        appendRoundTrip(members, second.swayAmplification);
        drawn.titulo += " - segundo orden";  // the diagrams' heading
      }
    }
    // The modes, of the frame's own stiffness: the first-order analysis's
    // factorisation serves them.
    std::vector<ModeView> modes;
    std::string modal;
    if (modeCount > 0) {
      const ModalAnalysis found = naturalModes(frame, modeCount, 0, &firstOrder);
      modal = json ? modalJson(found) : modalReport(found);
      if (!diagrams.empty()) modes = modeViews(found);
    }
    std::string text;
    if (json) {
      // Both forms were built along the way: JSON leaves sections unused, and the report leaves
      // members unused.
      text = withMembers(resultsJson(frame, analysis), members + modal);
    } else {
      text = reportText(frame, analysis, wantsSecondOrder ? ReportOrder::Second : ReportOrder::First);
      text += sections + modal;
    }
    datos::ProgramResults made{{{options.output, text}}, "", analysis.warnings};
    // shapes and modes may be empty here, for instance shapes when only --modes was given.
    if (!diagrams.empty()) made.outputs.push_back({diagrams, diagramsSvg(drawn, analysis, shapes, modes)});
    return made;
  } catch (const StructureError& e) {
    // Only StructureError is turned into a message; others, such as the std::bad_alloc a solver
    // may throw, pass on to the caller.
    return {{}, e.what()};
  }
}

}  // namespace

int runCalcCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                   std::ostream& err) {
  // The option names must match, letter for letter, those that results() looks up.
  const datos::ProgramDescription program{"portico-calc",
                                          kHelp,
                                          "the results are not written over it",
                                          {"--json", "--stability", "--second-order"},
                                          {"--svg"},
                                          {{"--modes", 1, kMaxModes}}};
  return datos::runDatosProgram(program, args, in, out, err, results);
}

}  // namespace portico::calc
