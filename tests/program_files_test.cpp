#include "textio/program_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/file_test_support.hpp"

#ifndef _WIN32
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

#ifndef _WIN32

using testing::runInChild;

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
