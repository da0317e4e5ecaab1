#pragma once
// The fixed texts of DATOS: the section headings in file order, the numeric
// field templates of the records, how many records a line holds, and the
// blanks of an empty slot. The section writers write by them, and portico-svg
// reads a DATOS back by the same texts.

#include <string_view>

namespace portico::datos {

inline constexpr std::string_view kDatosGenerales = "DATOS GENERALES";
inline constexpr std::string_view kAbscisas = "ABSCISAS";
inline constexpr std::string_view kOrdenadas = "ORDENADAS";
inline constexpr std::string_view kBarrasTipo = "BARRAS TIPO";
inline constexpr std::string_view kDefinicionBarras = "DEFINICION DE BARRAS";
inline constexpr std::string_view kCargasNudos = "CARGAS EN NUDOS";
inline constexpr std::string_view kCargasBarras = "CARGAS EN BARRAS";
inline constexpr std::string_view kDefinicionApoyos = "DEFINICION APOYOS";
inline constexpr std::string_view kFinDatos = "FIN DE DATOS";

inline constexpr std::string_view kHeadings[] = {
    kDatosGenerales, kAbscisas,    kOrdenadas,        kBarrasTipo, kDefinicionBarras,
    kCargasNudos,    kCargasBarras, kDefinicionApoyos, kFinDatos};

// Node count, bar count, nodes per level, load cases, modulus.
inline constexpr std::string_view kGeneralRecord = " ###    ###    ###    ###    ########";

inline constexpr std::string_view kCoordinateRecord = "####.##";
inline constexpr int kCoordinatesPerLine = 10;

// The two bar types, fixed.
inline constexpr std::string_view kBarTypesLine = "2   .000675  .09    .001333  .10";

// A level's line of bars: a beam slot at every node but the last, then a
// column slot; a slot without its bar is blank.
inline constexpr std::string_view kBeamRecord = " ### ### 2";
inline constexpr std::string_view kColumnRecord = " ### ### 1";
inline constexpr std::string_view kBarSlotBlanks = "          ";  // 10

// Node, horizontal load.
inline constexpr std::string_view kNodalLoadRecord = " ### ##.## 0 0";
inline constexpr int kNodalLoadsPerLine = 5;

// A level's line of bar loads, in the slots of its line of bars: the uniform
// load and the span of a beam, the marker of a column.
inline constexpr std::string_view kBeamLoadRecord = "  1 #.## 0 #.## 270 2 ";
inline constexpr std::string_view kBeamLoadSlotBlanks = "                      ";  // 22
inline constexpr std::string_view kColumnMarker = "  0";
inline constexpr std::string_view kColumnMarkerBlanks = "   ";  // 3

// Node, three fixed codes.
inline constexpr std::string_view kSupportRecord = "   ## # # #";
inline constexpr int kSupportsPerLine = 7;

inline constexpr std::string_view kLastLine = "FIN DE FICHERO";

}  // namespace portico::datos
