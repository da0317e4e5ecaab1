// Reading DATOS back, checked against the files that portico's own writers make.

#include "datos/datos_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <istream>
#include <limits>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "support/refused_datos.hpp"
#include "support/whole_data_file.hpp"
#include "support/worked_example.hpp"

namespace portico::datos {
namespace {

using testing::exampleFrame;
using testing::expectRefused;
using testing::RefusedDatos;
using testing::kExampleFile;
using testing::largestFrame;
using testing::regularFrame;
using testing::wholeFileOf;

std::string withLf(std::string text) {
  std::string out;
  for (const char c : text) {
    if (c != '\r') out.push_back(c);
  }
  return out;
}

// The text with the first occurrence of `from` replaced.
std::string edited(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("no " + from);
  return text.replace(at, from.size(), to);
}

// The first `lines` lines of the text and `extra` bytes of the next one.
std::string cut(const std::string& text, std::size_t lines, std::size_t extra = 0) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < lines; ++i) end = text.find('\n', end) + 1;
  return text.substr(0, end + extra);
}

TEST(DatosReader, WorkedExample) {
  for (const std::string& bytes : {std::string(kExampleFile), withLf(kExampleFile)}) {
    const Datos d = readDatos(bytes);
    EXPECT_EQ(d.titulo, "PORTICO DE PRUEBA");
    EXPECT_EQ(d.numNudos, 12);
    EXPECT_EQ(d.numBarras, 14);
    EXPECT_EQ(d.nudosPorPiso, 4);
    EXPECT_EQ(d.numHipotesis, 1);
    EXPECT_EQ(d.modElast, 2100000);
    EXPECT_EQ(d.abscisas, (std::vector<double>{0, 5, 9, 13, 0, 5, 9, 13, 0, 5, 9, 13}));
    EXPECT_EQ(d.ordenadas, (std::vector<double>{0, 0, 0, 0, 3, 3, 3, 3, 6, 6, 6, 6}));
    ASSERT_EQ(d.tiposBarra.size(), 2u);
    EXPECT_EQ(d.tiposBarra[0].inercia, 0.000675);
    EXPECT_EQ(d.tiposBarra[0].area, 0.09);
    EXPECT_EQ(d.tiposBarra[1].inercia, 0.001333);
    EXPECT_EQ(d.tiposBarra[1].area, 0.10);
    ASSERT_EQ(d.barras.size(), 14u);
    // In file order: at each node the beam to its right, then the column above.
    const std::vector<std::vector<int>> bars = {{1, 5, 1},  {2, 6, 1},   {3, 7, 1},   {4, 8, 1},   {5, 6, 2},
                                                {5, 9, 1},  {6, 7, 2},   {6, 10, 1},  {7, 8, 2},   {7, 11, 1},
                                                {8, 12, 1}, {9, 10, 2},  {10, 11, 2}, {11, 12, 2}};
    for (std::size_t i = 0; i < bars.size(); ++i) {
      EXPECT_EQ((std::vector<int>{d.barras[i].from, d.barras[i].to, d.barras[i].type}), bars[i]) << i;
    }
    ASSERT_EQ(d.cargasNudos.size(), 2u);
    EXPECT_EQ(d.cargasNudos[0].node, 5);
    EXPECT_EQ(d.cargasNudos[1].node, 9);
    EXPECT_EQ(d.cargasNudos[1].fx, 2);
    EXPECT_EQ(d.cargasNudos[1].fy, 0);
    EXPECT_EQ(d.cargasNudos[1].mz, 0);
    ASSERT_EQ(d.cargasBarras.size(), 6u);
    const std::vector<std::size_t> loadedBars = {4, 6, 8, 11, 12, 13};
    const std::vector<double> spans = {5, 4, 4, 5, 4, 4};
    for (std::size_t i = 0; i < 6; ++i) {
      EXPECT_EQ(d.cargasBarras[i].bar, loadedBars[i]);
      EXPECT_EQ(d.cargasBarras[i].value, 1.5);
      EXPECT_EQ(d.cargasBarras[i].span, spans[i]);
    }
    ASSERT_EQ(d.apoyos.size(), 4u);
    for (int n = 1; n <= 4; ++n) {
      const DatosSupport& s = d.apoyos[static_cast<std::size_t>(n - 1)];
      EXPECT_EQ(s.node, n);
      EXPECT_TRUE(s.fixedX && s.fixedY && s.fixedRotation);
    }
    EXPECT_EQ(d.endsIn, "");
  }
}

