#include "svg/svg_layout.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "textio/cp437.hpp"

namespace portico::svg {

namespace {

constexpr double kCharWidth = 0.62;  // of the font size, a generous average for digits
constexpr double kTargetExtent = 1000;  // the longer side of the frame, when labels allow
constexpr double kMaxExtent = 20000;    // never larger than this
constexpr double kNumbersMaxExtent = 2400;  // larger than the target for the node and bar numbers
constexpr double kFallbackScale = 60;   // pixels a metre for a frame of no extent

double smallestPositive(const std::vector<double>& values) {
  double least = 0;
  for (const double v : values) {
    const double a = std::fabs(v);
    if (a > 1e-9 && (least == 0 || a < least)) least = a;
  }
  return least;
}

}  // namespace

bool LabelSpace::place(const Box& box) {
  const auto [cx0, cy0, cx1, cy1] = cells(box);
  for (std::int64_t cy = cy0; cy <= cy1; ++cy) {
    for (std::int64_t cx = cx0; cx <= cx1; ++cx) {
      const auto it = grid_.find(key(cx, cy));
      if (it == grid_.end()) continue;
      for (const std::size_t i : it->second) {
        const Box& other = boxes_[i];
        if (box.x0 < other.x1 && other.x0 < box.x1 && box.y0 < other.y1 && other.y0 < box.y1) {
          return false;
        }
      }
    }
  }
  boxes_.push_back(box);
  for (std::int64_t cy = cy0; cy <= cy1; ++cy) {
    for (std::int64_t cx = cx0; cx <= cx1; ++cx) grid_[key(cx, cy)].push_back(boxes_.size() - 1);
  }
  return true;
}

std::array<std::int64_t, 4> LabelSpace::cells(const Box& b) {
  return {static_cast<std::int64_t>(std::floor(b.x0 / kCell)), static_cast<std::int64_t>(std::floor(b.y0 / kCell)),
          static_cast<std::int64_t>(std::floor(b.x1 / kCell)), static_cast<std::int64_t>(std::floor(b.y1 / kCell))};
}

double textWidth(std::size_t chars, double size) { return static_cast<double>(chars) * size * kCharWidth; }

Box textBox(double x, double y, std::size_t chars, double size, Anchor anchor) {
  const double w = textWidth(chars, size);
  const double x0 = anchor == Anchor::Start ? x : anchor == Anchor::Middle ? x - w / 2 : x - w;
  return {x0 - 1, y - 0.8 * size - 1, x0 + w + 1, y + 0.25 * size + 1};
}

void appendNumber(std::string& out, double v) {
  std::int64_t tenths = std::llround(v * 10);
  if (tenths < 0) {
    out.push_back('-');
    tenths = -tenths;
  }
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, tenths / 10).ptr;
  out.append(buffer, end);
  if (tenths % 10 != 0) {
    out.push_back('.');
    out.push_back(static_cast<char>('0' + tenths % 10));
  }
}

std::string valueText(double v) {
  char buffer[48];
  const double rounded = std::round(v * 100) / 100;
  std::snprintf(buffer, sizeof buffer, "%.2f", rounded == 0 ? 0.0 : rounded);
  return buffer;
}

void appendPoint(std::string& out, double x, double y, const char* xName, const char* yName) {
  out += ' ';
  out += xName;
  out += "=\"";
  appendNumber(out, x);
  out += "\" ";
  out += yName;
  out += "=\"";
  appendNumber(out, y);
  out += '"';
}

