// portico-calc's diagrams (--svg) of the worked example, of frames of 3 x 2,
// 10 x 10 and 30 x 10 floors and bays, and of the largest frame that portico
// writes (216 floors of 150 bays: 32767 nodes): for each, the time to draw
// them, wall and CPU, the size of the SVG, the labels drawn and the values
// left out (the count the note under the title gives).
//
//   portico_diagrams_benchmark [repetitions]
//
// Each figure is the best of the repetitions (5 by default); the analysis is
// made once a frame, outside the time.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "calc/analysis.hpp"
#include "calc/diagrams_svg.hpp"
#include "datos/datos_reader.hpp"
#include "support/whole_data_file.hpp"
#include "support/worked_example.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The number that starts the note of the values left out, 0 without it:
// the first note that starts with a digit.
long leftOut(const std::string& svg) {
  const std::string note = "<text class=\"note\"";
  for (std::size_t at = svg.find(note); at != std::string::npos; at = svg.find(note, at + 1)) {
    const std::size_t content = svg.find('>', at);
    if (content != std::string::npos && content + 1 < svg.size() && svg[content + 1] >= '0' &&
        svg[content + 1] <= '9') {
      return std::atol(svg.c_str() + content + 1);
    }
  }
  return 0;
}

void run(const char* name, const std::string& bytes, int repetitions) {
  using namespace portico;
  const datos::Datos d = datos::readDatos(bytes);
  const calc::Analysis a = calc::analyse(d);
  double wall = 1e9, cpu = 1e9;
  std::string svg;
  for (int r = 0; r < repetitions; ++r) {
    const Clock::time_point start = Clock::now();
    const std::clock_t startCpu = std::clock();
    svg = calc::diagramsSvg(d, a);
    cpu = std::min(cpu, static_cast<double>(std::clock() - startCpu) / CLOCKS_PER_SEC);
    wall = std::min(wall, std::chrono::duration<double>(Clock::now() - start).count());
  }
  // Every label is a text of its own; the title, the headings, the scale
  // values and the notes are the others.
  const std::size_t texts = count(svg, "<text");
  const std::size_t others = count(svg, "<text class=");
  std::printf("%-22s %9.1f ms %9.1f ms CPU %10.2f MB %8zu labels %8ld left out\n", name, wall * 1e3, cpu * 1e3,
              static_cast<double>(svg.size()) / 1e6, texts - others, leftOut(svg));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace portico::testing;
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::printf("repetitions: %d (best of)\n", repetitions);
  run("worked example", kExampleFile, repetitions);
  run("3 floors x 2 bays", wholeFileOf(regularFrame(3, 2)), repetitions);
  run("10 floors x 10 bays", wholeFileOf(regularFrame(10, 10)), repetitions);
  run("30 floors x 10 bays", wholeFileOf(regularFrame(30, 10)), repetitions);
  run("216 floors x 150 bays", wholeFileOf(largestFrame()), repetitions);
  return 0;
}
