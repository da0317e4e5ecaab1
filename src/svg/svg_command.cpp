#include "svg/svg_command.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <variant>

#include "datos/datos_reader.hpp"
#include "svg/frame_svg.hpp"
#include "textio/program_files.hpp"

#ifndef PORTICO_VERSION
#error "PORTICO_VERSION must be defined by the build"
#endif

namespace portico::svg {

namespace {

constexpr const char* kProgram = "portico-svg";
#ifdef _WIN32
constexpr bool kWindowsHelp = true;  // "/?" asks for the help, as everywhere on Windows
#else
constexpr bool kWindowsHelp = false;
#endif

constexpr const char* kHelp =
    "usage: portico-svg [FILE] [-o OUT.svg]\n"
    "Draws the frame described by the data file FILE (DATOS in the current directory\n"
    "by default, - for standard input) as an SVG picture, to scale: the bars, the\n"
    "nodes, the supports, the loads and the dimensions. A file that ends early is\n"
    "drawn as far as it goes; where a file disagrees with itself (the counts of the\n"
    "largest frames wrap at 16 bits) what it holds is drawn, with a note.\n"
    "\n"
    "  -o, --output OUT.svg  write the picture to OUT.svg (- for standard output,\n"
    "                        the default); OUT is replaced only once the picture\n"
    "                        is complete, and never when it is FILE itself\n"
    "  -h, --help            show this help and exit\n"
    "  -V, --version         show the name and version and exit\n"
    "\n"
    "Exit status: 0 when the picture is written; 1 when FILE is not a DATOS file or\n"
    "a file cannot be read or written; 2 for a wrong command line, or an OUT that\n"
    "is FILE.\n"
    "\n"
#ifdef PORTICO_TEXT_MANUALS
    // The release archive, where no man is at hand, has the page as text.
    "The manual: portico-svg.txt, beside portico-svg.exe\n";
#else
    "The manual: man portico-svg\n";
#endif

constexpr const char* kHint = "Try 'portico-svg --help' for more information.";

struct Options {
  std::string input = "DATOS";
  std::string output = "-";
  bool help = false;
  bool version = false;
};

// What is wrong with a command line, in words.
struct Wrong {
  std::string what;
};

// The options, or what is wrong with them.
std::variant<Options, Wrong> parse(const std::vector<std::string>& args) {
  Options options;
  bool inputGiven = false;
  bool outputGiven = false;
  bool optionsEnd = false;
  const auto setOutput = [&](const std::string& name) -> std::optional<Wrong> {
    if (outputGiven) return Wrong{"the output file is named twice (-o " + options.output + ", -o " + name + ")"};
    if (name.empty()) return Wrong{"the output file name is empty"};
    options.output = name;
    outputGiven = true;
    return std::nullopt;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!optionsEnd && (a == "-h" || a == "--help" || (kWindowsHelp && a == "/?"))) {
      options.help = true;
    } else if (!optionsEnd && (a == "-V" || a == "--version")) {
      options.version = true;
    } else if (!optionsEnd && (a == "-o" || a == "--output")) {
      if (i + 1 >= args.size()) return Wrong{"option '" + a + "' needs a file name"};
      if (const auto wrong = setOutput(args[++i])) return *wrong;
    } else if (!optionsEnd && a.starts_with("--output=")) {
      if (const auto wrong = setOutput(a.substr(9))) return *wrong;
    } else if (!optionsEnd && a.starts_with("-o") && a.size() > 2) {
      if (const auto wrong = setOutput(a.substr(2))) return *wrong;
    } else if (!optionsEnd && a == "--") {
      optionsEnd = true;
    } else if (!optionsEnd && a.size() > 1 && a[0] == '-') {
      return Wrong{"unrecognised option '" + a + "'"};
    } else {
      if (inputGiven) return Wrong{"one FILE only, but '" + a + "' follows '" + options.input + "'"};
      if (a.empty()) return Wrong{"the file name is empty"};
      options.input = a;
      inputGiven = true;
    }
  }
  return options;
}

// The bytes to standard output, or a line on err when they cannot go there.
bool writeOut(std::ostream& out, std::string_view bytes, std::ostream& err) {
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  if (!out) {
    err << kProgram << ": standard output: cannot be written\n";
    return false;
  }
  return true;
}

// The frame of the DATOS named, or nothing after a line on err.
std::optional<datos::Datos> readInput(const std::string& name, std::istream& in, std::ostream& err) {
  const std::string shown = name == "-" ? "standard input" : name;
  std::ifstream file;
  std::istream* source = &in;
  if (name != "-") {
    std::error_code ignored;
    if (std::filesystem::is_directory(name, ignored)) {
      err << kProgram << ": " << name << ": Is a directory\n";
      return std::nullopt;
    }
    file.open(name, std::ios::binary);
    if (!file) {
      err << kProgram << ": " << name << ": " << std::strerror(errno) << '\n';
      return std::nullopt;
    }
    source = &file;
  }
  try {
    datos::Datos d = datos::readDatos(*source);
    for (const std::string& note : d.notes) err << kProgram << ": " << shown << ": note: " << note << '\n';
    return d;
  } catch (const datos::DatosError& e) {
    err << kProgram << ": " << shown << ":" << e.line() << ": expected " << e.expected() << '\n';
  } catch (const datos::DatosInputError&) {
    err << kProgram << ": " << shown << ": cannot be read\n";
  }
  return std::nullopt;
}

}  // namespace

int runSvgCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                  std::ostream& err) {
  const std::variant<Options, Wrong> parsed = parse(args);
  if (const Wrong* wrong = std::get_if<Wrong>(&parsed)) {
    err << kProgram << ": " << wrong->what << '\n' << kHint << '\n';
    return kExitUsage;
  }
  const Options& options = std::get<Options>(parsed);
  if (options.help) return writeOut(out, kHelp, err) ? kExitDone : kExitFailure;
  if (options.version) {
    return writeOut(out, std::string(kProgram) + " " + PORTICO_VERSION + "\n", err) ? kExitDone : kExitFailure;
  }
  // The picture never replaces the file it is drawn from.
  if (options.output != "-" && options.input != "-" && sameFile(options.input, options.output)) {
    err << kProgram << ": " << options.output << ": is the input file " << options.input
        << "; the picture is not written over it\n";
    return kExitUsage;
  }
  const std::optional<datos::Datos> frame = readInput(options.input, in, err);
  if (!frame) return kExitFailure;
  const std::string svg = frameSvg(*frame);
  if (options.output == "-") return writeOut(out, svg, err) ? kExitDone : kExitFailure;
  const std::string reason = replaceFile(options.output, svg);
  if (!reason.empty()) {
    err << kProgram << ": " << options.output << ": " << reason << '\n';
    return kExitFailure;
  }
  return kExitDone;
}

}  // namespace portico::svg
