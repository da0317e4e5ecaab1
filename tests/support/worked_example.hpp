#pragma once
// The worked example: the session of a frame of 2 floors and 3 bays, its
// answers, the screen it leaves and the data file it writes.

#include <string>
#include <vector>

#include "frame/frame_data.hpp"

namespace portico::testing {

// The frame of the worked example: 2 floors of 3 m, bays of 5, 4 and 4 m.
inline FrameData exampleFrame() {
  FrameData frame;
  frame.titulo = "PORTICO DE PRUEBA";
  frame.numPisos = 2;
  frame.numVanos = 3;
  frame.numHipotesis = 1;
  frame.modElast = 2100000.0f;
  computeCounts(frame);
  createArrays(frame);
  frame.alturas = {0.0f, 3.0f, 3.0f};
  frame.luces = {0.0f, 5.0f, 4.0f, 4.0f};
  frame.cargaHorizPiso = 2.0f;
  frame.cargaUnifVigas = 1.5f;
  return frame;
}

// The data file of the example, every byte.
inline constexpr const char* kExampleFile =
    "PORTICO DE PRUEBA\r\n"
    "\r\n"
    "DATOS GENERALES\r\n"
    "\r\n"
    "  12     14      4      1     2100000\r\n"
    "\r\n"
    "ABSCISAS\r\n"
    "\r\n"
    "   0.00   5.00   9.00  13.00   0.00   5.00   9.00  13.00   0.00   5.00\r\n"
    "   9.00  13.00\r\n"
    "\r\n"
    "ORDENADAS\r\n"
    "\r\n"
    "   0.00   0.00   0.00   0.00   3.00   3.00   3.00   3.00   6.00   6.00\r\n"
    "   6.00   6.00\r\n"
    "\r\n"
    "BARRAS TIPO\r\n"
    "\r\n"
    "2   .000675  .09    .001333  .10\r\n"
    "\r\n"
    "DEFINICION DE BARRAS\r\n"
    "\r\n"
    "             1   5 1             2   6 1             3   7 1   4   8 1\r\n"
    "   5   6 2   5   9 1   6   7 2   6  10 1   7   8 2   7  11 1   8  12 1\r\n"
    "   9  10 2            10  11 2            11  12 2                    \r\n"
    "\r\n"
    "CARGAS EN NUDOS\r\n"
    "\r\n"
    " 2 \r\n"
    "   5  2.00 0 0   9  2.00 0 0\r\n"
    "\r\n"
    "CARGAS EN BARRAS\r\n"
    "\r\n"
    " 6 \r\n"
    "                        0                        0                        0  0\r\n"
    "  1 1.50 0 5.00 270 2   0  1 1.50 0 4.00 270 2   0  1 1.50 0 4.00 270 2   0  0\r\n"
    "  1 1.50 0 5.00 270 2      1 1.50 0 4.00 270 2      1 1.50 0 4.00 270 2       \r\n"
    "\r\n"
    "DEFINICION APOYOS\r\n"
    "\r\n"
    " 4 \r\n"
    "    1 0 0 0    2 0 0 0    3 0 0 0    4 0 0 0\r\n"
    "\r\n"
    "FIN DE DATOS\r\n"
    "\r\n"
    "FIN DE FICHERO\r\n";

// The first count lines of the example file, each with its line end.
inline std::string exampleFileLines(std::size_t count) {
  const std::string whole = kExampleFile;
  std::size_t end = 0;
  for (std::size_t i = 0; i < count; ++i) end = whole.find("\r\n", end) + 2;
  return whole.substr(0, end);
}

// A question as the screen shows it (code page 437) and the answer typed.
struct ExampleAnswer {
  std::string prompt;
  std::string answer;
};

inline const std::vector<ExampleAnswer> kExampleAnswers = {
    {"T\xA1tulo general = ", "PORTICO DE PRUEBA"},
    {"N\xA3m. pisos = ", "2"},
    {"N\xA3m. vanos = ", "3"},
    {"N\xA3m. hip\xA2t = ", "1"},
    {"M\xA2"
     "d. Elast = ",
     "2100000"},
    {"h( 1) = ", "3"},
    {"h( 2) = ", "0"},
    {"l( 1) = ", "5"},
    {"l( 2) = ", "4"},
    {"l( 3) = ", "0"},
    {"Carga horiz./piso (t) = ", "2"},
    {"Carga unif. en vigas (t/m) = ", "1.5"},
};

// The screen after the session, rows 1 to 18 without trailing blanks (code
// page 437); rows 19 to 25 are blank.
inline const std::vector<std::string> kExampleScreen = {
    "T\xA1tulo general = PORTICO DE PRUEBA",
    "N\xA3m. pisos = 2",
    "N\xA3m. vanos = 3",
    "N\xA3m. hip\xA2t = 1",
    "M\xA2"
    "d. Elast = 2100000",
    "",
    "Alturas de pisos (m)",
    "h( 1) = 3",
    "h( 2) = 0",
    "",
    "Luces de vanos (m)",
    "l( 1) = 5",
    "l( 2) = 4",
    "l( 3) = 0",
    "",
    "Carga horiz./piso (t) = 2",
    "",
    "Carga unif. en vigas (t/m) = 1.5",
};

}  // namespace portico::testing
