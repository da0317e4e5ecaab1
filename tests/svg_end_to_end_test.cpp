// The built portico-svg, run for real: its command line, its exit statuses, its
// one line on stderr, its input from a file or stdin and its output.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/program_run.hpp"
#include "support/svg_document.hpp"
#include "support/whole_data_file.hpp"
#include "support/worked_example.hpp"

namespace portico {
namespace {

namespace fs = std::filesystem;
using testing::kExampleFile;
using testing::readWholeFile;
using testing::SvgDocument;
using testing::TempWorkingDir;
using testing::writeWholeFile;

using SvgRun = testing::ProgramRun;

// Runs portico-svg in the working directory with the arguments, stdin from the
// file (or /dev/null), and stdout to the file given (or one of its own).
// How a wrong command line ends.
constexpr const char* kHint = "Try 'portico-svg --help' for more information.\n";

SvgRun runSvg(const std::vector<std::string>& args, const std::string& stdinFile = "/dev/null",
              const std::string& stdoutFile = "stdout.txt", rlim_t fileSizeLimit = RLIM_INFINITY) {
  return testing::runProgram(PORTICO_SVG_BINARY, args, stdinFile, stdoutFile, fileSizeLimit);
}

bool isPicture(const std::string& text) {
  const SvgDocument svg(text);
  return svg.wellFormed() && svg.members("node").size() == 12;
}

TEST(SvgEndToEnd, HelpAndVersion) {
  TempWorkingDir dir;
  for (const char* option : {"-h", "--help"}) {
    const SvgRun run = runSvg({option});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("usage: portico-svg [FILE] [-o OUT.svg]\n", 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
  }
  for (const char* option : {"-V", "--version"}) {
    const SvgRun run = runSvg({option});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string("portico-svg ") + PORTICO_VERSION + "\n");
    EXPECT_EQ(run.err, "");
  }
}

// A wrong command line: one line that says what is wrong, a hint to --help,
// status 2, and nothing written.
TEST(SvgEndToEnd, WrongCommandLinesSayWhatIsWrong) {
  TempWorkingDir dir;
  writeWholeFile("DATOS", kExampleFile);
  struct Case {
    std::vector<std::string> args;
    const char* line;
  };
  const Case cases[] = {
      {{"-x"}, "unrecognised option '-x'"},
      {{"--bogus"}, "unrecognised option '--bogus'"},
      {{"--help=yes"}, "unrecognised option '--help=yes'"},
      {{"DATOS", "OTHER"}, "one FILE only, but 'OTHER' follows 'DATOS'"},
      {{"-o"}, "option '-o' needs a file name"},
      {{"DATOS", "--output"}, "option '--output' needs a file name"},
      {{"-o", "a.svg", "-o", "b.svg"}, "the output file is named twice (-o a.svg, -o b.svg)"},
      {{"--output=a.svg", "-ob.svg"}, "the output file is named twice (-o a.svg, -o b.svg)"},
      {{"-o", ""}, "the output file name is empty"},
      {{"--output="}, "the output file name is empty"},
      {{""}, "the file name is empty"},
      {{"--", ""}, "the file name is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const SvgRun run = runSvg(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string("portico-svg: ") + c.line + "\n" + kHint);
  }
  EXPECT_FALSE(fs::exists("a.svg"));
  EXPECT_FALSE(fs::exists("b.svg"));
  // -oFILE, as with other tools.
  EXPECT_EQ(runSvg({"-oframe.svg"}).status, 0);
  EXPECT_TRUE(isPicture(readWholeFile("frame.svg")));
}

// The help and the version on a full device: a failure, never a success.
TEST(SvgEndToEnd, HelpToAFullDevice) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempWorkingDir dir;
  for (const char* option : {"--help", "--version"}) {
    const SvgRun run = runSvg({option}, "/dev/null", "/dev/full");
    EXPECT_EQ(run.status, 1) << option;
    EXPECT_EQ(run.err, "portico-svg: standard output: cannot be written\n") << option;
  }
}

// The picture never replaces the file it is drawn from, under any of its names.
TEST(SvgEndToEnd, NeverWritesOverTheInput) {
  TempWorkingDir dir;
  writeWholeFile("DATOS", kExampleFile);
  fs::create_directory("sub");
  fs::create_symlink("../DATOS", "sub/link");
  fs::create_hard_link("DATOS", "hard");
  struct Case {
    std::vector<std::string> args;
    const char* out;  // the OUT named
    const char* in;
  };
  const Case cases[] = {
      {{"-o", "DATOS"}, "DATOS", "DATOS"},
      {{"DATOS", "-o", "./DATOS"}, "./DATOS", "DATOS"},
      {{"DATOS", "-o", "sub/../DATOS"}, "sub/../DATOS", "DATOS"},
      {{"DATOS", "-o", "sub/link"}, "sub/link", "DATOS"},
      {{"sub/link", "-o", "DATOS"}, "DATOS", "sub/link"},
      {{"hard", "--output=DATOS"}, "DATOS", "hard"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const SvgRun run = runSvg(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string("portico-svg: ") + c.out + ": is the input file " + c.in +
                           "; the picture is not written over it\n" + kHint);
    EXPECT_EQ(readWholeFile("DATOS"), kExampleFile);
    EXPECT_TRUE(fs::is_symlink("sub/link"));
  }
  // Standard input is the input too, when FILE is -: an OUT that is the file
  // it reads, under any name, is refused in the same way.
  for (const char* out : {"DATOS", "./DATOS", "sub/link", "hard", "/dev/stdin", "/proc/self/fd/0"}) {
    if (std::string_view(out).starts_with("/") && !fs::exists(out)) continue;
    SCOPED_TRACE(out);
    const SvgRun run = runSvg({"-", "-o", out}, "DATOS");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string("portico-svg: ") + out +
                           ": is the input file (standard input); the picture is not written over it\n" + kHint);
    EXPECT_EQ(readWholeFile("DATOS"), kExampleFile);
  }
  // Another file of the same bytes is no input file.
  writeWholeFile("copy", kExampleFile);
  EXPECT_EQ(runSvg({"DATOS", "-o", "copy"}).status, 0);
  EXPECT_TRUE(isPicture(readWholeFile("copy")));
}

// An existing OUT is replaced only by a whole picture: a bad DATOS, a write
// past the file-size limit and a read-only OUT all keep it as it was.
TEST(SvgEndToEnd, AnExistingOutputIsKeptWhenTheRunFails) {
  TempWorkingDir dir;
  writeWholeFile("DATOS", kExampleFile);
  writeWholeFile("bad", "not a DATOS\n");
  const std::string former = "<svg>the former picture</svg>\n";
  writeWholeFile("out.svg", former);

  SvgRun run = runSvg({"bad", "-o", "out.svg"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(readWholeFile("out.svg"), former);

  run = runSvg({"-o", "out.svg"}, "/dev/null", "stdout.txt", 4096);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "portico-svg: out.svg: File too large\n");
  EXPECT_EQ(readWholeFile("out.svg"), former);

  fs::permissions("out.svg", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  run = runSvg({"-o", "out.svg"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "portico-svg: out.svg: the file is read-only\n");
  EXPECT_EQ(readWholeFile("out.svg"), former);
  fs::permissions("out.svg", fs::perms::owner_write, fs::perm_options::add);

  // Nothing else is left in the directory, and a good run replaces the file.
  run = runSvg({"-o", "out.svg"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(isPicture(readWholeFile("out.svg")));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"DATOS", "bad", "out.svg", "stderr.txt", "stdout.txt"}));
}

// What a user meets on the way: a directory, a file of a frame whose counts
// wrapped, a file an editor saved.
TEST(SvgEndToEnd, FilesAUserGives) {
  TempWorkingDir dir;
  fs::create_directory("folder");
  SvgRun run = runSvg({"folder"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "portico-svg: folder: Is a directory\n");

  // Endless input is refused once it is larger than any DATOS.
  if (fs::exists("/dev/zero")) {
    run = runSvg({"/dev/zero", "-o", "zero.svg"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "portico-svg: /dev/zero:1: el fichero pasa de 16777216 bytes, más que cualquier DATOS que "
                       "escriba portico\n");
    EXPECT_FALSE(fs::exists("zero.svg"));
  }

  writeWholeFile("DATOS", testing::wholeFileOf(testing::regularFrame(-1, 3)));
  run = runSvg({});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "portico-svg: DATOS: nota: 4 apoyos nombran nudos que el fichero no tiene: se omiten\n");
  EXPECT_TRUE(SvgDocument(run.out).wellFormed());

  writeWholeFile("DATOS", "\xEF\xBB\xBF" + std::string(kExampleFile) + "\r\n\r\n");
  run = runSvg({});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(isPicture(run.out));
}

TEST(SvgEndToEnd, InputsAndOutputs) {
  TempWorkingDir dir;
  writeWholeFile("DATOS", kExampleFile);
  writeWholeFile("frame.dat", kExampleFile);

  SvgRun run = runSvg({});  // DATOS in the working directory, to stdout
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(isPicture(run.out));

  run = runSvg({"frame.dat", "-o", "frame.svg"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(isPicture(readWholeFile("frame.svg")));

  run = runSvg({"--output=piped.svg", "-"}, "frame.dat");  // stdin
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(isPicture(readWholeFile("piped.svg")));

  run = runSvg({"--", "-o"}, "frame.dat");  // a file named -o does not exist
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "portico-svg: -o: No such file or directory\n");

  // A run that was stopped leaves a DATOS that is drawn as far as it goes.
  writeWholeFile("DATOS", std::string(kExampleFile).substr(0, std::string(kExampleFile).find("\r\nCARGAS EN NUDOS")));
  run = runSvg({});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("El fichero se interrumpe antes de CARGAS EN NUDOS"), std::string::npos);
}

TEST(SvgEndToEnd, BadFilesGiveTheirLineAndStatusOne) {
  TempWorkingDir dir;
  const std::string example = kExampleFile;
  struct Case {
    std::string bytes;
    const char* err;
  };
  std::string badNode = example;
  badNode.replace(badNode.find("  11  12 2"), 10, "  11  13 2");
  std::string badCount = example;
  badCount.replace(badCount.find("\r\n 6 \r\n"), 7, "\r\n 7 \r\n");
  const Case cases[] = {
      {"", "portico-svg: DATOS:1: el fichero está vacío: falta hasta la línea del título\n"},
      {"#!/bin/sh\necho hello\n",
       "portico-svg: DATOS:2: se esperaba una línea vacía antes del encabezado \"DATOS GENERALES\"\n"},
      {badNode, "portico-svg: DATOS:25: la barra 14 nombra, en la columna 47, el nudo 13, que no existe: los nudos "
                "del fichero van de 1 a 12\n"},
      {badCount, "portico-svg: DATOS:34: el número de cargas en barras 7 no es el de las 6 cargas que siguen\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    writeWholeFile("DATOS", c.bytes);
    const SvgRun run = runSvg({"-o", "out.svg"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_FALSE(fs::exists("out.svg"));  // nothing is written for a bad file
  }
  writeWholeFile("DATOS", "");
  const SvgRun fromStdin = runSvg({"-"}, "DATOS");
  EXPECT_EQ(fromStdin.status, 1);
  EXPECT_EQ(fromStdin.err, "portico-svg: standard input:1: el fichero está vacío: falta hasta la línea del título\n");
}

// A picture that cannot be written is a failure, never a success.
TEST(SvgEndToEnd, OutputThatCannotBeWritten) {
  TempWorkingDir dir;
  writeWholeFile("DATOS", kExampleFile);
  SvgRun run = runSvg({"-o", "no/such/dir.svg"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "portico-svg: no/such/dir.svg: No such file or directory\n");
  if (fs::exists("/dev/full")) {
    run = runSvg({}, "/dev/null", "/dev/full");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "portico-svg: standard output: cannot be written\n");
  }
}

}  // namespace
}  // namespace portico
