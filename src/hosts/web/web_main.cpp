// The program in a web page: one run of the dialogue, then what it left for
// the page. The page starts a run with porticoRun() and learns how it ended
// from porticoPage.runEnded(end), called once the end sequence is done:
//
//   end.status        the exit status: 0 finished, 1 an error report, 130 the break
//   end.datos         every byte written to DATOS (a Uint8Array)
//   end.picture       the frame's picture as portico-svg draws it (SVG text), or
//                     "" when DATOS holds no frame to draw
//   end.pictureError  why there is no picture, or ""
//
// Built with portico-calc's modules (PORTICO_WEB_CALC), a run that completed
// is analysed as well, and end.analysis is
//   { report, diagrams, error }  the report as portico-calc writes it, the
//                                diagrams (SVG text), or why the structure
//                                cannot be solved (the other two "")
// and null for a run that did not complete.

#include <emscripten.h>

#include <string>

#include "datos/datos_reader.hpp"
#include "hosts/web/web_page.hpp"
#include "runframe/program.hpp"
#include "svg/frame_svg.hpp"

#ifdef PORTICO_WEB_CALC
#include "calc/analysis.hpp"
#include "calc/diagrams_svg.hpp"
#include "calc/results_text.hpp"
#endif

namespace {

// clang-format off
EM_JS(void, pageRunEnded, (int status, const char* datos, int datosSize, const char* picture,
                           int pictureSize, const char* pictureError, int analysed,
                           const char* report, int reportSize, const char* diagrams,
                           int diagramsSize, const char* analysisError), {
  Module.porticoPage.runEnded({
    status: status,
    datos: HEAPU8.slice(datos, datos + datosSize),
    picture: UTF8ToString(picture, pictureSize),
    pictureError: UTF8ToString(pictureError),
    analysis: analysed ? {
      report: UTF8ToString(report, reportSize),
      diagrams: UTF8ToString(diagrams, diagramsSize),
      error: UTF8ToString(analysisError),
    } : null,
  });
});
// clang-format on

struct Results {
  std::string picture;
  std::string pictureError;
  bool analysed = false;
  std::string report;
  std::string diagrams;
  std::string analysisError;
};

Results resultsOf(const std::string& bytes, bool complete) {
  Results results;
  portico::datos::Datos datos;
  try {
    datos = portico::datos::readDatos(bytes);
  } catch (const portico::datos::DatosError& e) {
    results.pictureError = "DATOS:" + std::to_string(e.line()) + ": expected " + e.expected();
    return results;
  }
  results.picture = portico::svg::frameSvg(datos);
#ifdef PORTICO_WEB_CALC
  if (complete) {
    results.analysed = true;
    try {
      const portico::calc::Analysis analysis = portico::calc::analyse(datos);
      results.report = portico::calc::reportText(datos, analysis);
      results.diagrams = portico::calc::diagramsSvg(datos, analysis);
    } catch (const portico::calc::StructureError& e) {
      results.analysisError = e.what();
    }
  }
#else
  (void)complete;
#endif
  return results;
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void porticoRun() {
  const int status = portico::startUp();
  const auto& files = portico::pageFiles();
  const auto found = files.find("DATOS");
  const std::string datos = found != files.end() ? found->second : std::string();
  const Results r = resultsOf(datos, status == portico::kExitFinished);
  pageRunEnded(status, datos.data(), static_cast<int>(datos.size()), r.picture.data(),
               static_cast<int>(r.picture.size()), r.pictureError.c_str(), r.analysed ? 1 : 0,
               r.report.data(), static_cast<int>(r.report.size()), r.diagrams.data(),
               static_cast<int>(r.diagrams.size()), r.analysisError.c_str());
}
