// portico-calc's analysis in a web page, a program of its own that the page
// loads only once a run has completed: porticoAnalyse(bytes, size) reads the
// bytes of DATOS, analyses the frame and hands the page
// porticoAnalysed({ report, diagrams, summary, error }): the report as
// portico-calc writes it, the diagrams (SVG text), and the sections that
// `portico-calc --stability --modes 3` adds to it (the critical load factors
// with their verdict, the first periods), or why DATOS or its structure cannot
// be analysed (the other three "").

#include <emscripten.h>

#include <string>
#include <string_view>

#include "calc/analysis.hpp"
#include "calc/beam_column.hpp"
#include "calc/diagrams_svg.hpp"
#include "calc/modal.hpp"
#include "calc/results_text.hpp"
#include "calc/stability_text.hpp"
#include "datos/datos_reader.hpp"

namespace {

// clang-format off
EM_JS(void, pageAnalysed, (const char* report, int reportSize, const char* diagrams,
                           int diagramsSize, const char* summary, int summarySize, const char* error), {
  Module.porticoAnalysed({
    report: UTF8ToString(report, reportSize),
    diagrams: UTF8ToString(diagrams, diagramsSize),
    summary: UTF8ToString(summary, summarySize),
    error: UTF8ToString(error),
  });
});
// clang-format on

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void porticoAnalyse(const char* bytes, int size) {
  std::string report;
  std::string diagrams;
  std::string summary;
  std::string error;
  try {
    const auto datos = portico::datos::readDatos(std::string_view(bytes, static_cast<std::size_t>(size)));
    const portico::calc::Analysis analysis = portico::calc::analyse(datos);
    report = portico::calc::reportText(datos, analysis);
    diagrams = portico::calc::diagramsSvg(datos, analysis);
    // The page's frames are small: these take a moment. Where they cannot be
    // found the report still stands, and the summary says why.
    try {
      summary = portico::calc::stabilityReport(portico::calc::stability(datos)) +
                portico::calc::modalReport(portico::calc::naturalModes(datos, 3));
      summary.erase(0, summary.find_first_not_of('\n'));
    } catch (const portico::calc::StructureError& e) {
      summary = std::string("Sin estabilidad ni periodos: ") + e.what();
    }
  } catch (const portico::datos::DatosError& e) {
    error = portico::datos::datosErrorText("DATOS", e);
  } catch (const portico::calc::StructureError& e) {
    error = e.what();
  }
  pageAnalysed(report.data(), static_cast<int>(report.size()), diagrams.data(),
               static_cast<int>(diagrams.size()), summary.data(), static_cast<int>(summary.size()), error.c_str());
}
