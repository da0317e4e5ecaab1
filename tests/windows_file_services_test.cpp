// The Windows file services on real files of the system the tests run on.

#include "hosts/windows/windows_file_services.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "support/file_test_support.hpp"

namespace portico {
namespace {

using testing::readWholeFile;
using testing::TempWorkingDir;

// Several system errors share one number: the six faults of reading the medium itself, from
// ERROR_CRC to ERROR_READ_FAULT, all give 72. 51 is also what a code without a reason gets, as the
// last row shows with 0.
TEST(WindowsFileErrorNumber, EveryReasonAndFailureHasItsNumber) {
  struct Case {
    DWORD lastError;
    int number;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, 53},      {ERROR_PATH_NOT_FOUND, 76},   {ERROR_TOO_MANY_OPEN_FILES, 67},
      {ERROR_ACCESS_DENIED, 75},       {ERROR_INVALID_DRIVE, 53},    {ERROR_WRITE_PROTECT, 70},
      {ERROR_BAD_UNIT, 57},            {ERROR_NOT_READY, 71},        {ERROR_BAD_COMMAND, 51},
      {ERROR_CRC, 72},                 {ERROR_BAD_LENGTH, 51},       {ERROR_SEEK, 72},
      {ERROR_NOT_DOS_DISK, 72},        {ERROR_SECTOR_NOT_FOUND, 72}, {ERROR_WRITE_FAULT, 72},
      {ERROR_READ_FAULT, 72},          {ERROR_GEN_FAILURE, 57},      {ERROR_DISK_FULL, 61},
      {ERROR_HANDLE_DISK_FULL, 61},    {ERROR_INVALID_HANDLE, 51},   {ERROR_SHARING_VIOLATION, 51},
      {ERROR_INVALID_NAME, 51},        {0, 51},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(windowsFileErrorNumber(c.lastError), c.number) << "GetLastError " << c.lastError;
  }
}

TEST(WindowsFileServices, WritesEachRequestAndReplacesAnExistingFile) {
  // The old file's 100 bytes outnumber the 11 written below (7 + 2 + 0 + 2), so any left over from
  // it would show in the comparisons.
  TempWorkingDir dir;
  { std::ofstream(dir.path() / "DATOS", std::ios::binary) << std::string(100, 'x'); }
  WindowsFileServices os;
  const auto created = os.createFile("DATOS");
  ASSERT_EQ(created.error, 0);
  // Another reader may look at the file while it is written.
  EXPECT_EQ(readWholeFile(dir.path() / "DATOS"), "");
  // The empty item must succeed with a count of 0. The CR LF, the byte 1A and the byte above 127
  // must reach the file as they are, with no text translation.
  for (const std::string item : {"PORTICO", "\r\n", "", "\x1a\xA2"}) {
    const auto written = os.writeBytes(created.handle, item);
    EXPECT_EQ(written.error, 0);
    EXPECT_EQ(written.count, item.size());
  }
  EXPECT_EQ(os.closeFile(created.handle), 0);
  EXPECT_EQ(readWholeFile(dir.path() / "DATOS"), "PORTICO\r\n\x1a\xA2");
  // A handle closed or never made is refused, and nothing is written.
  EXPECT_EQ(os.writeBytes(created.handle, "more").error, 51);
  EXPECT_EQ(os.writeBytes(99, "more").error, 51);
  // Only a refusal is asked for here, not a particular number.
  EXPECT_NE(os.closeFile(created.handle), 0);
  EXPECT_EQ(readWholeFile(dir.path() / "DATOS"), "PORTICO\r\n\x1a\xA2");
}

TEST(WindowsFileServices, RefusalsHaveTheNumbersOfTheirReasons) {
  TempWorkingDir dir;
  WindowsFileServices os;

  ASSERT_TRUE(std::filesystem::create_directory(dir.path() / "DIR"));
  // A directory of that name is refused like a file without access, and it must survive the
  // attempt.
  EXPECT_EQ(os.createFile("DIR").error, 75);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "DIR"));

  { std::ofstream(dir.path() / "RO", std::ios::binary) << "kept\r\n"; }
  ASSERT_TRUE(SetFileAttributesW((dir.path() / "RO").wstring().c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(os.createFile("RO").error, 75);
  EXPECT_EQ(readWholeFile(dir.path() / "RO"), "kept\r\n");
  // Windows does not delete a read-only file, so the attribute is cleared before the temporary
  // directory goes out of scope.
  SetFileAttributesW((dir.path() / "RO").wstring().c_str(), FILE_ATTRIBUTE_NORMAL);

  // A missing directory gives 76, not the 53 of a missing file, and createFile does not make the
  // directory.
  EXPECT_EQ(os.createFile("NOPE\\DATOS").error, 76);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "NOPE"));
  // The length 6 keeps the NUL and what follows it in the name. Passed on as a C string it would
  // end at the NUL and create "DA", which the next check looks for.
  EXPECT_EQ(os.createFile(std::string("DA\0TOS", 6)).error, 51);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "DA"));
}

}  // namespace
}  // namespace portico
