/*
 * Checks how the program answers its command line. Most tests call answerCommandLine with a list
 * of arguments that leaves out the program's name, and compare the answer's four parts: whether
 * the dialogue runs, the exit status, and the exact texts for standard output and standard error.
 * The last test carries such answers on through deliverAnswer, which writes the texts to the two
 * streams it is given and returns the exit status. No state is shared between the tests.
 */
#include "runframe/command_line.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "support/exit_status.hpp"

namespace portico {
namespace {

using namespace portico::testing;

// The usage line where "/?" is not the help. Its length also sets how much of the help text is
// compared, so the line end belongs to it.
const std::string kUsage = "usage: portico [-h | --help | -V | --version]\n";

TEST(CommandLine, NoArgumentsRunTheDialogueAndWriteNothing) {
  const CommandLineAnswer answer = answerCommandLine({});
  EXPECT_TRUE(answer.runDialogue);
  EXPECT_EQ(answer.out, "");
  EXPECT_EQ(answer.err, "");
}

TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
  for (const std::string_view argument : {"--help", "-h"}) {
    SCOPED_TRACE(argument);
    // The conventions are passed explicitly because the default depends on the host built for;
    // with it, a Windows build would name "/?" in the usage line and not match kUsage.
    const CommandLineAnswer answer = answerCommandLine({argument}, CommandLineConventions{});
    EXPECT_FALSE(answer.runDialogue);
    EXPECT_EQ(answer.status, kStatusFinished);
    EXPECT_EQ(answer.err, "");
    // The usage line first, then what the program does, its keys and the manual.
    EXPECT_EQ(answer.out.substr(0, kUsage.size()), kUsage);
#ifdef PORTICO_TEXT_MANUALS
    // The Windows archive: the manual is the text file beside the program.
    const char* manual = "portico.txt";
#else
    const char* manual = "man portico";
#endif
    for (const char* part : {"DATOS", "current directory", "Enter", "Esc", "Ctrl+C", "130", manual}) {
      EXPECT_NE(answer.out.find(part), std::string::npos) << part;
    }
    // Every line fits an 80-column terminal.
    std::size_t start = 0;
    // Each pass measures one line without its line end and moves start just past it. After the
    // last line end start equals the text's size; an unfinished last line would leave it short,
    // which the check after the loop catches.
    for (std::size_t end; (end = answer.out.find('\n', start)) != std::string::npos;
         start = end + 1) {
      EXPECT_LE(end - start, 79u) << answer.out.substr(start, end - start);
    }
    EXPECT_EQ(start, answer.out.size()) << "the text does not end with a line end";
  }
  for (const std::string_view argument : {"--version", "-V"}) {
    SCOPED_TRACE(argument);
    const CommandLineAnswer answer = answerCommandLine({argument});
    EXPECT_FALSE(answer.runDialogue);
    EXPECT_EQ(answer.status, kStatusFinished);
    EXPECT_EQ(answer.out, std::string("portico ") + PORTICO_VERSION + "\n");
    // regex_match must cover the whole output, so the version needs at least two numbers: "1.2"
    // and "1.2.3" pass, "1" and "1.2-x" do not.
    EXPECT_TRUE(std::regex_match(answer.out, std::regex("portico [0-9]+\\.[0-9]+(\\.[0-9]+)*\n")))
        << answer.out;
    EXPECT_EQ(answer.err, "");
  }
}

// What is wrong, named on the first line; the hint to --help on the second.
std::string refusal(const std::string& what) {
  return "portico: " + what + "\nTry 'portico --help' for more information.\n";
}

TEST(CommandLine, AnythingElseIsNamedOnStandardErrorWithAHint) {
  // A dash with something after it makes an option, while "-" alone and the empty string are plain
  // arguments. Options are matched whole and by case, so "-hV" is not split. The first argument
  // that does not belong is the one named: after a valid "--help" even "-V" is unexpected, but in
  // "x --help" it is "x".
  const struct Case {
    std::vector<std::string_view> arguments;
    std::string err;
  } cases[] = {
      {{"--bogus"}, refusal("unrecognised option '--bogus'")},
      {{"-x"}, refusal("unrecognised option '-x'")},
      {{"--HELP"}, refusal("unrecognised option '--HELP'")},
      {{"-hV"}, refusal("unrecognised option '-hV'")},
      {{"--version=1"}, refusal("unrecognised option '--version=1'")},
      {{"--"}, refusal("unrecognised option '--'")},
      {{"/?"}, refusal("unexpected argument '/?'")},
      {{"help"}, refusal("unexpected argument 'help'")},
      {{""}, refusal("unexpected argument ''")},
      {{"-"}, refusal("unexpected argument '-'")},
      {{"DATOS"}, refusal("unexpected argument 'DATOS'")},
      {{"--help", "-V"}, refusal("unexpected argument '-V'")},
      {{"--version", "--version"}, refusal("unexpected argument '--version'")},
      {{"-h", "x"}, refusal("unexpected argument 'x'")},
      {{"x", "--help"}, refusal("unexpected argument 'x'")},
      {{"--bogus", "--help"}, refusal("unrecognised option '--bogus'")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    const CommandLineAnswer answer = answerCommandLine(c.arguments, CommandLineConventions{});
    EXPECT_FALSE(answer.runDialogue);
    EXPECT_EQ(answer.status, kStatusUsage);
    EXPECT_EQ(answer.out, "");
    EXPECT_EQ(answer.err, c.err);
  }
}

// Where "/?" is the help (Windows), it is answered as --help is, and the usage
// line names it; nothing else changes.
TEST(CommandLine, SlashQuestionMarkWhereTheHostTakesItForHelp) {
  // Set by hand, so the Windows behaviour is tested on other hosts too.
  const CommandLineConventions windows{.slashQuestionMarkIsHelp = true};
  const CommandLineAnswer slash = answerCommandLine({"/?"}, windows);
  const CommandLineAnswer help = answerCommandLine({"--help"}, windows);
  EXPECT_FALSE(slash.runDialogue);
  EXPECT_EQ(slash.status, kStatusFinished);
  EXPECT_EQ(slash.err, "");
  EXPECT_EQ(slash.out, help.out);
  EXPECT_NE(slash.out.find("\n  /?             the same as --help\n"), std::string::npos);
  EXPECT_EQ(answerCommandLine({"--help"}, CommandLineConventions{}).out.find("/?"), std::string::npos);
  EXPECT_EQ(slash.out.substr(0, slash.out.find('\n') + 1),
            "usage: portico [-h | --help | /? | -V | --version]\n");
  // Like "--help", "/?" takes nothing after it. No other slash form becomes an option, and "-?" is
  // still refused as one.
  EXPECT_EQ(answerCommandLine({"/?", "x"}, windows).err, refusal("unexpected argument 'x'"));
  EXPECT_EQ(answerCommandLine({"/h"}, windows).err, refusal("unexpected argument '/h'"));
  EXPECT_EQ(answerCommandLine({"-?"}, windows).err, refusal("unrecognised option '-?'"));
  // The host built for: "/?" is the help exactly where the build is Windows.
#ifdef _WIN32
  EXPECT_EQ(answerCommandLine({"/?"}).status, kStatusFinished);
#else
  EXPECT_EQ(answerCommandLine({"/?"}).status, kStatusUsage);
#endif
}

TEST(CommandLine, DeliveredTextsAndAFailedWrite) {
  // Two separate files, so that a text sent to the wrong stream shows up in the contents compared
  // below.
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ASSERT_NE(err, nullptr);
  // Only the program's name: nothing is written, the dialogue runs.
  const char* argv[] = {"portico", nullptr};
  EXPECT_EQ(answerArguments(1, argv), std::nullopt);
  EXPECT_EQ(deliverAnswer(answerCommandLine({"-V"}), out, err), kStatusFinished);
  EXPECT_EQ(deliverAnswer(answerCommandLine({"-x"}), out, err), kStatusUsage);
  // The rewind is needed between writing and reading the same stream, and brings the position back
  // to the start. The character is held in an int so that EOF stays distinct from byte 255.
  auto contents = [](std::FILE* f) {
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    return text;
  };
  EXPECT_EQ(contents(out), std::string("portico ") + PORTICO_VERSION + "\n");
  EXPECT_EQ(contents(err), refusal("unrecognised option '-x'"));
  std::fclose(out);
  std::fclose(err);

  // A help text that cannot be written is no success.
  std::FILE* full = std::fopen("/dev/full", "w");
  // This device can be opened, but writes to it fail for lack of space. As stdio may hold text in
  // its buffer, the failure may appear only on a flush, and the status must still become
  // kStatusError.
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(deliverAnswer(answerCommandLine({"--help"}), full, stderr), kStatusError);
  std::fclose(full);
}

}  // namespace
}  // namespace portico
