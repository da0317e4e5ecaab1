#pragma once
// The results of an analysis as text: the report that an engineer reads
// (UTF-8, Spanish, units in every heading, aligned columns, every node, bar
// and support on a line of its own) and the JSON that a script reads.

#include <string>
#include <vector>

#include "calc/analysis.hpp"
#include "calc/bar_diagrams.hpp"
#include "calc/modal.hpp"
#include "datos/datos_reader.hpp"

namespace portico::calc {

// The analysis a report holds, named in its heading.
enum class ReportOrder { First, Second };
std::string reportText(const datos::Datos& datos, const Analysis& analysis, ReportOrder order = ReportOrder::First);

// Whether a bar carries a load: a load entry of 0 t/m is no load.
bool carriesLoad(const BarLine& bar);

// {"title":..., "nodes":[...], "reactions":[...], "bars":[...], "drift":[...]},
// every number printed so that it reads back as the same double (a negative
// zero as 0). Each bar has its end forces and the moments it is designed for:
// "Mmax" and "Mmin", the greatest and the least bending moment along it, and
// "xMmax", "xMmin", where they act (m from node i).
std::string resultsJson(const datos::Datos& datos, const Analysis& analysis);

// The natural modes: the report's section "Modos propios", from the blank
// line before its heading, to follow the report; and ,\n"modal":{...} to
// stand before the JSON's closing brace.
std::string modalReport(const ModalAnalysis& modal);
std::string modalJson(const ModalAnalysis& modal);

// A shape at the nodes as JSON: [{"node":1,"ux":...,"uy":...,"rz":...},...],
// a negative zero written as 0.
void appendShapeJson(std::string& out, const std::vector<NodeDisplacement>& shape);

// The shortest text of v that reads back as v; and the same by printf alone,
// for a C++ library without a floating-point to_chars.
void appendRoundTrip(std::string& out, double v);
void appendRoundTripPrintf(std::string& out, double v);

}  // namespace portico::calc
