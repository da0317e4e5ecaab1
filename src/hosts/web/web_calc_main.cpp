// portico-calc's analysis in a web page, a program of its own that the page
// loads only once a run has completed: porticoAnalyse(bytes, size) reads the
// bytes of DATOS, analyses the frame and hands the page
// porticoAnalysed({ report, diagrams, error }): the report as portico-calc
// writes it and the diagrams (SVG text), or why DATOS or its structure cannot
// be analysed (the other two "").

#include <emscripten.h>

#include <string>
#include <string_view>

#include "calc/analysis.hpp"
#include "calc/diagrams_svg.hpp"
#include "calc/results_text.hpp"
#include "datos/datos_reader.hpp"

namespace {

// clang-format off
EM_JS(void, pageAnalysed, (const char* report, int reportSize, const char* diagrams,
                           int diagramsSize, const char* error), {
  Module.porticoAnalysed({
    report: UTF8ToString(report, reportSize),
    diagrams: UTF8ToString(diagrams, diagramsSize),
    error: UTF8ToString(error),
  });
});
// clang-format on

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void porticoAnalyse(const char* bytes, int size) {
  std::string report;
  std::string diagrams;
  std::string error;
  try {
    const auto datos = portico::datos::readDatos(std::string_view(bytes, static_cast<std::size_t>(size)));
    const portico::calc::Analysis analysis = portico::calc::analyse(datos);
    report = portico::calc::reportText(datos, analysis);
    diagrams = portico::calc::diagramsSvg(datos, analysis);
  } catch (const portico::datos::DatosError& e) {
    error = portico::datos::datosErrorText("DATOS", e);
  } catch (const portico::calc::StructureError& e) {
    error = e.what();
  }
  pageAnalysed(report.data(), static_cast<int>(report.size()), diagrams.data(),
               static_cast<int>(diagrams.size()), error.c_str());
}