// Frames written by portico: the counts read back, the grid's last node and the
// bar that joins the last two nodes.
TEST(DatosReader, FramesThatPorticoWrites) {
  struct Case {
    std::int16_t pisos, vanos;
    std::size_t bars, beamLoads;
  };
  const Case cases[] = {
      {0, 3, 0, 0},      // one level: blank bar lines, no loads
      {3, 0, 3, 0},      // one column line, no beams
      {1, 1, 3, 1},      // one bay
      {6, 7, 90, 42},    // a partial line of nodal loads and of supports
      {5, 6, 65, 30},    // full lines of both
      {4, 250, 2004, 1000},  // node numbers of 1000 and more, supports from 100 on: overflow marks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pisos) + " floors, " + std::to_string(c.vanos) + " bays");
    const FrameData frame = regularFrame(c.pisos, c.vanos);
    const Datos d = readDatos(wholeFileOf(frame));
    EXPECT_EQ(d.numNudos, frame.numNudos);
    EXPECT_EQ(d.abscisas.size(), static_cast<std::size_t>(frame.numNudos));
    EXPECT_EQ(d.ordenadas.size(), static_cast<std::size_t>(frame.numNudos));
    EXPECT_EQ(d.barras.size(), c.bars);
    EXPECT_EQ(d.cargasNudos.size(), static_cast<std::size_t>(c.pisos));
    EXPECT_EQ(d.cargasBarras.size(), c.beamLoads);
    EXPECT_EQ(d.apoyos.size(), static_cast<std::size_t>(c.vanos + 1));
    EXPECT_EQ(d.apoyos.back().node, c.vanos + 1);
    EXPECT_EQ(d.endsIn, "");
    double width = 0;
    for (int k = 1; k <= c.vanos; ++k) width += frame.luces[static_cast<std::size_t>(k)];
    EXPECT_DOUBLE_EQ(d.abscisas.back(), width);
    EXPECT_DOUBLE_EQ(d.ordenadas.back(), 3.0 * c.pisos);
    if (c.pisos > 0) {
      EXPECT_EQ(d.cargasNudos.back().node, frame.nudosPorPiso * c.pisos + 1);
      if (c.vanos > 0) {
        EXPECT_EQ(d.barras.back().to, frame.numNudos);
      }
    }
  }
}

// Counts that portico writes below zero: no record under them. Minus one floor
// has no node, yet portico writes the supports of its ground nodes; minus one
// bay has no node either, yet a nodal load at node 1 on every floor. What names
// a node that the file does not hold is left out with a note.
TEST(DatosReader, NegativeCountsAndRecordsOfNoNode) {
  struct Case {
    std::int16_t pisos, vanos;
    int barCount;
    std::size_t supportsLeftOut, nodalLoadsLeftOut;
  };
  const Case cases[] = {
      {-1, 3, -7, 4, 0},
      {-1, 0, -1, 1, 0},
      {-1, -1, 1, 0, 0},  // minus times minus: a bar count of 1, and none there
      {2, -1, -2, 0, 2},
      {0, -1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pisos) + " floors, " + std::to_string(c.vanos) + " bays");
    const Datos d = readDatos(wholeFileOf(regularFrame(c.pisos, c.vanos)));
    EXPECT_EQ(d.numNudos, 0);
    EXPECT_EQ(d.numBarras, c.barCount);
    EXPECT_TRUE(d.abscisas.empty());
    EXPECT_TRUE(d.barras.empty());
    EXPECT_TRUE(d.cargasNudos.empty());
    EXPECT_TRUE(d.cargasBarras.empty());
    EXPECT_TRUE(d.apoyos.empty());
    EXPECT_EQ(d.endsIn, "");
    std::string notes;
    for (const std::string& n : d.notes) notes += n + "\n";
    EXPECT_EQ(notes.find(std::to_string(c.supportsLeftOut) + " apoyo") != std::string::npos,
              c.supportsLeftOut > 0) << notes;
    EXPECT_EQ(notes.find(std::to_string(c.nodalLoadsLeftOut) + " cargas en nudos nombran") != std::string::npos,
              c.nodalLoadsLeftOut > 0) << notes;
  }
}

