// What the page makes of the bytes of a DATOS, a program of its own that the
// page runs away from the terminal (in workers): the picture as portico-svg
// draws it, and portico-calc's analysis. NAME is how the file is named in the
// messages, as the command line names the file it reads.
//
//   porticoDraw(bytes, size, name)   hands the page porticoDrawn({ picture, error })
//   porticoAnalyse(bytes, size, name, views)
//                                    hands the page porticoReported({ report }) as soon
//                                    as the report is written, draws the views of the
//                                    diagrams in VIEWS (a bit a view, 1 << index) and
//                                    keeps them and the analysis for porticoFinish;
//                                    on a file or a structure it refuses, hands
//                                    porticoAnalysed({ diagrams, summary, error }) at
//                                    once, with the error, and keeps nothing
//   porticoAddView(index, bytes, size, dropped)
//                                    a view drawn by another worker (porticoDrawViews),
//                                    for porticoFinish
//   porticoFinish()                  draws the views that no worker drew, puts the
//                                    diagrams together, finds the summary and hands
//                                    porticoAnalysed({ diagrams, summary, error })
//   porticoDrawViews(bytes, size, views)
//                                    analyses the file and hands the views in VIEWS,
//                                    porticoView({ index, svg, dropped }) each, to be
//                                    added to another worker's; nothing on a file or a
//                                    structure it refuses (the other worker says why)
//   porticoWarmUp()                  draws and analyses a small frame of its own and
//                                    hands nothing
//
// picture, report, diagrams and svg are the bytes (UTF-8, a Uint8Array each) of the
// texts that the programs write (SVG or the report), empty with error the line that the program writes on stderr
// when it refuses the file or its structure (then no report is handed); summary is what
// `portico-calc --stability --modes 3` adds to the report (the critical load
// factors with their verdict, the first periods), or why they cannot be found. Between the stages of the
// analysis the page hears porticoStage(name): "analysis", "report",
// "diagrams", "summary". Workers that each analyse the file and draw some of
// the views finish the diagrams of a large frame sooner than one.
//
// The engine compiles a function into fast code only once it has run a
// while, and a call already under way goes on in the first, slower code: the
// factorisation of a large frame is one such call of seconds, which runs
// twice as fast once the module has been warmed up. The page warms each of
// its workers up on the small frame while the dialogue runs.

#include <emscripten.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "calc/analysis.hpp"
#include "calc/beam_column.hpp"
#include "calc/diagrams_svg.hpp"
#include "calc/modal.hpp"
#include "calc/results_text.hpp"
#include "calc/stability_text.hpp"
#include "datos/datos_reader.hpp"
#include "frame/data_file_writer.hpp"
#include "frame/frame_data.hpp"
#include "hosts/web/memory_file_services.hpp"
#include "svg/frame_svg.hpp"
#include "textio/numeric_template.hpp"
#include "textio/output_file.hpp"

