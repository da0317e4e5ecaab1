#pragma once
// The results of an analysis drawn over the frame, as one SVG document: the
// title, then four views of the frame one under the other, each at the scale
// and in the look of the frame's own picture:
//   - the deformed shape, exaggerated by a round factor that its heading
//     states, with the largest displacements labelled in mm, and the support
//     reactions as arrows the way they act on the structure, labelled with
//     their size in t and t·m;
//   - the bending moment, drawn on the side of the fibres in tension;
//   - the shear force, positive on the bar's +y' side (V = dM/dx);
//   - the axial force, tension positive, positive on the +y' side;
// each force with a scale bar and its extreme values labelled, the largest
// first. No label meets another, a line (the bars, the curves and outlines,
// the arrows) or a support: a label stands beside its point, or off it with
// a leader, and one that finds no free place is left out; a note under the
// title says how many were. The headings and notes are in Spanish.
//
// Every view stands in a group of class "view" whose id names its kind:
// "deformed-view", "moment-view", "shear-view" or "axial-view"; its curves in a
// group of the class "deformed", "moment", "shear" or "axial", one path a bar; its labels in the group "<kind>-values"; the reactions in the groups
// "reaction" and "reaction-values"; the leaders of a group of labels in one
// path of the class "<kind>-leaders" or "reaction-leaders"; the scale bars
// of class "scale".

#include <string>
#include <vector>

#include "calc/analysis.hpp"
#include "datos/datos_reader.hpp"

namespace portico::calc {

// A further view under the four: a shape of the frame (a buckling mode) at
// its nodes, drawn as the deformed shape is, a round number of times its
// size, with no values and no reactions. Its group's id is the given one.
struct ShapeView {
  std::string id;       // "buckling-view"
  std::string heading;  // in Spanish
  std::vector<NodeDisplacement> shape;
};

// A shape of the frame to draw after the four views (a natural mode): its
// heading, and for each bar of the file the displacements of the points that
// cut it into equal pieces, from its node i to its node j (two points for a
// bar of one piece). Each shape is drawn in a view of its own, id
// "shape-<n>-view" from 1, its curves in a group of class "shape", one path a
// piece: the cubic of the piece's end displacements and rotations; the
// largest displacement drawn as long as the deformed shape's.
struct ModeView {
  std::string heading;
  std::vector<std::vector<NodeDisplacement>> bars;
};

// Throws std::invalid_argument when the analysis does not belong to the frame.
std::string diagramsSvg(const datos::Datos& datos, const Analysis& analysis,
                        const std::vector<ShapeView>& shapes = {}, const std::vector<ModeView>& modes = {});

// The four views of the results drawn apart, so that two workers may draw
// them side by side: a view is drawn the same whichever views are drawn with
// it, and put together they are the bytes of diagramsSvg (with no shapes nor
// modes). A view's index: 0 the deformed shape and the reactions, 1 the
// bending moment, 2 the shear force, 3 the axial force.
struct DiagramsView {
  int index = 0;
  std::string svg;          // its group, as the whole picture has it
  std::size_t dropped = 0;  // its labels left out
};
// The views of the indices given, in the order of their indices.
std::vector<DiagramsView> diagramsViews(const datos::Datos& datos, const Analysis& analysis,
                                        const std::vector<int>& indices);
// The whole picture of the views given, each of the frame and its analysis,
// those not given drawn here; throws std::invalid_argument for an index that
// is none of the four, or one given twice.
std::string diagramsOfViews(const datos::Datos& datos, const Analysis& analysis, std::vector<DiagramsView> views);

}  // namespace portico::calc