// Frames of more nodes than a 16-bit count holds: the node count wraps, to a
// negative count or to a smaller one, and the file holds only the nodes it
// counts. Every such file is read to its end; what it holds agrees with a
// count made here from the grid, and the notes say what wrapped.
TEST(DatosReader, FramesWhoseCountsWrap) {
  struct Case {
    std::int16_t pisos, vanos;
  };
  const Case cases[] = {{180, 181}, {200, 200}, {255, 255}, {16382, 4}, {4, 16382}, {300, 300}, {8191, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pisos) + " floors, " + std::to_string(c.vanos) + " bays");
    const FrameData frame = regularFrame(c.pisos, c.vanos);
    const long long perLevel = c.vanos + 1;
    ASSERT_NE(perLevel * (c.pisos + 1), frame.numNudos) << "not a frame whose count wraps";
    const Datos d = readDatos(wholeFileOf(frame));
    EXPECT_EQ(d.endsIn, "");
    const long long held = std::max<long long>(frame.numNudos, 0);
    EXPECT_EQ(static_cast<long long>(d.abscisas.size()), held);
    // The bars of the grid whose two nodes the file holds: the beams of every
    // level above the ground, the columns of every level below the top.
    std::size_t bars = 0;
    for (long long n = 1; n <= held; ++n) {
      const long long level = (n - 1) / perLevel;
      const bool lastOfLevel = n % perLevel == 0;
      if (level > 0 && !lastOfLevel && n + 1 <= held) ++bars;
      if (level < c.pisos && n + perLevel <= held) ++bars;
    }
    EXPECT_EQ(d.barras.size(), bars);
    for (const DatosBar& b : d.barras) {
      ASSERT_TRUE(b.from >= 1 && b.from <= held && b.to >= 1 && b.to <= held) << b.from << " " << b.to;
      EXPECT_EQ(b.type == 2 ? b.to - b.from : b.to - b.from - perLevel + 1, 1);
    }
    for (const DatosNodalLoad& l : d.cargasNudos) EXPECT_EQ((l.node - 1) % perLevel, 0);
    for (const DatosBeamLoad& l : d.cargasBarras) EXPECT_EQ(d.barras.at(l.bar).type, 2);
    EXPECT_EQ(d.apoyos.size(), static_cast<std::size_t>(std::min<long long>(perLevel, held)));
    ASSERT_FALSE(d.notes.empty());
    EXPECT_NE(d.notes[0].find("es el resto de 16 bits de"), std::string::npos) << d.notes[0];
    EXPECT_NE(d.notes[0].find(std::to_string(perLevel * (c.pisos + 1))), std::string::npos) << d.notes[0];
  }
}

TEST(DatosReader, LargestFrame) {
  const Datos d = readDatos(wholeFileOf(largestFrame()));
  EXPECT_EQ(d.numNudos, 32767);
  EXPECT_EQ(d.numBarras, -520);  // 65016 bars, a 16-bit count
  EXPECT_EQ(d.barras.size(), 65016u);
  EXPECT_EQ(d.barras.back().from, 32766);
  EXPECT_EQ(d.barras.back().to, 32767);
  EXPECT_EQ(d.barras[65016 - 150 - 1].to, 32767);  // the last column
  EXPECT_EQ(d.cargasNudos.size(), 216u);
  EXPECT_EQ(d.cargasNudos.back().node, 32617);
  EXPECT_EQ(d.cargasBarras.size(), 32400u);
  EXPECT_EQ(d.apoyos.size(), 151u);
  EXPECT_EQ(d.apoyos.back().node, 151);
  EXPECT_DOUBLE_EQ(d.abscisas[150], 75 * 5.0 + 75 * 4.5);
  EXPECT_DOUBLE_EQ(d.ordenadas.back(), 648);
}

// Values too wide for their fields carry the overflow mark and lengthen their
// line; what follows them is still read.
TEST(DatosReader, OverflowMarksInValueFields) {
  FrameData frame = regularFrame(2, 2);
  frame.luces = {0, 12.5f, 4};
  frame.cargaHorizPiso = -12.5f;
  frame.cargaUnifVigas = -2.5f;
  frame.modElast = 2.1e8f;
  const std::string bytes = wholeFileOf(frame);
  ASSERT_NE(bytes.find("  1 %-2.5  0 %12.5  270 2 "), std::string::npos);
  const Datos d = readDatos(bytes);
  EXPECT_EQ(d.modElast, 210000000);
  EXPECT_EQ(d.cargasNudos[0].fx, -12.5);
  ASSERT_EQ(d.cargasBarras.size(), 4u);
  EXPECT_EQ(d.cargasBarras[0].value, -2.5);
  EXPECT_EQ(d.cargasBarras[0].span, 12.5);
  EXPECT_EQ(d.cargasBarras[1].span, 4);
  EXPECT_EQ(d.abscisas[2], 16.5);
}

// A file that ends early is read as far as it goes, and names where it stops.
TEST(DatosReader, FilesThatEndEarly) {
  struct Case {
    std::string bytes;
    const char* endsIn;
    bool inside;
    std::size_t bars, nodalLoads, beamLoads;
  };
  const std::string example = kExampleFile;
  const Case cases[] = {
      // stopped at the question of the horizontal load: up to the bars
      {cut(example, 25), "CARGAS EN NUDOS", false, 14, 0, 0},
      // stopped at the question of the beam load: up to the nodal loads
      {cut(example, 30), "CARGAS EN BARRAS", false, 14, 2, 0},
      // in the middle of CARGAS EN BARRAS, in the middle of a line, with LF
      {withLf(cut(example, 36, 40)), "CARGAS EN BARRAS", true, 14, 2, 4},
      {cut(example, 35), "CARGAS EN BARRAS", true, 14, 2, 0},
      {cut(example, 31, 9), "CARGAS EN BARRAS", false, 14, 2, 0},  // a heading cut short
      {cut(example, 24, 17), "DEFINICION DE BARRAS", true, 12, 0, 0},
      // a record whose last value the cut may have shortened (12.5 to 12) is left out
      {cut(edited(example, "   9  2.00 0 0", "   9  2.00 0 12.5"), 29, 29), "CARGAS EN NUDOS", true, 14, 1, 0},
      {cut(edited(example, "   9  2.00 0 0", "   9  2.00 0 12.5"), 29, 32), "CARGAS EN NUDOS", true, 14, 1, 0},
      {cut(edited(example, "   9  2.00 0 0", "   9  2.00 0 12.5"), 30), "CARGAS EN BARRAS", false, 14, 2, 0},
      {cut(example, 43), "FIN DE DATOS", false, 14, 2, 6},
      {cut(example, 45), "FIN DE DATOS", true, 14, 2, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.substr(c.bytes.size() > 40 ? c.bytes.size() - 40 : 0));
    const Datos d = readDatos(c.bytes);
    EXPECT_EQ(d.endsIn, c.endsIn);
    EXPECT_EQ(d.endsInsideSection, c.inside);
    EXPECT_EQ(d.barras.size(), c.bars);
    EXPECT_EQ(d.cargasNudos.size(), c.nodalLoads);
    EXPECT_EQ(d.cargasBarras.size(), c.beamLoads);
  }
}