void appendEscaped(std::string& out, std::string_view utf8) {
  for (const char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
}

const char* anchorName(Anchor anchor) {
  return anchor == Anchor::Start ? "" : anchor == Anchor::Middle ? " text-anchor=\"middle\"" : " text-anchor=\"end\"";
}

void appendHeader(std::string& out, double width, double height, std::string_view extraRules,
                  std::string_view extraDefs, const std::string& titleCp437) {
  width = std::ceil(width);
  height = std::ceil(height);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
  appendNumber(out, width);
  out += "\" height=\"";
  appendNumber(out, height);
  out += "\" viewBox=\"0 0 ";
  appendNumber(out, width);
  out += ' ';
  appendNumber(out, height);
  out +=
      "\" font-family=\"DejaVu Sans, Verdana, sans-serif\">\n"
      "<style>\n"
      ".column{stroke:#222;stroke-width:2.5}\n"
      ".beam{stroke:#1f4e9c;stroke-width:3.5}\n"
      ".bar{stroke:#555;stroke-width:2;stroke-dasharray:6 3}\n"
      ".node{fill:#000}\n"
      ".support{stroke:#000;stroke-width:1.5;fill:none}\n"
      ".nodal-load{stroke:#b3261e;stroke-width:2;fill:none}\n"
      ".beam-load{stroke:#b3261e;stroke-width:1;fill:none}\n"
      ".dimension{stroke:#666;stroke-width:1;fill:none}\n"
      ".note{fill:#b3261e}\n"
      ".load-values,.load-value{fill:#b3261e;stroke:none}\n"
      ".bar-numbers{fill:#1f4e9c;font-style:italic}\n"
      ".dimension-values{fill:#333}\n";
  out += extraRules;
  out +=
      "</style>\n"
      "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n"
      "<defs>\n"
      "<marker id=\"head\" viewBox=\"0 0 10 10\" refX=\"10\" refY=\"5\" markerUnits=\"userSpaceOnUse\" "
      "markerWidth=\"10\" markerHeight=\"10\" orient=\"auto\"><path d=\"M0 1L10 5L0 9z\" "
      "fill=\"#b3261e\" stroke=\"none\"/></marker>\n"
      "<g id=\"fixed\"><path d=\"M-14 5H14M-10 5l-5 7M-4 5l-5 7M2 5l-5 7M8 5l-5 7M14 5l-5 7\"/></g>\n";
  out += extraDefs;
  out += "</defs>\n";
  if (!titleCp437.empty()) {
    out += "<text class=\"title\"";
    appendPoint(out, kMargin, kMargin + kTitleSize);
    out += " font-size=\"16\" font-weight=\"bold\">";
    std::string utf8;
    appendCp437AsUtf8(utf8, titleCp437);
    appendEscaped(out, utf8);
    out += "</text>\n";
  }
}

FrameLayout::FrameLayout(const datos::Datos& d) : abscisas(d.abscisas), ordenadas(d.ordenadas) {
  positionedCount = std::min(d.abscisas.size(), d.ordenadas.size());
  for (std::size_t i = 0; i < positionedCount; ++i) {
    const double x = d.abscisas[i];
    const double y = d.ordenadas[i];
    if (i == 0) {
      minX = maxX = x;
      minY = maxY = y;
    }
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  }
  // The spans from the ground level, the heights from the left-most nodes.
  const int perLevel = d.nudosPorPiso;
  if (perLevel > 0) {
    for (int k = 1; k <= perLevel && positioned(k); ++k) groundNodes.push_back(k);
    for (int n = 1; positioned(n); n += perLevel) leftNodes.push_back(n);
  }
  supportNode.assign(positionedCount + 1, false);
  for (const datos::DatosSupport& support : d.apoyos) {
    const int n = support.node;
    if (positioned(n)) supportNode[static_cast<std::size_t>(n)] = true;
  }
  for (std::size_t i = 1; i < groundNodes.size(); ++i) {
    spans.push_back(metres(groundNodes[i]).x - metres(groundNodes[i - 1]).x);
  }
  for (std::size_t i = 1; i < leftNodes.size(); ++i) {
    heights.push_back(metres(leftNodes[i]).y - metres(leftNodes[i - 1]).y);
  }
  for (const datos::DatosBeamLoad& load : d.cargasBarras) {
    widestLoad = std::max(widestLoad, valueText(load.value).size() + 4);  // " t/m"
  }
  for (const datos::DatosNodalLoad& load : d.cargasNudos) {
    widestNodal = std::max(widestNodal, valueText(load.fx).size() + 2);  // " t"
  }
  for (const double v : spans) widestSpan = std::max(widestSpan, valueText(v).size());
  for (const double v : heights) widestHeight = std::max(widestHeight, valueText(v).size());

  const double extent = std::max(maxX - minX, maxY - minY);
  scale = extent > 1e-9 ? kTargetExtent / extent : kFallbackScale;
  const double bay = smallestPositive(spans);
  const double floor = smallestPositive(heights);
  const bool loaded = !d.cargasBarras.empty() || !d.cargasNudos.empty();
  if (bay > 0) {
    const double needed = std::max(textWidth(widestSpan, kValueSize),
                                   d.cargasBarras.empty() ? 0 : textWidth(widestLoad, kValueSize));
    scale = std::max(scale, (needed + 8) / bay);
  }
  if (floor > 0) {
    const double needed = loaded ? kLoadRowHeight + 2 * kValueSize + 10 : kValueSize + 6;
    scale = std::max(scale, needed / floor);
  }
  // Node and bar numbers need a bay for two of them beside half a load value,
  // and a floor for a number between the rows of load values. The picture
  // grows for them up to a moderate size.
  const std::size_t nodeDigits = std::to_string(std::max(d.numNudos, 1)).size();
  const std::size_t barDigits = std::to_string(std::max<std::size_t>(d.barras.size(), 1)).size();
  const double numberWidth = textWidth(std::max(nodeDigits, barDigits), kNumberSize);
  const double numbersBay = 2 * numberWidth + textWidth(widestLoad, kValueSize) / 2 + 16;
  const double numbersFloor = (loaded ? kLoadRowHeight + 2 * kValueSize : 0) + 3 * kNumberSize + 16;
  double numbersScale = scale;
  if (bay > 0) numbersScale = std::max(numbersScale, numbersBay / bay);
  if (floor > 0) numbersScale = std::max(numbersScale, numbersFloor / floor);
  if (extent <= 1e-9 || numbersScale * extent <= kNumbersMaxExtent) scale = std::max(scale, numbersScale);
  if (extent > 1e-9) scale = std::min(scale, kMaxExtent / extent);
  bayPx = bay * scale;
  floorPx = floor * scale;
  numbersShown = (bay == 0 || bayPx >= numbersBay - 0.01) && (floor == 0 || floorPx >= numbersFloor - 0.01);
}

Point FrameLayout::px(Point m, Point origin) const {
  return {std::round(origin.x + (m.x - minX) * scale), std::round(origin.y + (maxY - m.y) * scale)};
}

void openGroup(std::string& out, const char* cls) {
  out += "<g class=\"";
  out += cls;
  out += "\">\n";
}

void appendBars(std::string& out, const datos::Datos& datos, const FrameLayout& frame, Point origin) {
  std::string columns, beams, others;
  for (const datos::DatosBar& bar : datos.barras) {
    if (!frame.positioned(bar.from) || !frame.positioned(bar.to)) continue;
    std::string& to = bar.type == 1 ? columns : bar.type == 2 ? beams : others;
    const Point a = frame.px(bar.from, origin);
    const Point b = frame.px(bar.to, origin);
    to += "<path d=\"M";
    appendNumber(to, a.x);
    to += ' ';
    appendNumber(to, a.y);
    if (a.x == b.x) {
      to += 'V';
      appendNumber(to, b.y);
    } else if (a.y == b.y) {
      to += 'H';
      appendNumber(to, b.x);
    } else {
      to += 'L';
      appendNumber(to, b.x);
      to += ' ';
      appendNumber(to, b.y);
    }
    to += "\"/>\n";
  }
  for (const auto& [cls, body] : {std::pair{"column", &columns}, {"beam", &beams}, {"bar", &others}}) {
    openGroup(out, cls);
    out += *body;
    out += "</g>\n";
  }
}

void appendSupports(std::string& out, const datos::Datos& datos, const FrameLayout& frame, Point origin) {
  openGroup(out, "support");
  for (const datos::DatosSupport& support : datos.apoyos) {
    const int n = support.node;
    if (!frame.positioned(n)) continue;
    const Point p = frame.px(n, origin);
    out += "<use href=\"#fixed\"";
    appendPoint(out, p.x, p.y);
    out += "/>\n";
  }
  out += "</g>\n";
}

}  // namespace portico::svg
