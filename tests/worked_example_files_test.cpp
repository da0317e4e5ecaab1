// The worked example as files, for the scripts that test a built package
// (scripts/deb-test.sh): the answers, one per line, and the DATOS they give.
// They must stay the bytes that the tests of the program check.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/program_session.hpp"
#include "support/worked_example.hpp"

namespace portico {
namespace {

std::string fileBytes(const std::string& name) {
  std::ifstream in(std::string(PORTICO_TEST_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WorkedExampleFiles, AreTheAnswersAndTheDatosOfTheTests) {
  EXPECT_EQ(fileBytes("worked-example.answers"), testing::exampleAnswerLines("\n"));
  EXPECT_EQ(fileBytes("worked-example.DATOS"), testing::kExampleFile);
}

}  // namespace
}  // namespace portico
