// What the page makes of the bytes of a DATOS, a program of its own that the
// page runs away from the terminal (in a worker): the picture as portico-svg
// draws it, and portico-calc's analysis. NAME is how the file is named in the
// messages, as the command line names the file it reads.
//
//   porticoDraw(bytes, size, name)     hands the page porticoDrawn({ picture, error })
//   porticoAnalyse(bytes, size, name)  hands the page porticoAnalysed({ report, diagrams, error })
//
// picture, report and diagrams are the texts that the programs write (SVG or
// the report), or "" with error the line that the program writes on stderr
// when it refuses the file or its structure. Between the stages of the
// analysis the page hears porticoStage(name): "analysis", "report",
// "diagrams".

#include <emscripten.h>

#include <string>
#include <string_view>

#include "calc/analysis.hpp"
#include "calc/diagrams_svg.hpp"
#include "calc/results_text.hpp"
#include "datos/datos_reader.hpp"
#include "svg/frame_svg.hpp"

namespace {

// clang-format off
EM_JS(void, pageDrawn, (const char* picture, int pictureSize, const char* error), {
  Module.porticoDrawn({
    picture: UTF8ToString(picture, pictureSize),
    error: UTF8ToString(error),
  });
});
EM_JS(void, pageAnalysed, (const char* report, int reportSize, const char* diagrams,
                           int diagramsSize, const char* error), {
  Module.porticoAnalysed({
    report: UTF8ToString(report, reportSize),
    diagrams: UTF8ToString(diagrams, diagramsSize),
    error: UTF8ToString(error),
  });
});
EM_JS(void, pageStage, (const char* stage), {
  if (Module.porticoStage) Module.porticoStage(UTF8ToString(stage));
});
// clang-format on

std::string_view bytesOf(const char* bytes, int size) {
  return std::string_view(bytes, static_cast<std::size_t>(size));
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

extern "C" EMSCRIPTEN_KEEPALIVE void porticoAnalyse(const char* bytes, int size, const char* name) {
  std::string report;
  std::string diagrams;
  std::string error;
  try {
    const auto datos = portico::datos::readDatos(bytesOf(bytes, size));
    pageStage("analysis");
    const portico::calc::Analysis analysis = portico::calc::analyse(datos);
    pageStage("report");
    report = portico::calc::reportText(datos, analysis);
    pageStage("diagrams");
    diagrams = portico::calc::diagramsSvg(datos, analysis);
  } catch (const portico::datos::DatosError& e) {
    error = "portico-calc: " + portico::datos::datosErrorText(name, e);
  } catch (const portico::calc::StructureError& e) {
    error = std::string("portico-calc: ") + name + ": " + e.what();
  }
  pageAnalysed(report.data(), static_cast<int>(report.size()), diagrams.data(),
               static_cast<int>(diagrams.size()), error.c_str());
}
