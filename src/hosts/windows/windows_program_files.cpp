#include "textio/program_files.hpp"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace portico {

namespace {

// A name as the command line gives it, in the ANSI code page, as UTF-16.
std::wstring widePath(const std::string& name) {
  if (name.empty()) return {};
  const int length = MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()),
                                         nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(), length);
  return wide;
}

// The reasons of the failures a user meets, in the words of the other programs.
std::string lastErrorReason(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
      return "No such file or directory";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "Permission denied";
    case ERROR_WRITE_PROTECT:
      return "Read-only file system";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "No space left on device";
    case ERROR_NOT_READY:
      return "the device is not ready";
    default:
      return "Windows error " + std::to_string(error);
  }
}

// 0 when every byte went to file, otherwise the error of the failure.
DWORD writeAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    bytes.remove_prefix(written);
  }
  return 0;
}

// The identity of an existing file: the volume and the index on it.
bool fileIdentity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
  HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool known = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  return known;
}

// A name as UTF-16 back in the ANSI code page, as the command line gave it.
std::string narrowPath(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string name(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), name.data(), length, nullptr,
                      nullptr);
  return name;
}

// A new file beside target, named after it and hidden: its handle, or
// INVALID_HANDLE_VALUE with the last error set.
HANDLE createTemporary(const std::wstring& target, const wchar_t* suffix, std::wstring& name) {
  const std::size_t slash = target.find_last_of(L"\\/:");
  const std::wstring directory = slash == std::wstring::npos ? L"" : target.substr(0, slash + 1);
  const std::wstring base = target.substr(slash == std::wstring::npos ? 0 : slash + 1).substr(0, 200);
  unsigned long long seed = GetTickCount64() ^ (static_cast<unsigned long long>(GetCurrentProcessId()) << 32);
  for (int attempt = 0; attempt < 100; ++attempt) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    name = directory + L"." + base + L"." + std::to_wstring(seed >> 40) + suffix;
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

bool sameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  if (!fileIdentity(widePath(a), first) || !fileIdentity(widePath(b), second)) return false;
  return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

bool isStandardInputFile(const std::string& path) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == INVALID_HANDLE_VALUE || input == nullptr || GetFileType(input) != FILE_TYPE_DISK) return false;
  HANDLE named = CreateFileW(widePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  bool same = false;
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  FILE_ID_INFO firstId{};
  FILE_ID_INFO secondId{};
  if (GetFileInformationByHandle(input, &first) && GetFileInformationByHandle(named, &second)) {
    same = first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
  } else if (GetFileInformationByHandleEx(input, FileIdInfo, &firstId, sizeof firstId) &&
             GetFileInformationByHandleEx(named, FileIdInfo, &secondId, sizeof secondId) &&
             std::memcmp(&firstId.FileId, &secondId.FileId, sizeof firstId.FileId) == 0) {
    // A handle that tells only the file's index (Wine's, for a file that a
    // Unix shell redirects, gives no volume): its volume where it has one,
    // else its size and last write as well.
    FILE_BASIC_INFO firstTimes{};
    FILE_BASIC_INFO secondTimes{};
    FILE_STANDARD_INFO firstSize{};
    FILE_STANDARD_INFO secondSize{};
    same = firstId.VolumeSerialNumber != 0
               ? firstId.VolumeSerialNumber == secondId.VolumeSerialNumber
               : GetFileInformationByHandleEx(input, FileBasicInfo, &firstTimes, sizeof firstTimes) &&
                     GetFileInformationByHandleEx(named, FileBasicInfo, &secondTimes, sizeof secondTimes) &&
                     GetFileInformationByHandleEx(input, FileStandardInfo, &firstSize, sizeof firstSize) &&
                     GetFileInformationByHandleEx(named, FileStandardInfo, &secondSize, sizeof secondSize) &&
                     firstTimes.LastWriteTime.QuadPart == secondTimes.LastWriteTime.QuadPart &&
                     firstSize.EndOfFile.QuadPart == secondSize.EndOfFile.QuadPart;
  }
  CloseHandle(named);
  return same;
}

std::string FileReplacements::add(const std::string& path, std::string_view bytes) {
  if (path.empty()) return "the file name is empty";
  if (path.find('\0') != std::string::npos) return "the file name holds a NUL byte";
  Pending p;
  p.name = path;
  p.target = path;
  const std::wstring target = widePath(path);

  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "Is a directory";
    if (attributes & FILE_ATTRIBUTE_READONLY) return "the file is read-only";
  }
  // An existing file is opened without being changed, to learn whether it is
  // a file on a disk or a device (NUL, CON, a pipe), which is written in place.
  HANDLE existing = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
  if (existing == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return lastErrorReason(error);
  } else {
    p.existed = true;
    p.inPlace = GetFileType(existing) != FILE_TYPE_DISK;
    CloseHandle(existing);
    if (p.inPlace) {
      p.bytes.assign(bytes);
      pending_.push_back(std::move(p));
      return "";
    }
  }

  std::wstring temporary;
  HANDLE file = createTemporary(target, L".tmp", temporary);
  if (file == INVALID_HANDLE_VALUE) return lastErrorReason(GetLastError());
  DWORD failure = writeAll(file, bytes);
  if (failure == 0 && !FlushFileBuffers(file)) failure = GetLastError();
  CloseHandle(file);
  if (failure != 0) {
    DeleteFileW(temporary.c_str());
    return lastErrorReason(failure);
  }
  p.temporary = narrowPath(temporary);
  pending_.push_back(std::move(p));
  return "";
}

std::string FileReplacements::keepFormer(Pending& p) {
  // What is there now must still be a file: a folder made there since is no
  // former file to keep, and the move over it fails.
  const std::wstring target = widePath(p.target);
  const DWORD now = GetFileAttributesW(target.c_str());
  if (now == INVALID_FILE_ATTRIBUTES) {
    p.existed = false;  // gone since: nothing to keep
    return "";
  }
  if (now & FILE_ATTRIBUTE_DIRECTORY) return "";
  std::wstring kept;
  HANDLE file = createTemporary(target, L".old", kept);
  if (file == INVALID_HANDLE_VALUE) return lastErrorReason(GetLastError());
  CloseHandle(file);
  DeleteFileW(kept.c_str());
  if (CreateHardLinkW(kept.c_str(), target.c_str(), nullptr)) {
    p.kept = narrowPath(kept);
    p.keptByLink = true;
    return "";
  }
  // A file system without hard links (FAT): the file itself is moved.
  if (!MoveFileExW(target.c_str(), kept.c_str(), MOVEFILE_WRITE_THROUGH)) return lastErrorReason(GetLastError());
  p.kept = narrowPath(kept);
  return "";
}

std::string FileReplacements::moveOver(const std::string& from, const std::string& to) {
  if (MoveFileExW(widePath(from).c_str(), widePath(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return "";
  }
  return lastErrorReason(GetLastError());
}

bool FileReplacements::removeFile(const std::string& path) {
  return DeleteFileW(widePath(path).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

std::string FileReplacements::writeInPlace(const std::string& path, std::string_view bytes) {
  HANDLE device = CreateFileW(widePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return lastErrorReason(GetLastError());
  const DWORD failure = writeAll(device, bytes);
  CloseHandle(device);
  return failure == 0 ? "" : lastErrorReason(failure);
}

}  // namespace portico
