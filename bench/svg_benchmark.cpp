// The picture of the largest frame (150 bays, 216 floors: 32767 nodes): the time
// to read its DATOS and to draw it, and the size of the SVG.
//
//   portico_svg_benchmark [repetitions]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/whole_data_file.hpp"
#include "datos/datos_reader.hpp"
#include "svg/frame_svg.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes its own copy, so sorting leaves the caller's times in run order. At least one value is
// required, since zero would index before the start; 15 values give values[7], 4 give the mean of
// values[1] and values[2].
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number reads as 0 and is raised to 1, so the medians and minima below have
  // a time to work on.
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  // Built once, outside the timed part.
  const std::string datos = portico::testing::wholeFileOf(portico::testing::largestFrame());

  std::vector<double> reading;
  std::vector<double> drawing;
  std::vector<double> both;
  std::size_t svgBytes = 0;
  std::size_t bars = 0;
  for (int r = 0; r < repetitions; ++r) {
    const Clock::time_point start = Clock::now();
    const portico::datos::Datos frame = portico::datos::readDatos(datos);
    const double read = secondsSince(start);
    const Clock::time_point drawStart = Clock::now();
    const std::string svg = portico::svg::frameSvg(frame);
    drawing.push_back(secondsSince(drawStart));
    reading.push_back(read);
    // Measured from the same start as the reading, while the frame and the SVG still exist, so
    // freeing them is not counted.
    both.push_back(secondsSince(start));
    svgBytes = svg.size();
    bars = frame.barras.size();
  }
  std::printf("DATOS: %zu bytes, %zu bars; SVG: %zu bytes (%.2f MB)\n", datos.size(), bars, svgBytes,
              static_cast<double>(svgBytes) / 1e6);
  std::printf("repetitions: %d\n", repetitions);
  std::printf("reading: median %.4f s, best %.4f s\n", median(reading),
              *std::min_element(reading.begin(), reading.end()));
  std::printf("drawing: median %.4f s, best %.4f s\n", median(drawing),
              *std::min_element(drawing.begin(), drawing.end()));
  // The best total may come from another repetition than the best reading or drawing, so it need
  // not equal their sum.
  std::printf("both:    median %.4f s, best %.4f s\n", median(both),
              *std::min_element(both.begin(), both.end()));
  return 0;
}
