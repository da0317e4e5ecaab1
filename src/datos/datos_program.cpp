/*
 * Takes a program from its command line to its exit status: the arguments become options, the file
 * names are checked against each other, the frame is read, the caller's work turns it into bytes,
 * and those are written. Parsing hands its errors back as values, which become the usage status;
 * reading and writing report on err themselves and lead to the failure status. The name checks
 * come before the input is opened, so a clash is refused before any work is done. Output files are
 * staged first and committed last, with standard output in between.
 */
#include "datos/datos_program.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <variant>

#include "runframe/command_line.hpp"
#include "textio/program_files.hpp"

#ifndef PORTICO_VERSION
#error "PORTICO_VERSION must be defined by the build"
#endif

namespace portico::datos {

namespace {

// A template because it searches both the program's string_view lists and the std::string flags
// collected in the options.
template <typename Names>
bool listed(const Names& names, std::string_view a) {
  return std::find(names.begin(), names.end(), a) != names.end();
}

// How a file is named in a message: "-" is standard input.
std::string shownInput(const std::string& name) { return name == "-" ? "standard input" : name; }

// What is wrong with a command line, in words.
struct Wrong {
  // A type of its own lets a variant tell an error message from an ordinary string value, as the
  // value lambda in parse needs.
  std::string what;
};

// The options, or what is wrong with them.
std::variant<ProgramOptions, Wrong> parse(const ProgramDescription& program, const std::vector<std::string>& args) {
  ProgramOptions options;
  // Separate flags are needed because the defaults "DATOS" and "-" are also names a user may give:
  // "-o - -o x" still counts as naming the output twice.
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
  const auto setFurther = [&](const std::string& option, const std::string& name) -> std::optional<Wrong> {
    // An empty string can stand for "not given" because empty names are refused below and so are
    // never stored.
    if (!options.outputOf(option).empty()) {
      return Wrong{"option '" + option + "' is given twice (" + options.outputOf(option) + ", " + name + ")"};
    }
    if (name.empty()) return Wrong{"the file name of option '" + option + "' is empty"};
    options.outputs.emplace_back(option, name);
    return std::nullopt;
  };
  const auto setNumber = [&](const ProgramDescription::NumberOption& option,
                             const std::string& text) -> std::optional<Wrong> {
    const std::string name(option.name);
    // Since numberOf gives 0 for an absent option, this detects a repeat when the first value was
    // not 0; ranges that start at 1 or more fit this.
    if (options.numberOf(name) != 0) return Wrong{"option '" + name + "' is given twice"};
    const std::string range = std::to_string(option.least) + " to " + std::to_string(option.most);
    int value = 0;
    // from_chars takes neither leading blanks nor a plus sign, and reports overflow as an error.
    // The end must also be the end of the text: for a range of 1 to 10, "3" passes while "+3",
    // "3x" and "11" are refused.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < option.least ||
        value > option.most) {
      return Wrong{"option '" + name + "' takes a whole number from " + range + ", not '" + text + "'"};
    }
    options.numbers.emplace_back(name, value);
    return std::nullopt;
  };
  // The pointer refers into program.numbers, so it is valid as long as the description is. Null
  // means that the name is no number option, which lets the chain below use the result as its
  // condition.
  const auto numberOption = [&](std::string_view name) -> const ProgramDescription::NumberOption* {
    for (const auto& option : program.numbers) {
      if (option.name == name) return &option;
    }
    return nullptr;
  };
  // The host's own form of asking for the help ("/?" on Windows).
  const bool slashQuestionMarkIsHelp = hostCommandLineConventions().slashQuestionMarkIsHelp;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const std::size_t equals = a.find('=');
    // For "--output=x" this is "--output"; without an equals sign, or with a single dash, it is
    // the whole argument. A difference between longName and a therefore means that a value is
    // attached.
    const std::string longName = a.starts_with("--") && equals != std::string::npos ? a.substr(0, equals) : a;
    // The value of an option that takes one: after '=' or the next argument.
    const auto value = [&](const std::string& option, const char* what) -> std::variant<std::string, Wrong> {
      // An attached value may be empty, as in "--output="; the setters refuse it.
      if (longName != a) return a.substr(equals + 1);
      if (i + 1 >= args.size()) return Wrong{"option '" + option + "' needs " + what};
      // Advancing i makes the loop skip the value. It is taken as it stands, even with a leading
      // dash: "-o --json" names a file called "--json".
      return args[++i];
    };
    if (!optionsEnd && (a == "-h" || a == "--help" || (slashQuestionMarkIsHelp && a == "/?"))) {
      // Parsing goes on after a request for help or the version, so a later mistake such as an
      // unknown option still ends in a usage error.
      options.help = true;
    } else if (!optionsEnd && (a == "-V" || a == "--version")) {
      options.version = true;
    } else if (!optionsEnd && (a == "-o" || longName == "--output")) {
      const auto name = value(a == "-o" ? a : longName, "a file name");
      if (const Wrong* wrong = std::get_if<Wrong>(&name)) return *wrong;
      if (const auto wrong = setOutput(std::get<std::string>(name))) return *wrong;
    } else if (!optionsEnd && a.starts_with("-o") && a.size() > 2) {
      // The rest of the argument is the name, equals sign included: "-oout.txt" gives "out.txt",
      // but "-o=x" gives "=x".
      if (const auto wrong = setOutput(a.substr(2))) return *wrong;
    } else if (!optionsEnd && listed(program.flags, a)) {
      // A repeated flag is kept once and is no error, unlike a repeated output. Flags are matched
      // on the whole argument, so "--json=1" is not taken for "--json" and is refused as
      // unrecognised.
      if (!options.has(a)) options.flags.push_back(a);
    } else if (!optionsEnd && listed(program.outputs, longName)) {
      const auto name = value(longName, "a file name");
      if (const Wrong* wrong = std::get_if<Wrong>(&name)) return *wrong;
      if (const auto wrong = setFurther(longName, std::get<std::string>(name))) return *wrong;
    } else if (const auto* number = optionsEnd ? nullptr : numberOption(longName)) {
      const std::string range = std::to_string(number->least) + " to " + std::to_string(number->most);
      const auto text = value(longName, ("a whole number from " + range).c_str());
      if (const Wrong* wrong = std::get_if<Wrong>(&text)) return *wrong;
      if (const auto wrong = setNumber(*number, std::get<std::string>(text))) return *wrong;
    } else if (!optionsEnd && a == "--") {
      // From here on each argument falls through to the last branch, so an input file whose name
      // begins with a dash can be given.
      optionsEnd = true;
    } else if (!optionsEnd && a.size() > 1 && a[0] == '-') {
      // A lone "-" is too short for this branch and passes on as the input name.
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
bool writeOut(std::string_view program, std::ostream& out, std::string_view bytes, std::ostream& err) {
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing brings out a failure that buffering would hide, so the exit status can still reflect
  // it.
  out.flush();
  if (!out) {
    err << program << ": standard output: cannot be written\n";
    return false;
  }
  return true;
}

// The frame of the DATOS named, or nothing after a line on err.
std::optional<Datos> readInput(std::string_view program, const std::string& name, std::istream& in,
                               std::ostream& err) {
  const std::string shown = shownInput(name);
  // Declared outside the branch that opens it, because source may point to it until the reading
  // ends.
  std::ifstream file;
  std::istream* source = &in;
  if (name != "-") {
    std::error_code ignored;
    // This overload does not throw; on an error it gives false and leaves the open below to report
    // the problem. The test is needed because some platforms open a directory without complaint
    // and fail later, on reading.
    if (std::filesystem::is_directory(name, ignored)) {
      err << program << ": " << name << ": Is a directory\n";
      return std::nullopt;
    }
    // Binary mode keeps the platform from translating line ends; the reader handles a CR before LF
    // itself.
    file.open(name, std::ios::binary);
    if (!file) {
      err << program << ": " << name << ": " << std::strerror(errno) << '\n';
      return std::nullopt;
    }
    source = &file;
  }
  // A DatosError knows its line and is shown with it, while a DatosInputError means that the
  // stream itself failed. Other exceptions pass to the caller.
  try {
    return readDatos(*source);
  } catch (const DatosError& e) {
    err << program << ": " << datosErrorText(shown, e) << '\n';
  } catch (const DatosInputError&) {
    err << program << ": " << shown << ": cannot be read\n";
  }
  return std::nullopt;
}

}  // namespace

bool ProgramOptions::has(std::string_view flag) const { return listed(flags, flag); }

int ProgramOptions::numberOf(std::string_view option) const {
  for (const auto& [name, value] : numbers) {
    if (name == option) return value;
  }
  return 0;
}

std::string ProgramOptions::outputOf(std::string_view option) const {
  for (const auto& [name, file] : outputs) {
    if (name == option) return file;
  }
  return "";
}

int runDatosProgram(const ProgramDescription& program, const std::vector<std::string>& args, std::istream& in,
                    std::ostream& out, std::ostream& err, const ProgramWork& work) {
  // A wrong command line: what is wrong, and where the help is.
  const auto wrongCommandLine = [&](const std::string& what) {
    err << program.name << ": " << what << '\n'
        << "Try '" << program.name << " --help' for more information.\n";
    return kExitUsage;
  };
  const std::variant<ProgramOptions, Wrong> parsed = parse(program, args);
  if (const Wrong* wrong = std::get_if<Wrong>(&parsed)) return wrongCommandLine(wrong->what);
  const ProgramOptions& options = std::get<ProgramOptions>(parsed);
  // Help comes before the version when both are given, and both come before the file checks, so
  // neither needs an input.
  if (options.help) return writeOut(program.name, out, program.help, err) ? kExitDone : kExitFailure;
  if (options.version) {
    return writeOut(program.name, out, std::string(program.name) + " " + PORTICO_VERSION + "\n", err) ? kExitDone
                                                                                               : kExitFailure;
  }
  // The results never replace the file they are made from, named or read
  // from standard input.
  std::vector<std::string> files = {options.output};
  // Slot 0 is the main output and slot k + 1 is options.outputs[k]; the messages in the pair check
  // below rely on this.
  for (const auto& further : options.outputs) files.push_back(further.second);
  for (const std::string& file : files) {
    if (file == "-") continue;
    // Standard input has no name to compare, so each output is then tested against the file behind
    // it.
    if (options.input == "-" ? isStandardInputFile(file) : sameFile(options.input, file)) {
      return wrongCommandLine(file + ": is the input file " +
                              (options.input == "-" ? "(standard input)" : options.input) + "; " +
                              std::string(program.notOverInput));
    }
  }
  // Nor does one result replace another: two outputs never share a file or
  // standard output.
  for (std::size_t a = 0; a < files.size(); ++a) {
    for (std::size_t b = a + 1; b < files.size(); ++b) {
      // Inside this loop the name out hides the stream parameter: here it says that both results
      // go to standard output, as with the default main output and a further one named "-".
      const bool out = files[a] == "-" && files[b] == "-";
      // A pair passes when the names differ and either one is "-" or sameFile finds two separate
      // files. Equal names clash without asking it; two spellings such as x and ./x are left to
      // its answer.
      if (!out && files[a] != files[b] && (files[a] == "-" || files[b] == "-" || !sameFile(files[a], files[b]))) {
        continue;
      }
      const std::string first = a == 0 ? "the results" : options.outputs[a - 1].first;
      // b is at least 1, so the index is valid, and the second name is that of a further output.
      const std::string& second = options.outputs[b - 1].first;
      return wrongCommandLine(out ? first + " and " + second + " both go to standard output"
                                  : files[b] + ": is named for both " + first + " and " + second);
    }
  }
  const std::optional<Datos> frame = readInput(program.name, options.input, in, err);
  if (!frame) return kExitFailure;
  const ProgramResults results = work(options, *frame);
  // A non-empty failure is the whole signal: any outputs and warnings returned with it are ignored
  // and nothing is written.
  if (!results.failure.empty()) {
    err << program.name << ": " << shownInput(options.input) << ": " << results.failure << '\n';
    return kExitFailure;
  }
  // The reader's notes go with results made in spite of them; a refusal says
  // what it refuses for in its own line.
  for (const std::string& note : frame->notes) {
    err << program.name << ": " << shownInput(options.input) << ": nota: " << note << '\n';
  }
  for (const std::string& warning : results.warnings) {
    err << program.name << ": " << shownInput(options.input) << ": aviso: " << warning << '\n';
  }
  // The files are written whole beside their names first, then standard
  // output, and only then are the files put in place: all of them, or none.
  FileReplacements replaced;
  for (const ProgramOutput& output : results.outputs) {
    if (output.name == "-") continue;
    // An empty reason means that the file was accepted. Leaving on any other reason skips the
    // commit.
    const std::string reason = replaced.add(output.name, output.bytes);
    if (!reason.empty()) {
      err << program.name << ": " << output.name << ": " << reason << '\n';
      return kExitFailure;
    }
  }
  for (const ProgramOutput& output : results.outputs) {
    // Leaving here also comes before the commit, so a broken standard output puts no file in
    // place.
    if (output.name == "-" && !writeOut(program.name, out, output.bytes, err)) return kExitFailure;
  }
  // Standard output has already received its bytes at this point, so a failed commit gives the
  // failure status but cannot take them back.
  const FileFault fault = replaced.commit();
  if (!fault.reason.empty()) {
    err << program.name << ": " << fault.path << ": " << fault.reason << '\n';
    return kExitFailure;
  }
  return kExitDone;
}

}  // namespace portico::datos
