#include "hosts/posix/posix_file_services.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/file_test_support.hpp"
#include "support/run_in_child.hpp"

namespace portico {
namespace {

using testing::readWholeFile;
using testing::runInChild;
using testing::TempWorkingDir;
namespace fs = std::filesystem;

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

TEST(PosixFileServices, ExistingFileWithNoWriteBitIsKeptWhoeverRuns) {
  // Root passes every permission check of the system itself: the write bits
  // are looked at before anything of the file is lost.
  TempWorkingDir dir;
  for (const fs::perms mode : {fs::perms(0444), fs::perms(0), fs::perms(0555)}) {
    SCOPED_TRACE(static_cast<int>(mode));
    std::ofstream(dir.path() / "DATOS", std::ios::binary) << "old\r\n";
    fs::permissions(dir.path() / "DATOS", mode);
    PosixFileServices os;
    EXPECT_EQ(os.createFile("DATOS").error, 75);
    EXPECT_EQ(fs::status(dir.path() / "DATOS").permissions(), mode);
    fs::permissions(dir.path() / "DATOS", fs::perms(0644));
    EXPECT_EQ(readWholeFile(dir.path() / "DATOS"), "old\r\n");
  }
  // One write bit is enough for an owner that may write (and for root).
  fs::permissions(dir.path() / "DATOS", fs::perms(0200));
  PosixFileServices os;
  const FileServices::Created created = os.createFile("DATOS");
  ASSERT_EQ(created.error, 0);
  EXPECT_EQ(os.closeFile(created.handle), 0);
  fs::permissions(dir.path() / "DATOS", fs::perms(0644));
  EXPECT_EQ(readWholeFile(dir.path() / "DATOS"), "");
}

TEST(PosixFileServices, NewFileUnderAUmaskWithoutWriteBitsIsStillWritten) {
  // A file that the run creates itself is written even when the umask leaves
  // it read-only; only the next run finds it read-only.
  TempWorkingDir dir;
  const int status = runInChild([] {
    ::umask(0222);
    PosixFileServices os;
    const FileServices::Created created = os.createFile("DATOS");
    if (created.error != 0) return created.error;
    const FileServices::Written written = os.writeBytes(created.handle, "FIN\r\n");
    if (written.error != 0 || written.count != 5) return 252;
    if (os.closeFile(created.handle) != 0) return 253;
    return os.createFile("DATOS").error;
  });
  EXPECT_EQ(status, 75);
  EXPECT_EQ(fs::status(dir.path() / "DATOS").permissions(), fs::perms(0444));
  EXPECT_EQ(readWholeFile(dir.path() / "DATOS"), "FIN\r\n");
}

TEST(PosixFileServices, FifoWithoutReaderFailsAtOnceAndWithOneIsWrittenLikeAFile) {
  TempWorkingDir dir;
  ASSERT_EQ(::mkfifo("DATOS", 0644), 0);
  PosixFileServices os;
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(os.createFile("DATOS").error, 57);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));

  const int reader = ::open("DATOS", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const FileServices::Created created = os.createFile("DATOS");
  ASSERT_EQ(created.error, 0);
  // Blocking again: more than the FIFO holds waits for the reader instead of
  // coming back short.
  EXPECT_EQ(::fcntl(created.handle, F_GETFL) & O_NONBLOCK, 0);
  std::string received;
  std::thread drain([&] {
    ::fcntl(reader, F_SETFL, ::fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    char buffer[4096];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
      received.append(buffer, static_cast<std::size_t>(n));
  });
  const std::string bytes(200000, 'f');
  const FileServices::Written written = os.writeBytes(created.handle, bytes);
  EXPECT_EQ(written.error, 0);
  EXPECT_EQ(written.count, bytes.size());
  EXPECT_EQ(os.closeFile(created.handle), 0);
  drain.join();
  ::close(reader);
  EXPECT_EQ(received, bytes);
  EXPECT_TRUE(fs::is_fifo(dir.path() / "DATOS"));
}

// SIGXFSZ's disposition in the process, as a number: 0 default, 1 ignored, 2 a handler.
int fileSizeDisposition() {
  struct sigaction current {};
  ::sigaction(SIGXFSZ, nullptr, &current);
  if (current.sa_handler == SIG_DFL) return 0;
  return current.sa_handler == SIG_IGN ? 1 : 2;
}

void onFileSize(int) {}

TEST(PosixFileServices, WritePastTheFileSizeLimitFailsInsteadOfKillingTheRun) {
  TempWorkingDir dir;
  struct Case {
    void (*before)(int);
    int disposition;
  } cases[] = {{SIG_DFL, 0}, {SIG_IGN, 1}, {&onFileSize, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disposition);
    static void (*before)(int);
    before = c.before;
    const int status = runInChild([] {
      std::signal(SIGXFSZ, before);
      const int found = fileSizeDisposition();
      const rlimit limit{10, 10};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 250;
      int number;
      {
        PosixFileServices os;
        const FileServices::Created created = os.createFile("DATOS");
        if (created.error != 0) return 251;
        // The limit falls exactly between two requests: the second is refused
        // as a whole, which is when the signal would come.
        const FileServices::Written first = os.writeBytes(created.handle, "0123456789");
        if (first.error != 0 || first.count != 10) return 252;
        number = os.writeBytes(created.handle, "A").error;
        os.closeFile(created.handle);
      }
      // The disposition found is given back.
      return fileSizeDisposition() == found ? number : 253;
    });
    EXPECT_EQ(status, 61);
    EXPECT_EQ(readWholeFile(dir.path() / "DATOS"), "0123456789");
  }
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
