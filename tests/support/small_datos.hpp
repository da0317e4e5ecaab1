#pragma once
// Small data files written by hand, for the analysis's tests.

#include <string>

namespace portico::testing {

// A cantilever column 3 m high, of the columns' section, fixed at its base,
// 2 t to the right at its tip.
inline constexpr const char* kCantileverText =
    "VOLADIZO\n\nDATOS GENERALES\n\n"
    "   2      1      1      1     2100000\n"
    "\nABSCISAS\n\n   0.00   0.00\n"
    "\nORDENADAS\n\n   0.00   3.00\n"
    "\nBARRAS TIPO\n\n2   .000675  .09    .001333  .10\n"
    "\nDEFINICION DE BARRAS\n\n   1   2 1\n          \n"
    "\nCARGAS EN NUDOS\n\n 1 \n   2  2.00 0 0\n"
    "\nCARGAS EN BARRAS\n\n 0 \n  0\n   \n"
    "\nDEFINICION APOYOS\n\n 1 \n    1 0 0 0\n"
    "\nFIN DE DATOS\n\nFIN DE FICHERO\n";

// A data file of one horizontal beam, 5 m long from node 1 to node 2, of the
// beams' section, under 1.5 t/m down over its whole length, on the supports
// given: the lines of DEFINICION APOYOS, its count first (" 2 \n    1 0 0 0 ...").
inline std::string oneBarBeamText(const std::string& supportLines) {
  return "VIGA\n\nDATOS GENERALES\n\n"
         "   2      1      2      1     2100000\n"
         "\nABSCISAS\n\n   0.00   5.00\n"
         "\nORDENADAS\n\n   0.00   0.00\n"
         "\nBARRAS TIPO\n\n2   .000675  .09    .001333  .10\n"
         "\nDEFINICION DE BARRAS\n\n   1   2 2                    \n"
         "\nCARGAS EN NUDOS\n\n 0 \n"
         "\nCARGAS EN BARRAS\n\n 1 \n  1 1.50 0 5.00 270 2       \n"
         "\nDEFINICION APOYOS\n\n" +
         supportLines + "\n\nFIN DE DATOS\n\nFIN DE FICHERO\n";
}

}  // namespace portico::testing
