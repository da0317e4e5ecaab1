#include "textio/program_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/file_test_support.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "support/run_in_child.hpp"
#endif

namespace portico {
namespace {

namespace fs = std::filesystem;
using testing::readWholeFile;
using testing::TempWorkingDir;
using testing::writeWholeFile;

// The names in the working directory, sorted: a temporary file left behind shows.
std::vector<std::string> namesHere() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SameFile, NamesOfOneFileAndOfOthers) {
  const TempWorkingDir dir;
  writeWholeFile("a", "same bytes");
  writeWholeFile("b", "same bytes");
  fs::create_directory("sub");
  fs::create_hard_link("a", "sub/hard");
  EXPECT_TRUE(sameFile("a", "a"));
  EXPECT_TRUE(sameFile("a", "./a"));
  EXPECT_TRUE(sameFile("a", (dir.path() / "a").string()));
  EXPECT_TRUE(sameFile("sub/../a", "a"));
  EXPECT_TRUE(sameFile("sub/hard", "a"));
  EXPECT_FALSE(sameFile("a", "b")) << "equal contents are not one file";
  EXPECT_FALSE(sameFile("a", "sub"));
  EXPECT_FALSE(sameFile("a", "missing"));
  EXPECT_FALSE(sameFile("missing", "missing")) << "a file that does not exist is no file";
}

TEST(ReplaceFile, WritesANewFileAndLeavesNothingElse) {
  const TempWorkingDir dir;
  const std::string bytes = std::string("line\r\n\0binary\xff", 14);
  EXPECT_EQ(replaceFile("out.svg", bytes), "");
  EXPECT_EQ(readWholeFile("out.svg"), bytes);
  EXPECT_EQ(namesHere(), std::vector<std::string>{"out.svg"});
  EXPECT_EQ(replaceFile("empty", ""), "");
  EXPECT_EQ(readWholeFile("empty"), "");
}

TEST(ReplaceFile, ReplacesAnExistingFileWhole) {
  const TempWorkingDir dir;
  writeWholeFile("out.svg", std::string(10000, 'x'));
  EXPECT_EQ(replaceFile("out.svg", "short"), "");
  EXPECT_EQ(readWholeFile("out.svg"), "short") << "no tail of the former content";
  fs::create_directory("sub");
  EXPECT_EQ(replaceFile("sub/deeper.svg", "in a folder"), "");
  EXPECT_EQ(readWholeFile("sub/deeper.svg"), "in a folder");
  EXPECT_EQ(namesHere(), (std::vector<std::string>{"out.svg", "sub"}));
}

TEST(ReplaceFile, RefusesAndKeepsWhatCannotBeReplaced) {
  const TempWorkingDir dir;
  writeWholeFile("readonly", "kept");
  fs::permissions("readonly", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::create_directory("folder");

  // Also for root, who could write the file: nobody is meant to.
  EXPECT_NE(replaceFile("readonly", "new"), "");
  EXPECT_EQ(readWholeFile("readonly"), "kept");
  EXPECT_NE(replaceFile("folder", "new"), "");
  EXPECT_TRUE(fs::is_directory("folder"));
  EXPECT_NE(replaceFile("no/such/folder/out", "new"), "");
  EXPECT_NE(replaceFile("", "new"), "");
  EXPECT_EQ(namesHere(), (std::vector<std::string>{"folder", "readonly"}));
  fs::permissions("readonly", fs::perms::owner_write, fs::perm_options::add);
}

// Several files are replaced together: once every one is written, or none.
TEST(FileReplacements, AllOrNone) {
  const TempWorkingDir dir;
  writeWholeFile("results", "old results");
  {
    FileReplacements files;
    EXPECT_EQ(files.add("results", "new results"), "");
    EXPECT_NE(files.add("no/such/folder/diagrams", "new diagrams"), "");
    EXPECT_EQ(readWholeFile("results"), "old results") << "replaced before commit";
  }  // not committed: nothing is left of it
  EXPECT_EQ(readWholeFile("results"), "old results");
  EXPECT_EQ(namesHere(), std::vector<std::string>{"results"});

  FileReplacements files;
  EXPECT_EQ(files.add("results", "new results"), "");
  EXPECT_EQ(files.add("diagrams", "new diagrams"), "");
  const FileFault fault = files.commit();
  EXPECT_EQ(fault.reason, "");
  EXPECT_EQ(readWholeFile("results"), "new results");
  EXPECT_EQ(readWholeFile("diagrams"), "new diagrams");
  EXPECT_EQ(namesHere(), (std::vector<std::string>{"diagrams", "results"}));
}

// A rename that fails after another one was done puts the first file back as
// it was, or removes it when it is new: here the second name has become a
// folder between the writing and the renames.
TEST(FileReplacements, AFailurePartWayPutsBackWhatWasReplaced) {
  const TempWorkingDir dir;
  writeWholeFile("first", "old first");
  writeWholeFile("second", "old second");
  for (const bool firstExists : {true, false}) {
    SCOPED_TRACE(firstExists ? "the first file existed" : "the first file is new");
    if (!firstExists) fs::remove("first");
    FileReplacements files;
    ASSERT_EQ(files.add("first", "new first"), "");
    ASSERT_EQ(files.add("second", "new second"), "");
    fs::remove_all("second");
    fs::create_directories("second/inside");
    const FileFault fault = files.commit();
    EXPECT_EQ(fault.path, "second");
    EXPECT_NE(fault.reason, "");
    if (firstExists) {
      EXPECT_EQ(readWholeFile("first"), "old first");
      EXPECT_EQ(namesHere(), (std::vector<std::string>{"first", "second"})) << "a temporary or a kept file is left";
    } else {
      EXPECT_EQ(namesHere(), std::vector<std::string>{"second"}) << "the new first file stays";
    }
    EXPECT_TRUE(fs::is_directory("second/inside"));
    fs::remove_all("second");
    writeWholeFile("second", "old second");
  }
}

#ifndef _WIN32

using testing::runInChild;

// A device is written last, and a failure there puts the files back.
TEST(FileReplacements, ADeviceThatFailsPutsTheFilesBack) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const TempWorkingDir dir;
  writeWholeFile("results", "old results");
  FileReplacements files;
  ASSERT_EQ(files.add("results", "new results"), "");
  ASSERT_EQ(files.add("/dev/full", "diagrams"), "");
  const FileFault fault = files.commit();
  EXPECT_EQ(fault.path, "/dev/full");
  EXPECT_EQ(fault.reason, std::strerror(ENOSPC));
  EXPECT_EQ(readWholeFile("results"), "old results");
  EXPECT_EQ(namesHere(), std::vector<std::string>{"results"});
}

// The temporary file of the second output gone before the renames (another
// program's doing): the second file stays as it was, and nothing is left of
// its second name either.
TEST(FileReplacements, ARenameOverAFileThatFailsLeavesItAsItWas) {
  const TempWorkingDir dir;
  writeWholeFile("first", "old first");
  writeWholeFile("second", "old second");
  FileReplacements files;
  ASSERT_EQ(files.add("first", "new first"), "");
  ASSERT_EQ(files.add("second", "new second"), "");
  for (const std::string& name : namesHere()) {
    if (name.starts_with(".second.")) fs::remove(name);
  }
  const FileFault fault = files.commit();
  EXPECT_EQ(fault.path, "second");
  EXPECT_EQ(fault.reason, std::strerror(ENOENT));
  EXPECT_EQ(readWholeFile("first"), "old first");
  EXPECT_EQ(readWholeFile("second"), "old second");
  EXPECT_EQ(namesHere(), (std::vector<std::string>{"first", "second"}));
}

// A pipe is written only once every file is in place: after a failure it
// gets nothing.
TEST(FileReplacements, APipeGetsNothingWhenAFileFails) {
  const TempWorkingDir dir;
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  const int reader = ::open("pipe", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  writeWholeFile("file", "old");
  FileReplacements files;
  ASSERT_EQ(files.add("file", "new"), "");
  ASSERT_EQ(files.add("pipe", "through the pipe"), "");
  fs::remove("file");
  fs::create_directories("file/inside");
  EXPECT_EQ(files.commit().path, "file");
  char byte = 0;
  EXPECT_LE(::read(reader, &byte, 1), 0) << "the pipe was written";
  ::close(reader);
}

// A file system without hard links keeps the former file by renaming it; a
// file system that takes them links it, and the link and the file are one
// until the end. Either way a second owner of the name (another hard link)
// still holds the former bytes after a replacement.
TEST(FileReplacements, AnotherLinkToTheFormerFileKeepsItsBytes) {
  const TempWorkingDir dir;
  writeWholeFile("results", "old results");
  fs::create_hard_link("results", "elsewhere");
  FileReplacements files;
  ASSERT_EQ(files.add("results", "new results"), "");
  ASSERT_EQ(files.add("diagrams", "new diagrams"), "");
  EXPECT_EQ(files.commit().reason, "");
  EXPECT_EQ(readWholeFile("results"), "new results");
  EXPECT_EQ(readWholeFile("elsewhere"), "old results");
  EXPECT_EQ(namesHere(), (std::vector<std::string>{"diagrams", "elsewhere", "results"}));
}

TEST(IsStandardInputFile, TheFileOnStandardInputUnderItsNames) {
  const TempWorkingDir dir;
  writeWholeFile("input", "bytes");
  writeWholeFile("other", "bytes");
  fs::create_symlink("input", "link");
  const int status = runInChild([] {
    const int fd = ::open("input", O_RDONLY);
    if (fd < 0 || ::dup2(fd, STDIN_FILENO) < 0) return 250;
    int wrong = 0;
    if (!isStandardInputFile("input")) wrong |= 1;
    if (!isStandardInputFile("./link")) wrong |= 2;
    if (fs::exists("/proc/self/fd/0") && !isStandardInputFile("/proc/self/fd/0")) wrong |= 4;
    if (isStandardInputFile("other")) wrong |= 8;
    if (isStandardInputFile("missing")) wrong |= 16;
    const int null = ::open("/dev/null", O_RDONLY);
    if (null < 0 || ::dup2(null, STDIN_FILENO) < 0) return 251;
    if (isStandardInputFile("/dev/null")) wrong |= 32;  // a device is no file to keep
    if (isStandardInputFile("input")) wrong |= 64;
    return wrong;
  });
  EXPECT_EQ(status, 0) << "the bits of the wrong answers";
}

TEST(ReplaceFile, KeepsThePermissionsOfTheFileReplaced) {
  const TempWorkingDir dir;
  writeWholeFile("out", "old");
  ASSERT_EQ(::chmod("out", 0640), 0);
  EXPECT_EQ(replaceFile("out", "new"), "");
  struct stat status {};
  ASSERT_EQ(::stat("out", &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(readWholeFile("out"), "new");
}

TEST(ReplaceFile, ASymbolicLinkKeepsPointingAtTheFileReplaced) {
  const TempWorkingDir dir;
  fs::create_directory("real");
  writeWholeFile("real/target", "old");
  fs::create_symlink("real/target", "link");
  fs::create_symlink("../link", "real/second");  // a link to a link, relative to its folder
  EXPECT_EQ(replaceFile("real/second", "new"), "");
  EXPECT_TRUE(fs::is_symlink("link"));
  EXPECT_TRUE(fs::is_symlink("real/second"));
  EXPECT_EQ(readWholeFile("real/target"), "new");
  EXPECT_TRUE(sameFile("real/second", "real/target"));

  fs::create_symlink("real/made", "dangling");
  EXPECT_EQ(replaceFile("dangling", "made"), "");
  EXPECT_TRUE(fs::is_symlink("dangling"));
  EXPECT_EQ(readWholeFile("real/made"), "made");
}

TEST(ReplaceFile, AFailedWriteKeepsTheFormerFile) {
  // The file-size limit stops the write part way; a child process takes the limit.
  const TempWorkingDir dir;
  writeWholeFile("out.svg", "the former picture");
  const int status = runInChild([] {
    struct rlimit limit {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return replaceFile("out.svg", std::string(100000, 'x')).empty() ? 10 : 0;
  });
  ASSERT_NE(status, -1) << "the write past the limit ended the process";
  EXPECT_EQ(status, 0) << "a write past the limit was reported done";
  EXPECT_EQ(readWholeFile("out.svg"), "the former picture");
  EXPECT_EQ(namesHere(), std::vector<std::string>{"out.svg"});
}

TEST(ReplaceFile, RefusesAFileTheUserMayNotWrite) {
  // The folder lets anyone make and rename files; only the file's own write
  // bits stand in the way. Run as root, the child becomes an ordinary user,
  // who is neither the file's owner nor in its group.
  const TempWorkingDir dir;
  ASSERT_EQ(::chmod(".", 0777), 0);
  writeWholeFile("group-only", "kept");
  ASSERT_EQ(::chmod("group-only", ::geteuid() == 0 ? 0464 : 0066), 0);
  const int status = runInChild([] {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 20;
    return replaceFile("group-only", "new").empty() ? 10 : 0;
  });
  ASSERT_NE(status, -1);
  EXPECT_EQ(status, 0) << "10: replaced, 20: could not become another user";
  EXPECT_EQ(readWholeFile("group-only"), "kept");
  EXPECT_EQ(namesHere(), std::vector<std::string>{"group-only"});
}

TEST(ReplaceFile, APipeIsWrittenWhereItIs) {
  const TempWorkingDir dir;
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  std::string received;
  std::thread reader([&] { received = readWholeFile("pipe"); });
  const std::string reason = replaceFile("pipe", "through the pipe");
  reader.join();
  EXPECT_EQ(reason, "");
  EXPECT_EQ(received, "through the pipe");
  struct stat status {};
  ASSERT_EQ(::lstat("pipe", &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "the pipe was replaced by a file";
}

TEST(SameFile, ThroughASymbolicLink) {
  const TempWorkingDir dir;
  writeWholeFile("a", "x");
  fs::create_symlink("a", "link");
  fs::create_symlink("nowhere", "dangling");
  EXPECT_TRUE(sameFile("link", "a"));
  EXPECT_FALSE(sameFile("dangling", "nowhere"));
}

#endif

}  // namespace
}  // namespace portico
