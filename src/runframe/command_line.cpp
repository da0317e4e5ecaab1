/*
 * Works out from the arguments alone which text and exit status the program owes, and only then
 * writes. answerCommandLine builds the whole answer without touching a stream, deliverAnswer
 * writes it, and answerArguments joins the two for main, writing nothing when the dialogue is to
 * run.
 */
#include "runframe/command_line.hpp"

#include "runframe/program.hpp"

namespace portico {

namespace {

std::string usageLine(const CommandLineConventions& conventions) {
  return std::string("usage: portico [-h | --help | ") +
         (conventions.slashQuestionMarkIsHelp ? "/? | " : "") + "-V | --version]\n";
}

constexpr std::string_view kHint = "Try 'portico --help' for more information.\n";

// What is wrong with an argument that is not answered, and the hint.
std::string refusal(std::string_view argument, bool option) {
  return std::string("portico: ") + (option ? "unrecognised option '" : "unexpected argument '") +
         std::string(argument) + "'\n" + std::string(kHint);
}

constexpr std::string_view kHelpBody =
    "\n"
    "portico asks, in Spanish, for the data of a plane, regular, multi-storey\n"
    "frame and writes the input file DATOS of a plane-frame analysis program in\n"
    "the current directory, replacing any file of that name.\n"
    "\n"
    "Run it without arguments and answer each question. Keys: Enter ends an\n"
    "answer; Backspace and Left erase the last character; Esc erases the whole\n"
    "answer; Ctrl+C ends the program, and DATOS keeps what was written so far.\n"
    "When standard input is not a terminal, each of its lines is one answer.\n"
    "\n"
    "  -h, --help     show this text and exit\n"
    "  -V, --version  show the version and exit\n";

// After the options that every host has.
constexpr std::string_view kHelpEnd =
    "\n"
    "Exit status: 0 when DATOS was written to its last line, 1 after an error\n"
    "report, 130 after Ctrl+C or when piped answers run out, 2 for an argument\n"
    "that is not known.\n"
    "\n"
#ifdef PORTICO_TEXT_MANUALS
    // The release archive, where no man is at hand, has the page as text.
    "The manual: portico.txt, beside portico.exe\n";
#else
    "The manual: man portico\n";
#endif

}  // namespace

CommandLineAnswer answerCommandLine(const std::vector<std::string_view>& arguments,
                                    const CommandLineConventions& conventions) {
  CommandLineAnswer answer;
  if (arguments.empty()) {
    answer.runDialogue = true;
    return answer;
  }
  // Only the first argument chooses the branch. An empty one is refused as an unexpected argument:
  // the size test below fails before front() is reached.
  const std::string_view first = arguments.front();
  const bool help = first == "--help" || first == "-h" ||
                    (conventions.slashQuestionMarkIsHelp && first == "/?");
  const bool version = first == "--version" || first == "-V";
  // Both refusals keep this status; only the help and version branches replace it.
  answer.status = kExitUsage;
  if (!help && !version) {
    // "-" alone names no option (it is the usual name of standard input).
    answer.err = refusal(first, first.size() > 1 && first.front() == '-');
  } else if (arguments.size() > 1) {
    // A known option must stand alone: "--help -V" is refused naming "-V", as an unexpected
    // argument although it is an option by itself.
    answer.err = refusal(arguments[1], false);
  } else if (help) {
    answer.status = kExitFinished;
    answer.out = usageLine(conventions) + std::string(kHelpBody);
    // Added between the two constant parts so that it continues the list of options.
    if (conventions.slashQuestionMarkIsHelp) answer.out += "  /?             the same as --help\n";
    answer.out += kHelpEnd;
  } else {
    answer.status = kExitFinished;
    answer.out = std::string("portico ") + PORTICO_VERSION + "\n";
  }
  return answer;
}

namespace {

bool writeAll(std::FILE* stream, const std::string& text) {
  // An empty text counts as written and leaves its stream untouched, so a closed standard error
  // cannot spoil a help answer.
  if (text.empty()) return true;
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  // fwrite may only fill the buffer, so a full disk can first show at the flush. The flush comes
  // first in the test and so runs even after a short write.
  return std::fflush(stream) == 0 && written;
}

}  // namespace

int deliverAnswer(const CommandLineAnswer& answer, std::FILE* out, std::FILE* err) {
  const bool outWritten = writeAll(out, answer.out);
  const bool errWritten = writeAll(err, answer.err);
  // Only a success turns into 1: a refusal whose text is lost still ends with 2.
  if (answer.status == kExitFinished && !(outWritten && errWritten)) return kExitError;
  return answer.status;
}

std::optional<int> answerArguments(int argc, const char* const* argv) {
  std::vector<std::string_view> arguments;
  // Skips the program's name. The views point into argv, which outlives them.
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  const CommandLineAnswer answer = answerCommandLine(arguments);
  if (answer.runDialogue) return std::nullopt;
  return deliverAnswer(answer, stdout, stderr);
}

}  // namespace portico