// Every cut of the example, at every byte: an error while the general data is
// incomplete, a partial frame after it, and what is read only grows.
TEST(DatosReader, EveryCutOfTheExample) {
  const std::string example = kExampleFile;
  const std::size_t generalDataEnd = cut(example, 5).size();
  std::size_t records = 0;
  for (std::size_t size = 0; size < example.size(); ++size) {
    SCOPED_TRACE(size);
    const std::string bytes = example.substr(0, size);
    if (size < generalDataEnd - 2) {
      EXPECT_THROW(readDatos(bytes), DatosError);
      continue;
    }
    const Datos d = readDatos(bytes);
    // Only the line end of "FIN DE FICHERO" missing is a whole file.
    EXPECT_EQ(d.endsIn.empty(), size >= example.size() - 2);
    const std::size_t now = d.abscisas.size() + d.ordenadas.size() + d.barras.size() +
                            d.cargasNudos.size() + d.cargasBarras.size() + d.apoyos.size();
    EXPECT_GE(now, records);
    records = now;
  }
}

// Files that are not DATOS: the line and what was expected there.
TEST(DatosReader, FilesThatAreNotDatos) {
  const std::string example = kExampleFile;
  const RefusedDatos cases[] = {
      {"", 1, "el fichero está vacío"},
      {"Dear engineer,\r\nthis is a letter.\r\n", 2, "se esperaba una línea vacía antes del encabezado \"DATOS GENERALES\""},
      {"TITLE\n\nDATOS GENERALES\n", 4, "el fichero acaba antes de la línea de los datos generales"},
      {edited(example, "  11  12 2", "  11  13 2"), 25,
       "la barra 14 nombra, en la columna 47, el nudo 13, que no existe: los nudos del fichero van de 1 a 12"},
      {edited(example, "\r\n 2 \r\n", "\r\n 3 \r\n"), 30,
       "la línea acaba, en la columna 29, antes de la carga en nudo 3 (3 de las 3 que cuenta la línea 29"},
      {edited(example, "\r\n 2 \r\n", "\r\n 1 \r\n"), 30, "la línea sigue, en la columna 18, después de 1 carga en nudo"},
      {edited(example, "\r\n 6 \r\n", "\r\n 5 \r\n"), 34, "el número de cargas en barras 5 no es el de las 6 cargas que siguen"},
      {edited(example, "  12     14", "  12     15"), 5, "el número de barras 15 no es el de las 14 barras de DEFINICION DE BARRAS"},
      {edited(example, "  12     14", "  11     14"), 10, "la línea sigue, en la columna 10, después de 1 coordenada (la línea 5 cuenta 11 nudos, 10 por línea)"},
      {edited(example, "   9.00  13.00\r\n", "   9.00  13.0x\r\n"), 10,
       "la abscisa del nudo 12, en la columna 10, no es un número: \"13.0x\""},
      {edited(example, "   9.00  13.00\r\n", "   9.00%1E+39 \r\n"), 10,
       "la abscisa del nudo 12, en la columna 8, está fuera de rango: \"%1E+39\""},
      {edited(example, "   5   6 2", "   5   6 3"), 24,
       "el tipo de la barra 5, en la columna 10, es 3, pero los tipos de BARRAS TIPO van de 1 a 2"},
      // the values are read in order: the first node of the next bar is taken as the type
      {edited(example, "   5   6 2", "   5   6   "), 24, "el tipo de la barra 5, en la columna 15, es 5, pero los tipos"},
      {edited(example, "   8  12 1", "   8  12  "), 24, "la línea acaba, en la columna 71, antes de completar el registro de la barra 11"},
      {edited(example, "  1 1.50 0 5.00 270 2   0  1", "  1 1.50 0 5.00 270 2   0   "), 36,
       "el número de cargas de la barra 7 (línea 24), en la columna 30, no es un número entero"},
      {edited(example, "  1 1.50 0 5.00 270 2   0  1 1.50 0 4.00 270 2", "  1 1.50 0 5.00 270 2   0" + std::string(22, ' ')), 36,
       "antes de la entrada de carga de la barra 11 (línea 24): 0, o 1 y su carga (q, a, L, ángulo, tipo); la línea "
       "tiene 6 de las 7 entradas de su nivel"},
      {edited(example, "  1 1.50 0 5.00 270 2   0  1", "  1 1.50 0 5.00 270 1   0  1"), 36,
       "el tipo de carga de la barra 5 (línea 24), en la columna 21, es 1; solo se conoce el 2, una carga uniforme"},
      {edited(example, "  1 1.50 0 5.00 270 2   0  1", "  1 1.50 0 5.00 270 3   0  1"), 36,
       "el tipo de carga de la barra 5 (línea 24), en la columna 21, es 3; solo se conoce el 2"},
      {edited(example, "  1 1.50 0 5.00 270 2   0  1", "  2 1.50 0 5.00 270 2   0  1"), 36,
       "el número de cargas de la barra 5 (línea 24), en la columna 3, es 2; solo puede ser 0 (sin carga) o 1"},
      {edited(example, "2   0  0\r\n", "2   0  0 1\r\n"), 36,
       "la línea sigue, en la columna 80, después de las entradas de carga de 7 barras del nivel de la línea 24"},
      {edited(example, "    4 0 0 0", "   14 0 0 0"), 42, "el apoyo 4 nombra, en la columna 37, el nudo 14, que no existe"},
      {edited(example, "   9  2.00", "  19  2.00"), 30, "la carga en nudo 2 nombra, en la columna 17, el nudo 19, que no existe"},
      {example + "\r\n\r\nx\r\n", 49, "el fichero sigue después de \"FIN DE FICHERO\""},
      {example + " ", 47, "el fichero sigue después de \"FIN DE FICHERO\""},
      {edited(example, "    4 0 0 0", "    4 0 2 0"), 42, "el código de y del apoyo 4, en la columna 42, es 2; solo puede ser 0 (fijo) o 1 (libre)"},
      {edited(example, "    1 0 0 0", "    1 9 0 0"), 42, "el código de x del apoyo 1, en la columna 7, es 9"},
      {edited(example, "    1 0 0 0", "    1 0 0 %-1 "), 42, "el código del giro del apoyo 1, en la columna 11, es -1"},
      {edited(example, "2   .000675", "1E+30   .000675"), 19, "se esperaba el número de tipos de barra y dos valores (I, A) por tipo"},
      {edited(example, "2   .000675", "-2147483649   .000675"), 19, "el número de tipos de barra"},
      {edited(example, "2   .000675", "1.5   .000675"), 19, "el número de tipos de barra"},
      {edited(example, "2   .000675  .09    .001333  .10", "2   .000675  .09"), 19, "pero la línea tiene 3 valores"},
      {edited(example, "2   .000675", "2   nan"), 19, "el momento de inercia I del tipo 1, en la columna 5, no es un número: \"nan\""},
      {edited(example, "FIN DE FICHERO", "FIN"), 46, "se esperaba la línea \"FIN DE FICHERO\""},
      {edited(example, "  12     14      4", "  12     14      0"), 5,
       "el número de nudos por nivel, en la columna 18, es 0, pero un fichero con nudos tiene al menos uno por nivel"},
      // Each value by its name, where it stands and why it is no value.
      {edited(example, "     2100000", "       1e308"), 5,
       "el módulo de elasticidad E, en la columna 33, está fuera de rango: \"1e308\" (los valores del fichero son de "
       "precisión simple"},
      {edited(example, "     2100000", "         nan"), 5, "el módulo de elasticidad E, en la columna 35, no es un número: \"nan\""},
      {edited(example, "     2100000", "         inf"), 5, "el módulo de elasticidad E, en la columna 35, no es un número: \"inf\""},
      {edited(example, "  12     14", "0x10     14"), 5, "el número de nudos, en la columna 1, no es un número: \"0x10\""},
      {edited(example, "  12     14", "12.5     14"), 5,
       "el número de nudos, en la columna 1, no es un número entero de -32768 a 32767: \"12.5\""},
      {edited(example, "      1     2100000", "      1"), 5,
       "la línea acaba, en la columna 26, antes del módulo de elasticidad E, el dato 5 de los cinco"},
      {edited(example, "   5  2.00 0 0", "   5 -1e39 0 0"), 30,
       "la fuerza Fx de la carga en nudo 1, en la columna 6, está fuera de rango: \"-1e39\""},
      {edited(example, "   5  2.00 0 0", "   5  2.00 x 0"), 30, "la fuerza Fy de la carga en nudo 1, en la columna 12, no es un número: \"x\""},
      {edited(example, "   5  2.00 0 0", "   5  2.00 0 1E+39"), 30, "el momento Mz de la carga en nudo 1, en la columna 14, está fuera de rango"},
      {edited(example, "  1 1.50 0 5.00 270 2   0  1", "  1 1.5O 0 5.00 270 2   0  1"), 36,
       "la carga q de la barra 5 (línea 24), en la columna 5, no es un número: \"1.5O\""},
      {edited(example, "  1 1.50 0 5.00 270 2   0  1", "  1 1.50 -3.5E+38 5.00 270 2   0  1"), 36,
       "el comienzo a de la carga de la barra 5 (línea 24), en la columna 10, está fuera de rango"},
      {edited(example, "  1 1.50 0 5.00 270 2   0  1", "  1 1.50 0 - 270 2   0  1"), 36,
       "la longitud cargada L de la barra 5 (línea 24), en la columna 12, no es un número: \"-\""},
      {edited(example, "  1 1.50 0 5.00 270 2   0  1", "  1 1.50 0 5.00 NaN 2   0  1"), 36,
       "el ángulo de la carga de la barra 5 (línea 24), en la columna 17, no es un número: \"NaN\""},
  };
  for (const RefusedDatos& c : cases) expectRefused(c);
}

