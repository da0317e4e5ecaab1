#include "hosts/windows/windows_file_services.hpp"

#include <windows.h>

#include <algorithm>
#include <limits>
#include <string>

#include "textio/cp437.hpp"

namespace portico {

namespace {

// The GetLastError values of file requests and the run-time error numbers they
// are reported with: first the refusals of a request, then the failures of the
// medium or its device. Every value not listed is reported as 51.
struct LastErrorNumber {
  DWORD lastError;
  int number;
};

constexpr LastErrorNumber kLastErrorNumbers[] = {
    {ERROR_FILE_NOT_FOUND, 53},
    {ERROR_PATH_NOT_FOUND, 76},
    {ERROR_TOO_MANY_OPEN_FILES, 67},
    {ERROR_ACCESS_DENIED, 75},
    {ERROR_INVALID_DRIVE, 53},
    {ERROR_WRITE_PROTECT, 70},
    {ERROR_BAD_UNIT, 57},
    {ERROR_NOT_READY, 71},
    {ERROR_BAD_COMMAND, 51},
    {ERROR_CRC, 72},
    {ERROR_BAD_LENGTH, 51},
    {ERROR_SEEK, 72},
    {ERROR_NOT_DOS_DISK, 72},
    {ERROR_SECTOR_NOT_FOUND, 72},
    {ERROR_WRITE_FAULT, 72},
    {ERROR_READ_FAULT, 72},
    {ERROR_GEN_FAILURE, 57},
    {ERROR_DISK_FULL, 61},
    {ERROR_HANDLE_DISK_FULL, 61},  // the same "disk is full", met by a write
};

// The name as UTF-16: ASCII as it is, the upper half of the code page as its
// characters.
std::wstring wideName(std::string_view name) {
  std::wstring wide;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    wide += static_cast<wchar_t>(byte < 128 ? byte : cp437CodePoint(byte));
  }
  return wide;
}

}  // namespace

int windowsFileErrorNumber(unsigned long lastError) {
  for (const LastErrorNumber& entry : kLastErrorNumbers) {
    if (entry.lastError == lastError) return entry.number;
  }
  return FileServices::kOtherReason;
}

std::unique_ptr<FileServices> hostFileServices() {
  return std::make_unique<WindowsFileServices>();
}

WindowsFileServices::WindowsFileServices() {
  DWORD found = 0;
  if (SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &found)) {
    errorModeFound_ = found;
  }
}

WindowsFileServices::~WindowsFileServices() {
  for (void* handle : handles_) {
    if (handle != nullptr) CloseHandle(handle);
  }
  SetThreadErrorMode(errorModeFound_, nullptr);
}

FileServices::Created WindowsFileServices::createFile(std::string_view name) {
  // A NUL byte would cut the name short.
  if (name.find('\0') != std::string_view::npos) return {-1, kOtherReason};
  const std::wstring path = wideName(name);
  // A read-only file is never replaced. Windows refuses it by itself; a
  // system that maps the attribute onto permissions may let its superuser
  // through.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return {-1, windowsFileErrorNumber(ERROR_ACCESS_DENIED)};
  }
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {-1, windowsFileErrorNumber(GetLastError())};
  handles_.push_back(file);
  return {static_cast<Handle>(handles_.size() - 1), 0};
}

void** WindowsFileServices::systemHandle(Handle handle) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= handles_.size()) return nullptr;
  void*& file = handles_[static_cast<std::size_t>(handle)];
  return file != nullptr ? &file : nullptr;
}

FileServices::Written WindowsFileServices::writeBytes(Handle handle, std::string_view bytes) {
  void** file = systemHandle(handle);
  if (file == nullptr) return {0, windowsFileErrorNumber(ERROR_INVALID_HANDLE)};
  // One request holds at most a DWORD's count; the rest of a larger item
  // would be a short write.
  const auto count = static_cast<DWORD>(
      std::min<std::size_t>(bytes.size(), std::numeric_limits<DWORD>::max()));
  DWORD written = 0;
  if (!WriteFile(*file, bytes.data(), count, &written, nullptr)) {
    return {0, windowsFileErrorNumber(GetLastError())};
  }
  return {written, 0};
}

int WindowsFileServices::closeFile(Handle handle) {
  void** file = systemHandle(handle);
  if (file == nullptr) return windowsFileErrorNumber(ERROR_INVALID_HANDLE);
  const bool closed = CloseHandle(*file) != 0;
  const DWORD lastError = closed ? 0 : GetLastError();
  *file = nullptr;
  return closed ? 0 : windowsFileErrorNumber(lastError);
}

}  // namespace portico
