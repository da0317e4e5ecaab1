// The program in a web page: one run of the dialogue, then what it left for
// the page. The page starts a run with porticoRun() and learns how it ended
// from porticoPage.runEnded(end), called once the end sequence is done:
//
//   end.status        the exit status: 0 finished, 1 an error report, 130 the break
//   end.datos         every byte written to DATOS (a Uint8Array)
//
// The picture and the analysis of DATOS are made apart from the dialogue
// (web_calc_main.cpp), where they cannot hold up the terminal.

#include <emscripten.h>

#include <string>

#include "hosts/web/web_page.hpp"
#include "runframe/program.hpp"

namespace {

// clang-format off
EM_JS(void, pageRunEnded, (int status, const char* datos, int datosSize), {
  Module.porticoPage.runEnded({
    status: status,
    datos: HEAPU8.slice(datos, datos + datosSize),
  });
});
// clang-format on

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void porticoRun() {
  const int status = portico::startUp();
  const auto& files = portico::pageFiles();
  const auto found = files.find("DATOS");
  const std::string datos = found != files.end() ? found->second : std::string();
  pageRunEnded(status, datos.data(), static_cast<int>(datos.size()));
}