// Of two faults, the one earlier in the file is reported, whatever kind each is.
TEST(DatosReader, FirstOfTwoFaultsIsReported) {
  const std::string example = kExampleFile;
  const std::string badBarNode = edited(example, "   5   9 1", "   5  99 1");       // line 24
  const std::string badNodalNode = edited(example, "   9  2.00", "  19  2.00");     // line 30
  const RefusedDatos cases[] = {
      {edited(badBarNode, "  11  12 2", "  11  13 2"), 24, "la barra 6 nombra"},
      {edited(badBarNode, "    4 0 0 0", "    4 0 7 0"), 24, "la barra 6 nombra"},
      {edited(badNodalNode, "  1 1.50 0 5.00 270 2   0  1", "  1 1.50 0 5.00 270 3   0  1"), 30, "la carga en nudo 2 nombra"},
      {edited(badNodalNode, "\r\n 6 \r\n", "\r\n 5 \r\n"), 30, "la carga en nudo 2 nombra"},
      {edited(edited(example, "   5  2.00 0 0", "   5  2.00 0 x"), "   9  2.00 0 0", "   9  2.00 y 0"), 30,
       "el momento Mz de la carga en nudo 1"},
      {edited(edited(example, "  12     14", "  12     15"), "   5   9 1", "   5  99 1"), 5,
       "el número de barras 15 no es el de las 14 barras"},
  };
  for (const RefusedDatos& c : cases) expectRefused(c);
}