namespace {

// clang-format off
// (The large texts as bytes, copied once: as strings they would be decoded
// here and encoded again for the page's files.)
EM_JS(void, pageDrawn, (const char* picture, int pictureSize, const char* error), {
  Module.porticoDrawn({
    picture: HEAPU8.slice(picture, picture + pictureSize),
    error: UTF8ToString(error),
  });
});
EM_JS(void, pageReported, (const char* report, int reportSize), {
  Module.porticoReported({ report: HEAPU8.slice(report, report + reportSize) });
});
EM_JS(void, pageAnalysed, (const char* diagrams, int diagramsSize, const char* summary, int summarySize,
                           const char* error), {
  Module.porticoAnalysed({
    diagrams: HEAPU8.slice(diagrams, diagrams + diagramsSize),
    summary: UTF8ToString(summary, summarySize),
    error: UTF8ToString(error),
  });
});
EM_JS(void, pageView, (int index, const char* svg, int svgSize, int dropped), {
  Module.porticoView({ index: index, svg: HEAPU8.slice(svg, svg + svgSize), dropped: dropped });
});
EM_JS(void, pageStage, (const char* stage), {
  if (Module.porticoStage) Module.porticoStage(UTF8ToString(stage));
});
// clang-format on

// The most nodes of a frame whose stability and first periods the page gives.
constexpr std::size_t kLargestSummarised = 2000;

std::string_view bytesOf(const char* bytes, int size) {
  return std::string_view(bytes, static_cast<std::size_t>(size));
}

// The DATOS of a frame of 16 floors of 3 m and 16 bays of 5 m, loaded, as
// portico writes it: large enough for every stage to run its loops many
// times, small enough to take a moment.
std::string warmUpDatos() {
  portico::FrameData frame;
  frame.titulo = "W";
  frame.numPisos = 16;
  frame.numVanos = 16;
  frame.numHipotesis = 1;
  frame.modElast = 2100000.0f;
  portico::computeCounts(frame);
  portico::createArrays(frame);
  for (std::size_t i = 1; i < frame.alturas.size(); ++i) frame.alturas[i] = 3.0f;
  for (std::size_t i = 1; i < frame.luces.size(); ++i) frame.luces[i] = 5.0f;
  frame.cargaHorizPiso = 2.0f;
  frame.cargaUnifVigas = 1.5f;
  portico::MemoryFiles files;
  portico::MemoryFileServices os(files);
  portico::OutputFile out(os);
  portico::NumericTemplate numeric;
  out.openFile(1, "DATOS", "O", 128);
  portico::DataFile file{out, numeric, 1};
  portico::writeWholeFile(file, frame);
  out.closeAllFiles();
  return files["DATOS"];
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void porticoDraw(const char* bytes, int size, const char* name) {
  std::string picture;
  std::string error;
  try {
    picture = portico::svg::frameSvg(portico::datos::readDatos(bytesOf(bytes, size)));
  } catch (const portico::datos::DatosError& e) {
    error = "portico-svg: " + portico::datos::datosErrorText(name, e);
  }
  pageDrawn(picture.data(), static_cast<int>(picture.size()), error.c_str());
}

namespace {

// The analysis whose diagrams are being put together, between porticoAnalyse
// and porticoFinish.
struct Pending {
  portico::datos::Datos datos;
  portico::calc::Analysis analysis;
  std::vector<portico::calc::DiagramsView> views;
};
std::unique_ptr<Pending> pending;

std::vector<int> viewsOf(int mask) {
  std::vector<int> indices;
  for (int k = 0; k < 4; ++k) {
    if (mask & (1 << k)) indices.push_back(k);
  }
  return indices;
}

void handAnalysed(const std::string& diagrams, const std::string& summary, const std::string& error) {
  pageAnalysed(diagrams.data(), static_cast<int>(diagrams.size()), summary.data(), static_cast<int>(summary.size()),
               error.c_str());
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void porticoAnalyse(const char* bytes, int size, const char* name, int views) {
  pending.reset();
  try {
    auto kept = std::make_unique<Pending>();
    kept->datos = portico::datos::readDatos(bytesOf(bytes, size));
    pageStage("analysis");
    kept->analysis = portico::calc::analyse(kept->datos);
    pageStage("report");
    {
      const std::string report = portico::calc::reportText(kept->datos, kept->analysis);
      pageReported(report.data(), static_cast<int>(report.size()));
    }
    pageStage("diagrams");
    kept->views = portico::calc::diagramsViews(kept->datos, kept->analysis, viewsOf(views));
    pending = std::move(kept);
  } catch (const portico::datos::DatosError& e) {
    handAnalysed("", "", "portico-calc: " + portico::datos::datosErrorText(name, e));
  } catch (const portico::calc::StructureError& e) {
    handAnalysed("", "", std::string("portico-calc: ") + name + ": " + e.what());
  }
}

extern "C" EMSCRIPTEN_KEEPALIVE void porticoAddView(int index, const char* bytes, int size, int dropped) {
  if (!pending) return;
  for (const portico::calc::DiagramsView& v : pending->views) {
    if (v.index == index) return;  // drawn here already
  }
  pending->views.push_back({index, std::string(bytesOf(bytes, size)), static_cast<std::size_t>(dropped)});
}

extern "C" EMSCRIPTEN_KEEPALIVE void porticoFinish() {
  if (!pending) return;
  const std::unique_ptr<Pending> kept = std::move(pending);
  const portico::datos::Datos& datos = kept->datos;
  std::string diagrams = portico::calc::diagramsOfViews(datos, kept->analysis, std::move(kept->views));
  // On the frames typed in a page these take a moment; on a large one they
  // would take many times the analysis, and the command line gives them.
  // Where they cannot be found the report still stands, and the summary
  // says why.
  std::string summary;
  if (datos.abscisas.size() > kLargestSummarised) {
    summary = "Sin estabilidad ni periodos en la página, que los da para pórticos de hasta " +
              std::to_string(kLargestSummarised) + " nudos: portico-calc --stability --modes 3 los da para este.\n";
  } else {
    try {
      pageStage("summary");
      summary = portico::calc::stabilityReport(portico::calc::stability(datos)) +
                portico::calc::modalReport(portico::calc::naturalModes(datos, 3));
      summary.erase(0, summary.find_first_not_of('\n'));
    } catch (const portico::calc::StructureError& e) {
      summary = std::string("Sin estabilidad ni periodos: ") + e.what() + "\n";
    }
  }
  handAnalysed(diagrams, summary, "");
}

extern "C" EMSCRIPTEN_KEEPALIVE void porticoDrawViews(const char* bytes, int size, int views) {
  try {
    const auto datos = portico::datos::readDatos(bytesOf(bytes, size));
    const portico::calc::Analysis analysis = portico::calc::analyse(datos);
    for (const portico::calc::DiagramsView& v : portico::calc::diagramsViews(datos, analysis, viewsOf(views))) {
      pageView(v.index, v.svg.data(), static_cast<int>(v.svg.size()), static_cast<int>(v.dropped));
    }
  } catch (const portico::datos::DatosError&) {
  } catch (const portico::calc::StructureError&) {
  }
}

extern "C" EMSCRIPTEN_KEEPALIVE int porticoWarmUp() {
  const std::string bytes = warmUpDatos();
  const auto datos = portico::datos::readDatos(bytes);
  const portico::calc::Analysis analysis = portico::calc::analyse(datos);
  // The sizes, so that no stage's work goes unused.
  return static_cast<int>(portico::svg::frameSvg(datos).size() + portico::calc::reportText(datos, analysis).size() +
                          portico::calc::diagramsSvg(datos, analysis).size());
}
