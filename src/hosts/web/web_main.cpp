// The program in a web page: one run of the dialogue, then what it left for
// the page. The page starts a run with porticoRun() and learns how it ended
// from porticoPage.runEnded(end), called once the end sequence is done:
//
//   end.status        the exit status: 0 finished, 1 an error report, 130 the break
//   end.datos         every byte written to DATOS (a Uint8Array)
//   end.picture       the frame's picture as portico-svg draws it (SVG text), or
//                     "" when DATOS holds no frame to draw
//   end.pictureError  why there is no picture, or ""

#include <emscripten.h>

#include <string>

#include "datos/datos_reader.hpp"
#include "hosts/web/web_page.hpp"
#include "runframe/program.hpp"
#include "svg/frame_svg.hpp"

namespace {

// clang-format off
EM_JS(void, pageRunEnded, (int status, const char* datos, int datosSize, const char* picture,
                           int pictureSize, const char* pictureError), {
  Module.porticoPage.runEnded({
    status: status,
    datos: HEAPU8.slice(datos, datos + datosSize),
    picture: UTF8ToString(picture, pictureSize),
    pictureError: UTF8ToString(pictureError),
  });
});
// clang-format on

struct Picture {
  std::string svg;
  std::string error;
};

Picture drawFrame(const std::string& datos) {
  Picture picture;
  try {
    picture.svg = portico::svg::frameSvg(portico::datos::readDatos(datos));
  } catch (const portico::datos::DatosError& e) {
    picture.error = portico::datos::datosErrorText("DATOS", e);
  }
  return picture;
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void porticoRun() {
  const int status = portico::startUp();
  const auto& files = portico::pageFiles();
  const auto found = files.find("DATOS");
  const std::string datos = found != files.end() ? found->second : std::string();
  const Picture picture = drawFrame(datos);
  pageRunEnded(status, datos.data(), static_cast<int>(datos.size()), picture.svg.data(),
               static_cast<int>(picture.svg.size()), picture.error.c_str());
}