// Values that an edit made wider or narrower than portico writes them, and
// the loads that portico does not write, read as the numbers they are.
TEST(DatosReader, EditedValuesAreReadAsNumbers) {
  const std::string example = kExampleFile;
  std::string bytes = edited(example, "   5  2.00 0 0   9  2.00 0 0", "   5  2.00 1 0    9 -0.5 -1.25 3.5");
  bytes = edited(bytes, "  1 1.50 0 5.00 270 2   0  1 1.50 0 4.00 270 2   0", "  1 1.50 1.25 3.00 300 2   0  1 12.5 0 4 90 2  1 2 0 3 0 2");
  bytes = edited(bytes, "\r\n 6 \r\n", "\r\n 7 \r\n");
  bytes = edited(bytes, "   0.00   5.00   9.00  13.00   0.00", "   0.00 5   9.0  13.000   0.00");
  bytes = edited(bytes, "    1 0 0 0    2 0 0 0", "1 0 0 1 2 1 0 1");
  const Datos d = readDatos(bytes);
  EXPECT_EQ(std::vector<double>(d.abscisas.begin(), d.abscisas.begin() + 5), (std::vector<double>{0, 5, 9, 13, 0}));
  ASSERT_EQ(d.cargasNudos.size(), 2u);
  EXPECT_EQ((std::vector<double>{d.cargasNudos[0].fx, d.cargasNudos[0].fy, d.cargasNudos[0].mz}),
            (std::vector<double>{2, 1, 0}));
  EXPECT_EQ(d.cargasNudos[1].node, 9);
  EXPECT_EQ((std::vector<double>{d.cargasNudos[1].fx, d.cargasNudos[1].fy, d.cargasNudos[1].mz}),
            (std::vector<double>{-0.5, -1.25, 3.5}));
  ASSERT_EQ(d.cargasBarras.size(), 7u);
  const DatosBeamLoad& inclined = d.cargasBarras[0];
  EXPECT_EQ(inclined.bar, 4u);
  EXPECT_EQ((std::vector<double>{inclined.value, inclined.start, inclined.span, inclined.angle}),
            (std::vector<double>{1.5, 1.25, 3, 300}));
  EXPECT_EQ(d.cargasBarras[1].bar, 6u);
  EXPECT_EQ((std::vector<double>{d.cargasBarras[1].value, d.cargasBarras[1].angle}), (std::vector<double>{12.5, 90}));
  // The column from node 6 to node 10, bar 8, carries a load along it.
  EXPECT_EQ(d.cargasBarras[2].bar, 7u);
  EXPECT_EQ(d.barras[7].type, 1);
  EXPECT_EQ((std::vector<double>{d.cargasBarras[2].value, d.cargasBarras[2].span, d.cargasBarras[2].angle}),
            (std::vector<double>{2, 3, 0}));
  EXPECT_EQ(d.cargasBarras[3].bar, 8u);
  EXPECT_FALSE(d.apoyos[0].fixedRotation);
  EXPECT_FALSE(d.apoyos[1].fixedX);
  EXPECT_TRUE(d.notes.empty());
}

