#include "svg/svg_command.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>

#include "datos/datos_reader.hpp"
#include "svg/frame_svg.hpp"

#ifndef PORTICO_VERSION
#error "PORTICO_VERSION must be defined by the build"
#endif

namespace portico::svg {

namespace {

constexpr const char* kProgram = "portico-svg";
constexpr const char* kUsage = "usage: portico-svg [FILE] [-o OUT.svg] | --help | --version";

constexpr const char* kHelp =
    "usage: portico-svg [FILE] [-o OUT.svg]\n"
    "Draws the frame described by the data file FILE (DATOS in the current directory\n"
    "by default, - for standard input) as an SVG picture, to scale: the bars, the\n"
    "nodes, the supports, the loads and the dimensions. A file that ends early is\n"
    "drawn as far as it goes.\n"
    "\n"
    "  -o, --output OUT.svg  write the picture to OUT.svg (- for standard output,\n"
    "                        the default)\n"
    "  -h, --help            show this help and exit\n"
    "  -V, --version         show the name and version and exit\n"
    "\n"
    "Exit status: 0 when the picture is written; 1 when FILE is not a DATOS file or\n"
    "a file cannot be read or written; 2 for a wrong command line.\n"
    "\n"
#ifdef PORTICO_TEXT_MANUALS
    // The release archive, where no man is at hand, has the page as text.
    "The manual: portico-svg.txt, beside portico-svg.exe\n";
#else
    "The manual: man portico-svg\n";
#endif

struct Options {
  std::string input = "DATOS";
  std::string output = "-";
  bool help = false;
  bool version = false;
};

// The options, or nothing for a wrong command line.
std::optional<Options> parse(const std::vector<std::string>& args) {
  Options options;
  bool inputGiven = false;
  bool outputGiven = false;
  bool optionsEnd = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!optionsEnd && (a == "-h" || a == "--help")) {
      options.help = true;
    } else if (!optionsEnd && (a == "-V" || a == "--version")) {
      options.version = true;
    } else if (!optionsEnd && (a == "-o" || a == "--output")) {
      if (outputGiven || i + 1 >= args.size()) return std::nullopt;
      options.output = args[++i];
      outputGiven = true;
    } else if (!optionsEnd && a.starts_with("--output=")) {
      if (outputGiven) return std::nullopt;
      options.output = a.substr(9);
      outputGiven = true;
    } else if (!optionsEnd && a == "--") {
      optionsEnd = true;
    } else if (!optionsEnd && a.size() > 1 && a[0] == '-') {
      return std::nullopt;
    } else {
      if (inputGiven) return std::nullopt;
      options.input = a;
      inputGiven = true;
    }
  }
  if (options.output.empty() || options.input.empty()) return std::nullopt;
  return options;
}

std::optional<std::string> readAll(const std::string& name, std::istream& in, std::ostream& err) {
  if (name == "-") {
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
      err << kProgram << ": standard input: cannot be read\n";
      return std::nullopt;
    }
    return bytes;
  }
  std::ifstream file(name, std::ios::binary);
  if (!file) {
    err << kProgram << ": " << name << ": " << std::strerror(errno) << '\n';
    return std::nullopt;
  }
  std::ostringstream bytes;
  bytes << file.rdbuf();
  if (file.bad()) {
    err << kProgram << ": " << name << ": cannot be read\n";
    return std::nullopt;
  }
  return std::move(bytes).str();
}

bool writeAll(const std::string& name, const std::string& svg, std::ostream& out, std::ostream& err) {
  if (name == "-") {
    out.write(svg.data(), static_cast<std::streamsize>(svg.size()));
    out.flush();
    if (!out) {
      err << kProgram << ": standard output: cannot be written\n";
      return false;
    }
    return true;
  }
  std::ofstream file(name, std::ios::binary | std::ios::trunc);
  if (!file) {
    err << kProgram << ": " << name << ": " << std::strerror(errno) << '\n';
    return false;
  }
  file.write(svg.data(), static_cast<std::streamsize>(svg.size()));
  file.close();
  if (!file) {
    err << kProgram << ": " << name << ": cannot be written\n";
    return false;
  }
  return true;
}

}  // namespace

int runSvgCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                  std::ostream& err) {
  const std::optional<Options> options = parse(args);
  if (!options) {
    err << kUsage << '\n';
    return kExitUsage;
  }
  if (options->help) {
    out << kHelp << std::flush;
    return out ? kExitDone : kExitFailure;
  }
  if (options->version) {
    out << kProgram << ' ' << PORTICO_VERSION << '\n' << std::flush;
    return out ? kExitDone : kExitFailure;
  }
  const std::optional<std::string> bytes = readAll(options->input, in, err);
  if (!bytes) return kExitFailure;
  const std::string shownName = options->input == "-" ? "standard input" : options->input;
  std::string svg;
  try {
    svg = frameSvg(datos::readDatos(*bytes));
  } catch (const datos::DatosError& e) {
    err << kProgram << ": " << shownName << ":" << e.line() << ": expected " << e.expected() << '\n';
    return kExitFailure;
  }
  return writeAll(options->output, svg, out, err) ? kExitDone : kExitFailure;
}

}  // namespace portico::svg
