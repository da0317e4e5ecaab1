#pragma once
// The picture of a frame read from DATOS, as an SVG document drawn to scale:
// the title on top, the columns and the beams in two line styles, the nodes as
// dots with their numbers, the bar numbers at their middles, a fixed support
// under every support node, the loads, and dimension lines with every span
// below the frame and every floor height at its right, in m.
//
// The loads are drawn as they act, each labelled with its size: at a node, Fx
// as an arrow on the left of the node and Fy as one above it, each pointing
// its way, in t, and Mz as an arc around the node with a head in its sense
// (counter-clockwise for a positive one), in t·m; along a bar, a row of small
// arrows in the load's direction over the stretch it covers, in t/m, above a
// beam or at the left of a column, with where a partial load starts and ends
// (x from the bar's first node, in m).
//
// No two labels overlap, and none stands on a line: every label is placed
// only where it meets no other label, no level or upright bar, no arrow and
// no dimension line, and the scale is chosen so that the values of the spans,
// the heights and the loads fit beside each other. When the bays or the floors
// are too small for the node and bar numbers, those are left out; notes under
// the title (in Spanish, as all the picture's text) say what was left out, and
// where a file that ends early stops.
//
// Every kind of part stands in a group of its class, one element a part:
// "column", "beam" and "bar" (other bar types), "node", "support", "nodal-load"
// (a path for each component of a load) and "beam-load" (a row of arrows whose
// value, class "load-value", it carries). The dimension lines have the class
// "dimension", the notes "note"; the other labels stand in the groups
// "node-numbers", "bar-numbers", "load-values" and "dimension-values", each
// with its font size.

#include <string>

#include "datos/datos_reader.hpp"

namespace portico::svg {

std::string frameSvg(const datos::Datos& datos);

}  // namespace portico::svg