// Coordinates that overflow their field with the longest texts, up to the
// largest single's, which is a little above the single itself.
TEST(DatosReader, CoordinatesAtTheTopOfTheSingleRange) {
  FrameData frame = regularFrame(2, 2);
  frame.luces = {0, 2e20f, std::numeric_limits<float>::max()};
  frame.alturas = {0, -std::numeric_limits<float>::max(), 1e38f};
  const std::string bytes = wholeFileOf(frame);
  ASSERT_NE(bytes.find("%3.402823466385289E+038 \r\n"), std::string::npos);
  ASSERT_NE(bytes.find("%-3.402823466385289E+038 "), std::string::npos);
  const Datos d = readDatos(bytes);
  EXPECT_EQ(d.abscisas[1], 2.000000040081755e20);
  EXPECT_EQ(d.abscisas[2], 3.402823466385289e38);
  EXPECT_EQ(d.ordenadas[3], -3.402823466385289e38);
  EXPECT_EQ(d.apoyos.size(), 3u);
  EXPECT_EQ(d.endsIn, "");
}

// Blanks at the end of a line that an editor trimmed count as present.
TEST(DatosReader, TrimmedTrailingBlanks) {
  std::string trimmed;
  for (const std::string& line : testing::crlfLines(kExampleFile)) {
    const std::size_t end = line.find_last_not_of(' ');
    trimmed += (end == std::string::npos ? std::string() : line.substr(0, end + 1)) + "\n";
  }
  const Datos d = readDatos(trimmed);
  EXPECT_EQ(d.barras.size(), 14u);
  EXPECT_EQ(d.cargasBarras.size(), 6u);
  EXPECT_EQ(d.endsIn, "");
}

// The codes of the supports: 0 holds the node in that direction, 1 leaves it free.
TEST(DatosReader, SupportCodes) {
  const std::string example = kExampleFile;
  const std::string bytes = edited(edited(edited(example, "    2 0 0 0", "    2 0 0 1"), "    3 0 0 0", "    3 1 0 1"),
                                   "    4 0 0 0", "    4 1 1 1");
  const Datos d = readDatos(bytes);
  ASSERT_EQ(d.apoyos.size(), 4u);
  const bool expected[4][3] = {{true, true, true}, {true, true, false}, {false, true, false}, {false, false, false}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(d.apoyos[i].node, static_cast<int>(i + 1));
    EXPECT_EQ((std::vector<bool>{d.apoyos[i].fixedX, d.apoyos[i].fixedY, d.apoyos[i].fixedRotation}),
              (std::vector<bool>{expected[i][0], expected[i][1], expected[i][2]})) << i;
  }
}

// What editors do to a text file: a byte order mark, empty lines at the end,
// a last line without its line end.
TEST(DatosReader, WhatEditorsAdd) {
  const std::string example = kExampleFile;
  const std::string cases[] = {
      "\xEF\xBB\xBF" + example,
      example + "\r\n\r\n",
      withLf(example) + "\n\n\n",
      example.substr(0, example.size() - 2),
      "\xEF\xBB\xBF" + withLf(example) + "\n",
  };
  for (const std::string& bytes : cases) {
    const Datos d = readDatos(bytes);
    EXPECT_EQ(d.titulo, "PORTICO DE PRUEBA");
    EXPECT_EQ(d.apoyos.size(), 4u);
    EXPECT_EQ(d.endsIn, "");
    EXPECT_TRUE(d.notes.empty());
  }
  // Saved as UTF-8, the title is UTF-8: taken back to the code page, "?" where
  // it has no glyph, and "?" for every byte that is no UTF-8.
  struct TitleCase {
    const char* utf8;
    const char* cp437;
  };
  const TitleCase titles[] = {
      {"A\xC3\x91O \xE2\x82\xAC \xC3", "A\xA5O ? ?"},  // Ñ, €, a lead cut off at the end
      {"A\xE0\x80\x80" "B", "A???B"},              // overlong: a NUL
      {"A\xC0\x80" "B", "A??B"},                    // overlong: a NUL in two bytes
      {"A\xF5\x80\x80" "B", "A???B"},              // no lead byte
      {"A\xED\xA0\x80" "B", "A???B"},              // a surrogate
      {"A\xF4\x90\x80\x80" "B", "A????B"},        // above U+10FFFF
      {"A\xE2\x82" "B", "A??B"},                    // a lead cut off
      {"A\xF0\x9F\x98\x80" "B", "A?B"},           // a character of four bytes that the code page lacks
  };
  for (const TitleCase& c : titles) {
    SCOPED_TRACE(c.utf8);
    const Datos d = readDatos("\xEF\xBB\xBF" + edited(example, "PORTICO DE PRUEBA", c.utf8));
    EXPECT_EQ(d.titulo, c.cp437);
  }
  // Without the mark the title is taken as code page 437 bytes, whatever they are.
  EXPECT_EQ(readDatos(edited(example, "PORTICO DE PRUEBA", "A\xA5O")).titulo, "A\xA5O");
}

