#include "textio/posix_file_services.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/file_test_support.hpp"

namespace portico {
namespace {

using testing::readWholeFile;
using testing::TempWorkingDir;
namespace fs = std::filesystem;

// Runs body in a forked child and returns its exit status (255 when it threw).
int runInChild(int (*body)()) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int status = 255;
    try {
      status = body();
    } catch (...) {
    }
    ::_exit(status);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(PosixFileServices, CreatesWritesAndClosesARealFile) {
  TempWorkingDir dir;
  PosixFileServices os;
  const FileServices::Created created = os.createFile("DATOS");
  ASSERT_EQ(created.error, 0);
  const FileServices::Written written = os.writeBytes(created.handle, std::string(70000, 'z'));
  EXPECT_EQ(written.error, 0);
  EXPECT_EQ(written.count, 70000u);
  EXPECT_EQ(os.closeFile(created.handle), 0);
  EXPECT_EQ(readWholeFile(dir.path() / "DATOS"), std::string(70000, 'z'));
}

TEST(PosixFileServices, RefusalsOfTheCreate) {
  TempWorkingDir dir;
  fs::create_directory(dir.path() / "DATOS");
  std::ofstream(dir.path() / "FILE") << "x";
  PosixFileServices os;
  struct Case {
    std::string name;
    int error;
  };
  const Case cases[] = {
      {"DATOS", 75},                    // a directory
      {"NOPE/DATOS", 76},               // a missing directory
      {"FILE/DATOS", 76},               // a file where a directory should be
      {std::string(300, 'A'), 76},      // longer than a name may be
      {std::string("DA\0TOS", 6), 51},  // a NUL cannot stand in a name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileServices::Created created = os.createFile(c.name);
    EXPECT_EQ(created.error, c.error);
  }
  EXPECT_FALSE(fs::exists(dir.path() / "DA"));
}

TEST(PosixFileServices, TooManyOpenFiles) {
  TempWorkingDir dir;
  const int status = runInChild([] {
    PosixFileServices os;
    // The sanitizers' check of a virtual call needs descriptors of its own the
    // first time it meets a type: one call now while some are free, and no
    // destructor after the limit.
    static_cast<void>(os.closeFile(-1));
    // No descriptor may be opened at all.
    const rlimit limit{0, 0};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 250;
    ::_exit(os.createFile("DATOS").error);
  });
  EXPECT_EQ(status, 67);
}

TEST(PosixFileServices, FileSizeLimitGivesAShortWriteThenMediumFull) {
  TempWorkingDir dir;
  const int status = runInChild([] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{10, 10};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 250;
    PosixFileServices os;
    const FileServices::Created created = os.createFile("DATOS");
    if (created.error != 0) return 251;
    const FileServices::Written first = os.writeBytes(created.handle, "0123456789ABC");
    if (first.error != 0 || first.count != 10) return 252;
    return os.writeBytes(created.handle, "D").error;
  });
  EXPECT_EQ(status, 61);
  EXPECT_EQ(readWholeFile(dir.path() / "DATOS"), "0123456789");
}

TEST(PosixFileServices, ReasonsThatCannotBeMadeHereMapAsWell) {
  // A read-only mount, a failing disk, a quota, and reasons with no number of their own.
  EXPECT_EQ(fileErrorNumber(EROFS), 70);
  EXPECT_EQ(fileErrorNumber(EIO), 72);
  EXPECT_EQ(fileErrorNumber(EDQUOT), 61);
  EXPECT_EQ(fileErrorNumber(EBADF), 51);
  EXPECT_EQ(fileErrorNumber(EINVAL), 51);
  EXPECT_EQ(fileErrorNumber(0), 51);
}

}  // namespace
}  // namespace portico
