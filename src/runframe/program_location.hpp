#pragma once
// Program locations: the number that an error report shows after "pgm-ctr:".
// Every operation that can raise a run-time error has its own number here, and
// this is the only place where the numbers are given. They are grouped by module
// in blocks of a hundred; a number never changes once it has been shipped.

#include <cstdint>

namespace portico {

enum class Location : std::int32_t {
  // The frame record.
  CreateAlturas = 100,  // creating the array of floor heights
  CreateLuces = 101,    // creating the array of bay spans

  // The data entry: storing an answer into its field.
  StoreNumPisos = 110,
  StoreNumVanos = 111,
  StoreNumHipotesis = 112,
  StoreModElast = 113,
  StoreAltura = 114,
  StoreLuz = 115,
  StoreCargaHorizPiso = 116,
  StoreCargaUnifVigas = 117,

  // The node grid: the running sums of spans and heights.
  SumAbscisa = 130,
  SumOrdenada = 131,

  // Number texts and numeric field templates.
  NumberText = 200,
  SetTemplate = 210,
  FormatNext = 211,

  // The output file.
  OpenFile = 300,
  WriteItem = 301,
  WriteLineEnd = 302,

  // Storing a numeric answer when no field is named (tests and tools).
  ToInt16 = 400,
  ToSingle = 401,
};

constexpr std::int32_t locationNumber(Location where) { return static_cast<std::int32_t>(where); }

}  // namespace portico
