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
    const CommandLineAnswer answer = answerCommandLine({argument});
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
    EXPECT_TRUE(std::regex_match(answer.out, std::regex("portico [0-9]+\\.[0-9]+(\\.[0-9]+)*\n")))
        << answer.out;
    EXPECT_EQ(answer.err, "");
  }
}

TEST(CommandLine, AnythingElseIsOneUsageLineOnStandardError) {
  const std::vector<std::vector<std::string_view>> cases = {
      {"--bogus"}, {"-x"},         {"help"},         {""},
      {"--HELP"},  {"-hV"},        {"--version=1"},  {"-"},
      {"--"},      {"DATOS"},      {"--help", "-V"}, {"--version", "--version"},
      {"-h", "x"}, {"x", "--help"}};
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments.front());
    const CommandLineAnswer answer = answerCommandLine(arguments);
    EXPECT_FALSE(answer.runDialogue);
    EXPECT_EQ(answer.status, kStatusUsage);
    EXPECT_EQ(answer.out, "");
    EXPECT_EQ(answer.err, kUsage);
  }
}

TEST(CommandLine, DeliveredTextsAndAFailedWrite) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ASSERT_NE(err, nullptr);
  // Only the program's name: nothing is written, the dialogue runs.
  const char* argv[] = {"portico", nullptr};
  EXPECT_EQ(answerArguments(1, argv), std::nullopt);
  EXPECT_EQ(deliverAnswer(answerCommandLine({"-V"}), out, err), kStatusFinished);
  EXPECT_EQ(deliverAnswer(answerCommandLine({"-x"}), out, err), kStatusUsage);
  auto contents = [](std::FILE* f) {
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    return text;
  };
  EXPECT_EQ(contents(out), std::string("portico ") + PORTICO_VERSION + "\n");
  EXPECT_EQ(contents(err), kUsage);
  std::fclose(out);
  std::fclose(err);

  // A help text that cannot be written is no success.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(deliverAnswer(answerCommandLine({"--help"}), full, stderr), kStatusError);
  std::fclose(full);
}

}  // namespace
}  // namespace portico
