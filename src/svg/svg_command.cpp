/*
 * Runs portico-svg on top of the runner that the DATOS programs share. runSvgCommand describes the
 * program to runDatosProgram and gives it a callback; the runner supplies the parsed options and
 * the frame, and the callback turns them into the picture. The exit status is the runner's, passed
 * on unchanged.
 */
#include "svg/svg_command.hpp"

#include "datos/datos_program.hpp"
#include "svg/frame_svg.hpp"

namespace portico::svg {

namespace {

// Adjacent literals join into one string, so each line carries its own newline; the conditional
// changes only the last line.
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
    "                        (or the file on standard input, for FILE -)\n"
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

}  // namespace

int runSvgCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                  std::ostream& err) {
  const datos::ProgramDescription program{"portico-svg", kHelp, "the picture is not written over it", {}, {}};
  return datos::runDatosProgram(program, args, in, out, err,
                                [](const datos::ProgramOptions& options, const datos::Datos& frame) {
                                  // frameSvg returns the whole document as one string, so the
                                  // picture is complete before the runner receives it, paired with
                                  // the output the options name.
                                  return datos::ProgramResults{{{options.output, frameSvg(frame)}}, ""};
                                });
}

}  // namespace portico::svg
