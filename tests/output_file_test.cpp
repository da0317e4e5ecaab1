/*
 * Checks how OutputFile opens numbered files, writes to them and closes them, and which error each
 * refusal raises. openFile makes an entry under a file number, the write calls look that number
 * up, and closeAllFiles empties the table, so a later write with an old number raises 52. The
 * first tests use RecordingFileServices, which keeps the requests and can be told to fail; the
 * later ones use PosixFileServices on real files in a temporary working directory. Tests that
 * change rights or limits of the process do so in a child. Errors are compared by number and by
 * the location that raised them.
 */
#include "textio/output_file.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "runframe/stop.hpp"
#include "support/raised.hpp"
#include "support/file_test_support.hpp"
#include "support/run_in_child.hpp"
#include "hosts/posix/posix_file_services.hpp"

namespace portico {
namespace {

using testing::readWholeFile;
using testing::RecordingFileServices;
using testing::runInChild;
using testing::TempWorkingDir;
using Kind = RecordingFileServices::Request::Kind;
namespace fs = std::filesystem;

using testing::raised;

// The ASSERT leaves this helper but not the calling test, so a test goes on after a missing error.
void expectRaised(const std::function<void()>& call, int number, Location where) {
  const std::optional<RunTimeError> error = raised(call);
  ASSERT_TRUE(error.has_value()) << "no error raised, " << number << " expected";
  EXPECT_EQ(error->number, number);
  EXPECT_EQ(error->location, locationNumber(where));
}

// For a Create request, bytes holds the file name. The names come back in the order of the
// requests.
std::vector<std::string> createdNames(const RecordingFileServices& os) {
  std::vector<std::string> names;
  for (const auto& request : os.requests) {
    if (request.kind == Kind::Create) names.push_back(request.bytes);
  }
  return names;
}

// ---------------------------------------------------------------------------
// Opening: the mode, the name, the devices and the file number, in this order.

struct OpenCase {
  std::string mode;
  std::string name;
  int error;            // 0: opened
  std::string created;  // the name handed to the create, when opened
};

// 54 stands for a refused mode, 64 for an empty name and 51 for a device. The letter i gets as far
// as the name check, yet with a good name it is refused with 54, since O is the one mode that
// opens. A device is recognised by its name and colon even with text behind them, as in lpt2:file.
TEST(OutputFileOpen, ModeAndNameRules) {
  const OpenCase cases[] = {
      {"O", "DATOS", 0, "DATOS"},
      {"o", "datos", 0, "DATOS"},
      {"Output", "Datos.txt", 0, "DATOS.TXT"},
      {"O", "dat\xa4os", 0, "DAT\xa4OS"},  // only a to z are folded
      {"O", "KYBD", 0, "KYBD"},            // a device needs its colon
      {"O", "COM3:", 0, "COM3:"},          // and to be one of the eight
      {"", "DATOS", 54, ""},
      {"X", "DATOS", 54, ""},
      {" O", "DATOS", 54, ""},  // only the first character counts
      {"", "", 54, ""},         // the mode is checked before the name
      {"O", "", 64, ""},
      {"i", "", 64, ""},  // a mode letter passes, then the name is checked
      {"I", "DATOS", 54, ""},
      {"A", "DATOS", 54, ""},
      {"r", "DATOS", 54, ""},
      {"B", "DATOS", 54, ""},
      {"O", "kybd:", 51, ""},
      {"O", "SCRN:", 51, ""},
      {"O", "null:", 51, ""},
      {"O", "LPT1:", 51, ""},
      {"O", "lpt2:file", 51, ""},
      {"O", "LPT3:", 51, ""},
      {"O", "COM1:", 51, ""},
      {"O", "com2:", 51, ""},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE("mode \"" + c.mode + "\", name \"" + c.name + "\"");
    // Each case gets its own services and table, so number 1 is free and the recorded names belong
    // to this case alone.
    RecordingFileServices os;
    OutputFile files(os);
    if (c.error == 0) {
      files.openFile(1, c.name, c.mode, 128);
      EXPECT_EQ(createdNames(os), std::vector<std::string>{c.created});
    } else {
      expectRaised([&] { files.openFile(1, c.name, c.mode, 128); }, c.error, Location::OpenFile);
      // The refusal must come before the services are asked, or an existing file could be emptied
      // by a call that fails.
      EXPECT_TRUE(createdNames(os).empty());
      // No entry was made.
      expectRaised([&] { files.writeItem(1, "x"); }, 52, Location::WriteItem);
    }
  }
}

// The name has 256 characters; the cut drops the c and leaves 254 letters A and one B.
TEST(OutputFileOpen, LongNameIsCutTo255CharactersBeforeFolding) {
  RecordingFileServices os;
  OutputFile files(os);
  files.openFile(1, std::string(254, 'a') + "bc", "O", 128);
  EXPECT_EQ(createdNames(os), std::vector<std::string>{std::string(254, 'A') + "B"});
}

TEST(OutputFileOpen, FileNumberAlreadyOpenIsRefusedAndTheOpenFileStays) {
  RecordingFileServices os;
  OutputFile files(os);
  files.openFile(1, "DATOS", "O", 128);
  expectRaised([&] { files.openFile(1, "OTRO", "O", 128); }, 55, Location::OpenFile);
  // The name of the second open is not even checked for a device.
  expectRaised([&] { files.openFile(1, "KYBD:", "O", 128); }, 55, Location::OpenFile);
  EXPECT_EQ(createdNames(os), std::vector<std::string>{"DATOS"});
  files.writeItem(1, "abc");
  // The bytes are in the file before any close, so nothing is held back in a buffer.
  EXPECT_EQ(os.files.at("DATOS"), "abc");
  files.openFile(2, "OTRO", "O", 128);  // another number is free
}

// The number given by the services is passed on unchanged, and the failed open must not occupy
// file number 1.
TEST(OutputFileOpen, RefusedCreateRaisesItsNumberAndMakesNoEntry) {
  RecordingFileServices os;
  os.createError = 75;
  OutputFile files(os);
  expectRaised([&] { files.openFile(1, "DATOS", "O", 128); }, 75, Location::OpenFile);
  expectRaised([&] { files.writeLineEnd(1); }, 52, Location::WriteLineEnd);
  os.createError.reset();
  files.openFile(1, "DATOS", "O", 128);  // the number is still free
}

// ---------------------------------------------------------------------------
// Writing: one request of exactly the bytes, at once.

TEST(OutputFileWrite, EachItemAndLineEndIsOneRequestOfExactlyItsBytes) {
  RecordingFileServices os;
  OutputFile files(os);
  files.openFile(1, "DATOS", "O", 128);
  // Long enough to show that an item is not split into several requests.
  const std::string longItem(1000, '7');
  files.writeItem(1, "PORTICO");
  files.writeItem(1, "");  // nothing at all
  // The length is given because a plain literal would end at the zero byte.
  files.writeItem(1, std::string_view("a\0b", 3));
  files.writeLineEnd(1);
  files.writeLineEnd(1);
  files.writeItem(1, longItem);
  // Six calls make five requests, because the empty item makes none.
  const std::vector<std::string> expected = {"PORTICO", std::string("a\0b", 3), "\r\n", "\r\n",
                                             longItem};
  EXPECT_EQ(os.writtenRequests(), expected);
  files.closeAllFiles();
  EXPECT_EQ(os.files.at("DATOS"), "PORTICO" + std::string("a\0b", 3) + "\r\n\r\n" + longItem);
}

TEST(OutputFileWrite, NumberNotOpenRaises52) {
  RecordingFileServices os;
  OutputFile files(os);
  expectRaised([&] { files.writeItem(1, "x"); }, 52, Location::WriteItem);
  // An empty item writes nothing, but its file number is still checked.
  expectRaised([&] { files.writeItem(1, ""); }, 52, Location::WriteItem);
  expectRaised([&] { files.writeLineEnd(1); }, 52, Location::WriteLineEnd);
  files.openFile(1, "DATOS", "O", 128);
  expectRaised([&] { files.writeItem(2, "x"); }, 52, Location::WriteItem);
  EXPECT_TRUE(os.writtenRequests().empty());
}

struct WriteFaultCase {
  bool lineEnd;
  int refusal;          // the services' error number, or 0 for a short write
  std::size_t written;  // bytes the short write takes
  // 61 for a short write, otherwise the number of the refusal itself.
  int error;
  std::string left;  // what the file holds afterwards
};

TEST(OutputFileWrite, RefusedOrShortWriteRaisesAndKeepsTheBytesWritten) {
  // The item has seven bytes, so a short write of 3 leaves POR. A line end cut after one byte
  // leaves a lone carriage return.
  const WriteFaultCase cases[] = {
      {false, 0, 3, 61, "ok\r\nPOR"}, {false, 0, 0, 61, "ok\r\n"}, {false, 72, 0, 72, "ok\r\n"},
      {true, 0, 1, 61, "ok\r\n\r"},   {true, 70, 0, 70, "ok\r\n"},
  };
  for (const WriteFaultCase& c : cases) {
    SCOPED_TRACE(c.left);
    RecordingFileServices os;
    // Writes are counted from 0: the item ok and its line end go through, and the third write
    // meets the fault.
    os.faultyWrite = 2;
    os.faultyWriteError = c.refusal;
    os.faultyWriteCount = c.written;
    OutputFile files(os);
    files.openFile(1, "DATOS", "O", 128);
    files.writeItem(1, "ok");
    files.writeLineEnd(1);
    if (c.lineEnd) {
      expectRaised([&] { files.writeLineEnd(1); }, c.error, Location::WriteLineEnd);
    } else {
      expectRaised([&] { files.writeItem(1, "PORTICO"); }, c.error, Location::WriteItem);
    }
    // The bytes taken before the fault stay in the file; closing neither removes them nor
    // completes the item.
    files.closeAllFiles();
    EXPECT_EQ(os.files.at("DATOS"), c.left);
  }
}

TEST(OutputFileClose, ClosesInOrderOfOpeningEvenWhenClosesFailAndEmptiesTheTable) {
  RecordingFileServices os;
  // Set for the whole test, so every close here fails. closeAllFiles must raise nothing and still
  // go on to the next file.
  os.closeError = 72;
  OutputFile files(os);
  // The numbers 3, 1, 2 and the names C, A, B are both out of sorted order, so closing by number
  // or by name would not give the expected list.
  files.openFile(3, "C", "O", 128);
  files.openFile(1, "A", "O", 128);
  files.openFile(2, "B", "O", 128);
  files.writeItem(1, "a");
  files.closeAllFiles();
  std::vector<std::string> closed;
  for (const auto& request : os.requests) {
    // A Close request is matched by its handle, which names turns back into the file name.
    if (request.kind == Kind::Close) closed.push_back(os.names.at(request.handle));
  }
  EXPECT_EQ(closed, (std::vector<std::string>{"C", "A", "B"}));
  EXPECT_EQ(os.writtenRequests(), std::vector<std::string>{"a"});  // nothing at the close
  expectRaised([&] { files.writeItem(1, "x"); }, 52, Location::WriteItem);
  files.openFile(1, "A", "O", 128);  // no longer open
  files.closeAllFiles();
  files.closeAllFiles();  // an empty table closes nothing
  // Three closes from the first round and one for the reopened file make four; the last call on
  // the empty table adds none.
  EXPECT_EQ(closed.size() + 1, static_cast<std::size_t>(std::count_if(
                                   os.requests.begin(), os.requests.end(),
                                   [](const auto& r) { return r.kind == Kind::Close; })));
}

// ---------------------------------------------------------------------------
// Real files in a directory of the test's own.

TEST(OutputFileOnDisk, LowerCaseNameCreatesTheUpperCaseFileWithExactlyTheBytes) {
  // Declared before os and files, so it is destroyed after them. The names opened are relative and
  // land in this directory.
  TempWorkingDir dir;
  PosixFileServices os;
  OutputFile files(os);
  files.openFile(1, "datos", "o", 128);
  files.writeItem(1, "FIN DE FICHERO");
  files.writeLineEnd(1);
  files.closeAllFiles();
  // This holds on a file system that tells upper case from lower case.
  EXPECT_FALSE(fs::exists(dir.path() / "datos"));
  EXPECT_EQ(readWholeFile(dir.path() / "DATOS"), "FIN DE FICHERO\r\n");
}

TEST(OutputFileOnDisk, ExistingLongerFileIsTruncated) {
  TempWorkingDir dir;
  // The temporary stream is closed at the end of this statement, so the 5000 bytes are on disk
  // before the open.
  std::ofstream(dir.path() / "DATOS", std::ios::binary) << std::string(5000, 'x');
  PosixFileServices os;
  OutputFile files(os);
  files.openFile(1, "DATOS", "O", 128);
  // The file is emptied by the open itself, before anything is written.
  EXPECT_EQ(fs::file_size(dir.path() / "DATOS"), 0u);
  files.writeItem(1, "ab");
  files.closeAllFiles();
  EXPECT_EQ(readWholeFile(dir.path() / "DATOS"), "ab");
}

TEST(OutputFileOnDisk, DeviceNameCreatesNoFile) {
  TempWorkingDir dir;
  PosixFileServices os;
  OutputFile files(os);
  expectRaised([&] { files.openFile(1, "kybd:", "O", 128); }, 51, Location::OpenFile);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The error of the system becomes 75, no entry is left behind and the directory stays as it was.
TEST(OutputFileOnDisk, DirectoryOfThatNameIsAccessDenied) {
  TempWorkingDir dir;
  fs::create_directory(dir.path() / "DATOS");
  PosixFileServices os;
  OutputFile files(os);
  expectRaised([&] { files.openFile(1, "DATOS", "O", 128); }, 75, Location::OpenFile);
  expectRaised([&] { files.writeItem(1, "x"); }, 52, Location::WriteItem);
  EXPECT_TRUE(fs::is_directory(dir.path() / "DATOS"));
}

// Gives up root for an ordinary user, so that file permissions apply.
bool dropPrivileges() {
  // Root is not held back by permission bits, so the test would prove nothing with its rights. A
  // process that is not root needs no change.
  if (::geteuid() != 0) return true;
  constexpr uid_t kNobody = 65534;
  // The user is changed last, because setgroups and setgid need the rights that setuid gives up.
  // There is no way back afterwards, so this belongs in a child process.
  return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 &&
         ::geteuid() == kNobody;
}

TEST(OutputFileOnDisk, NoPermissionToCreateOrWriteIsAccessDenied) {
  TempWorkingDir dir;
  fs::create_directory(dir.path() / "locked");
  // 0555 lets the directory be entered and listed but no file be created in it; 0444 below makes
  // an existing file read-only.
  fs::permissions(dir.path() / "locked", fs::perms(0555));
  fs::create_directory(dir.path() / "open");
  std::ofstream(dir.path() / "open" / "DATOS", std::ios::binary) << "old";
  fs::permissions(dir.path() / "open" / "DATOS", fs::perms(0444));

  for (const char* where : {"locked", "open"}) {
    SCOPED_TRACE(where);
    const int status = runInChild([&] {
      // The directory is entered before the rights are dropped; after that the relative name DATOS
      // needs access to this directory alone. 250 and 251 mark a failed preparation and cannot be
      // mistaken for the expected 75.
      if (::chdir(where) != 0) return 250;
      if (!dropPrivileges()) return 251;
      PosixFileServices os;
      OutputFile files(os);
      files.openFile(1, "DATOS", "O", 128);
      return 0;
    });
    // No return in the child gives 75, so the status is the number of the error raised by
    // openFile.
    EXPECT_EQ(status, 75);
  }
  EXPECT_FALSE(fs::exists(dir.path() / "locked" / "DATOS"));
  // The refused open must not have emptied the file.
  EXPECT_EQ(readWholeFile(dir.path() / "open" / "DATOS"), "old");
}

TEST(OutputFileOnDisk, MediumFullPartWayThroughAnItemKeepsTheBytesBeforeIt) {
  TempWorkingDir dir;
  const int status = runInChild([] {
    // By default this signal ends the process. When it is ignored, a write beyond the limit fails
    // or comes up short instead.
    std::signal(SIGXFSZ, SIG_IGN);
    // 14 bytes of the first item and 2 of the line end leave room for 4 of the 20, which are three
    // blanks and the 9.
    const rlimit limit{20, 20};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 250;
    PosixFileServices os;
    OutputFile files(os);
    files.openFile(1, "DATOS", "O", 128);
    files.writeItem(1, "   0.00   5.00");
    files.writeLineEnd(1);
    files.writeItem(1, "   9.00  13.00");  // only 4 of its bytes fit
    return 0;
  });
  EXPECT_EQ(status, 61);
  EXPECT_EQ(readWholeFile(dir.path() / "DATOS"), "   0.00   5.00\r\n   9");
}

TEST(OutputFileOnDisk, FullDeviceRefusesTheFirstWriteAsMediumFull) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempWorkingDir dir;
  // Writes to /dev/full fail for lack of space, while opening it succeeds. The link lets the
  // ordinary name DATOS reach it.
  fs::create_symlink("/dev/full", dir.path() / "DATOS");
  PosixFileServices os;
  OutputFile files(os);
  files.openFile(1, "DATOS", "O", 128);
  expectRaised([&] { files.writeItem(1, "PORTICO"); }, 61, Location::WriteItem);
  // 61 again and not 52: a failed write leaves the entry in the table.
  expectRaised([&] { files.writeLineEnd(1); }, 61, Location::WriteLineEnd);
  files.closeAllFiles();
}

}  // namespace
}  // namespace portico
