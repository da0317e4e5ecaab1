#include "calc/calc_command.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>

#include "calc/analysis.hpp"
#include "calc/results_text.hpp"
#include "datos/datos_reader.hpp"
#include "textio/program_files.hpp"

#ifndef PORTICO_VERSION
#error "PORTICO_VERSION must be defined by the build"
#endif

namespace portico::calc {

namespace {

constexpr const char* kProgram = "portico-calc";
constexpr const char* kUsage = "usage: portico-calc [FILE] [-o OUT] [--json] | --help | --version";

constexpr const char* kHelp =
    "usage: portico-calc [FILE] [-o OUT] [--json]\n"
    "Analyses the plane frame described by the data file FILE (DATOS in the current\n"
    "directory by default, - for standard input) by the stiffness method, and\n"
    "writes its node displacements, support reactions and bar end forces as a\n"
    "report in Spanish, or as JSON.\n"
    "\n"
    "  -o, --output OUT  write the results to OUT (- for standard output, the\n"
    "                    default); OUT is never FILE\n"
    "      --json        write the results as JSON instead of the report\n"
    "  -h, --help        show this help and exit\n"
    "  -V, --version     show the name and version and exit\n"
    "\n"
    "Exit status: 0 when the results are written; 1 when FILE is not a DATOS file,\n"
    "its structure cannot be solved, or a file cannot be read or written; 2 for a\n"
    "wrong command line.\n"
    "\n"
#ifdef PORTICO_TEXT_MANUALS
    // The release archive, where no man is at hand, has the page as text.
    "The manual: portico-calc.txt, beside portico-calc.exe\n";
#else
    "The manual: man portico-calc\n";
#endif

struct Options {
  std::string input = "DATOS";
  std::string output = "-";
  bool json = false;
  bool help = false;
  bool version = false;
};

// The value of an option given as "-o VALUE", "--output VALUE" or
// "--output=VALUE"; false for a second one or a missing value.
bool optionValue(const std::vector<std::string>& args, std::size_t& i, std::string_view shortName,
                 std::string_view longName, bool& given, std::string& value, bool& matched) {
  const std::string& a = args[i];
  const std::string longEq = std::string(longName) + "=";
  matched = a == shortName || a == longName || a.starts_with(longEq);
  if (!matched) return true;
  if (given) return false;
  given = true;
  if (a.starts_with(longEq)) {
    value = a.substr(longEq.size());
    return true;
  }
  if (i + 1 >= args.size()) return false;
  value = args[++i];
  return true;
}

// The options, or nothing for a wrong command line.
std::optional<Options> parse(const std::vector<std::string>& args) {
  Options options;
  bool inputGiven = false;
  bool outputGiven = false;
  bool optionsEnd = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool matched = false;
    if (!optionsEnd) {
      if (!optionValue(args, i, "-o", "--output", outputGiven, options.output, matched)) return std::nullopt;
      if (matched) continue;
    }
    if (!optionsEnd && (a == "-h" || a == "--help")) {
      options.help = true;
    } else if (!optionsEnd && (a == "-V" || a == "--version")) {
      options.version = true;
    } else if (!optionsEnd && a == "--json") {
      options.json = true;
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

// One result to write: standard output, or a file that replaces OUT whole.
bool writeResult(const std::string& name, const std::string& bytes, std::ostream& out, std::ostream& err) {
  if (name == "-") {
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      err << kProgram << ": standard output: cannot be written\n";
      return false;
    }
    return true;
  }
  const std::string why = replaceFile(name, bytes);
  if (!why.empty()) {
    err << kProgram << ": " << name << ": " << why << '\n';
    return false;
  }
  return true;
}

}  // namespace

int runCalcCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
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
  // Every output file is checked before anything is read or written.
  if (options->output != "-" && options->input != "-" && sameFile(options->output, options->input)) {
    err << kProgram << ": " << options->output << ": is the input file; it is not written over\n";
    return kExitFailure;
  }
  const std::optional<std::string> bytes = readAll(options->input, in, err);
  if (!bytes) return kExitFailure;
  const std::string shownName = options->input == "-" ? "standard input" : options->input;
  datos::Datos datos;
  Analysis analysis;
  try {
    datos = datos::readDatos(*bytes);
    analysis = analyse(datos);
  } catch (const datos::DatosError& e) {
    err << kProgram << ": " << shownName << ":" << e.line() << ": expected " << e.expected() << '\n';
    return kExitFailure;
  } catch (const StructureError& e) {
    err << kProgram << ": " << shownName << ": " << e.what() << '\n';
    return kExitFailure;
  }
  const std::string results = options->json ? resultsJson(datos, analysis) : reportText(datos, analysis);
  return writeResult(options->output, results, out, err) ? kExitDone : kExitFailure;
}

}  // namespace portico::calc