// A stream that gives zero bytes without end, as /dev/zero does, counting them.
class EndlessZeros : public std::streambuf {
 public:
  std::size_t given = 0;

 protected:
  int_type underflow() override {
    std::fill(std::begin(buffer_), std::end(buffer_), '\0');
    setg(buffer_, buffer_, buffer_ + sizeof buffer_);
    given += sizeof buffer_;
    return traits_type::to_int_type(buffer_[0]);
  }

 private:
  char buffer_[4096];
};

// Input larger than any DATOS is refused once that much is read, whatever its
// lines; a stream is read in pieces, never whole.
TEST(DatosReader, InputLargerThanAnyDatos) {
  EndlessZeros zeros;
  std::istream endless(&zeros);
  try {
    readDatos(endless);
    ADD_FAILURE() << "no error";
  } catch (const DatosError& e) {
    EXPECT_EQ(e.line(), 1);
    EXPECT_NE(e.message().find("el fichero pasa de 16777216 bytes"), std::string::npos) << e.message();
  }
  EXPECT_LT(zeros.given, kMaxDatosBytes + (1u << 20));

  // Empty lines after the last one, which are allowed: refused at the line
  // that passes the limit; and a title line longer than the limit.
  const std::string example = kExampleFile;
  try {
    readDatos(example + std::string(kMaxDatosBytes, '\n'));
    ADD_FAILURE() << "no error";
  } catch (const DatosError& e) {
    EXPECT_EQ(e.line(), static_cast<int>(46 + kMaxDatosBytes - example.size() + 1));
  }
  std::istringstream longTitle(std::string(kMaxDatosBytes + 1, 'T') + "\n");
  try {
    readDatos(longTitle);
    ADD_FAILURE() << "no error";
  } catch (const DatosError& e) {
    EXPECT_EQ(e.line(), 1);
  }
  // Just within the limit the same bytes are read as they are.
  std::string padded = kExampleFile;
  padded += std::string(kMaxDatosBytes - padded.size(), '\n');
  EXPECT_EQ(readDatos(padded).apoyos.size(), 4u);
  padded += "\n";
  EXPECT_THROW(readDatos(padded), DatosError);
}

// A stream and a string of the same bytes give the same frame, also for lines
// longer than the pieces a stream is read in.
TEST(DatosReader, StreamAndStringAgree) {
  for (const FrameData& frame : {largestFrame(), regularFrame(1, 16382), regularFrame(16382, 4)}) {
    const std::string bytes = wholeFileOf(frame);
    std::istringstream in(bytes);
    const Datos fromStream = readDatos(in);
    const Datos fromString = readDatos(bytes);
    EXPECT_EQ(fromStream.abscisas, fromString.abscisas);
    EXPECT_EQ(fromStream.ordenadas, fromString.ordenadas);
    ASSERT_EQ(fromStream.barras.size(), fromString.barras.size());
    for (std::size_t i = 0; i < fromStream.barras.size(); ++i) {
      ASSERT_EQ(fromStream.barras[i].to, fromString.barras[i].to) << i;
    }
    EXPECT_EQ(fromStream.cargasBarras.size(), fromString.cargasBarras.size());
    EXPECT_EQ(fromStream.apoyos.size(), fromString.apoyos.size());
    EXPECT_EQ(fromStream.notes, fromString.notes);
    EXPECT_EQ(fromStream.endsIn, "");
  }
  // A stream cut in the middle of a line that spans pieces.
  const std::string bytes = wholeFileOf(regularFrame(1, 16382));
  std::istringstream in(bytes.substr(0, bytes.find("CARGAS EN BARRAS") + 600000));
  const Datos cutShort = readDatos(in);
  EXPECT_EQ(cutShort.endsIn, "CARGAS EN BARRAS");
  EXPECT_TRUE(cutShort.endsInsideSection);
  EXPECT_GT(cutShort.cargasBarras.size(), 1000u);
}

}  // namespace
}  // namespace portico::datos
