// Reading DATOS back, checked against the files that portico's own writers make.

#include "datos/datos_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/whole_data_file.hpp"
#include "support/worked_example.hpp"

namespace portico::datos {
namespace {

using testing::exampleFrame;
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

// Minus one floor: no node, and negative counts of bars and beam loads, which
// portico writes with no record under them; but it writes supports under
// nodes that do not exist, and those are reported.
TEST(DatosReader, NegativeCountsHaveNoRecords) {
  std::string bytes = wholeFileOf(regularFrame(-1, 3));
  try {
    readDatos(bytes);
    ADD_FAILURE() << "no error";
  } catch (const DatosError& e) {
    EXPECT_EQ(e.line(), 31);
    EXPECT_NE(e.expected().find("support 1 names node 1, which does not exist"), std::string::npos);
  }
  bytes = edited(bytes, "\r\n 4 \r\n    1 0 0 0    2 0 0 0    3 0 0 0    4 0 0 0\r\n", "\r\n 0 \r\n");
  const Datos d = readDatos(bytes);
  EXPECT_EQ(d.numNudos, 0);
  EXPECT_EQ(d.numBarras, -7);
  EXPECT_TRUE(d.abscisas.empty());
  EXPECT_TRUE(d.barras.empty());
  EXPECT_TRUE(d.cargasNudos.empty());
  EXPECT_TRUE(d.cargasBarras.empty());
  EXPECT_EQ(d.endsIn, "");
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
  struct Case {
    std::string bytes;
    int line;
    const char* expected;  // a part of the message
  };
  const std::string example = kExampleFile;
  const Case cases[] = {
      {"", 1, "the title line: the file is empty"},
      {"Dear engineer,\r\nthis is a letter.\r\n", 2, "an empty line before the heading \"DATOS GENERALES\""},
      {"TITLE\n\nDATOS GENERALES\n", 4, "the general data line: the file ends before it"},
      {edited(example, "  11  12 2", "  11  13 2"), 25,
       "a node from 1 to 12 at column 46, but bar 14 names node 13, which does not exist"},
      {edited(example, "\r\n 2 \r\n", "\r\n 3 \r\n"), 30, "nodal load (node, load) 3 of 3, as line 29 counts, at column 29"},
      {edited(example, "\r\n 2 \r\n", "\r\n 1 \r\n"), 30, "the end of the line after 1 nodal load (node, load), as line 29 counts"},
      {edited(example, "\r\n 6 \r\n", "\r\n 5 \r\n"), 34, "a count of 6 (the beam load records that follow), not 5"},
      {edited(example, "  12     14", "  12     15"), 5, "a bar count of 14 (the 14 bars of DEFINICION DE BARRAS), not 15"},
      {edited(example, "  12     14", "  11     14"), 10, "the end of the line after 1 coordinate"},
      {edited(example, "   9.00  13.00\r\n", "   9.00 13.00\r\n"), 10, "coordinate 12 of 12"},
      {edited(example, "   9.00  13.00\r\n", "   9.00%1E+39 \r\n"), 10, "coordinate 12 of 12"},  // beyond binary32
      {edited(example, "   5   6 2", "  5   6 2 "), 24, "a bar record (first node, second node, bar type) or 10 blanks at column 1"},
      {edited(example, "   5   6 2", "   5   6 3"), 24, "a bar type from 1 to 2 at column 10"},
      {edited(example, "  1 1.50 0 5.00 270 2   0  1", "  1 1.50 0 5.00 270 2   0   "), 36, "the beam load record of bar 7 (line 24)"},
      {edited(example, "  1 1.50 0 5.00 270 2   0  1 1.50 0 4.00 270 2", "  1 1.50 0 5.00 270 2   0" + std::string(22, ' ')), 36, "the load entry of bar 7 (line 24) at column 26"},
      {edited(example, "  1 1.50 0 5.00 270 2   0  1", "  1 1.50 0 5.00 270 1   0  1"), 36, "the beam load record of bar 5"},
      {edited(example, "    4 0 0 0", "   14 0 0 0"), 42, "but support 4 names node 14"},
      {edited(example, "   9  2.00", "  19  2.00"), 30, "but nodal load 2 names node 19"},
      {example + "\r\n", 47, "the end of the file after \"FIN DE FICHERO\""},
      {edited(example, "2   .000675  .09    .001333  .10", "2   .000675  .09"), 19, "the count of bar types and two values for each type"},
      {edited(example, "FIN DE FICHERO", "FIN"), 46, "\"FIN DE FICHERO\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    try {
      readDatos(c.bytes);
      ADD_FAILURE() << "no error";
    } catch (const DatosError& e) {
      EXPECT_EQ(e.line(), c.line);
      EXPECT_NE(e.expected().find(c.expected), std::string::npos) << e.expected();
    }
  }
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

}  // namespace
}  // namespace portico::datos
