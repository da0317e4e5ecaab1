// The worked example as files, for the scripts that test a built package
// (scripts/deb-test.sh): the answers, one per line, and the DATOS they give.
// They must stay the bytes that the tests of the program check.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/file_test_support.hpp"
#include "support/program_session.hpp"
#include "support/worked_example.hpp"

namespace portico {
namespace {

using testing::readWholeFile;

// A file that cannot be read fails the test.
TEST(WorkedExampleFiles, AreTheAnswersAndTheDatosOfTheTests) {
  const std::filesystem::path data(PORTICO_TEST_DATA);
  EXPECT_EQ(readWholeFile(data / "worked-example.answers"), testing::exampleAnswerLines("\n"));
  EXPECT_EQ(readWholeFile(data / "worked-example.DATOS"), testing::kExampleFile);
}

}  // namespace
}  // namespace portico
