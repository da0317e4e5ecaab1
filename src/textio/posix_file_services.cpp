#include "textio/posix_file_services.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace portico {

namespace {

// The errno values of file requests and the run-time error numbers they are
// reported with. The first group are refusals of a request, the second failures
// of the medium or its device; every errno not listed is reported as 51.
//
//   refusal              errno
//   path not found  76   ENOENT (with O_CREAT only a missing directory gives it),
//                        ENOTDIR, ENAMETOOLONG, ELOOP
//   too many files  67   EMFILE, ENFILE
//   access denied   75   EACCES, EPERM, EISDIR, ETXTBSY
//   failure              errno
//   write-protected 70   EROFS
//   unknown unit    57   ENXIO, ENODEV
//   not ready       71   ENOMEDIUM
//   medium type     72   EMEDIUMTYPE
//   write fault     72   EIO
//   medium full     61   ENOSPC, EFBIG, EDQUOT
//
// "File not found" (53) has no counterpart: creating a file never looks for
// one, and there are no drive letters to be invalid.
struct ErrnoNumber {
  int errnoValue;
  int number;
};

constexpr ErrnoNumber kErrnoNumbers[] = {
    {ENOENT, 76},      {ENOTDIR, 76}, {ENAMETOOLONG, 76}, {ELOOP, 76},  {EMFILE, 67},
    {ENFILE, 67},      {EACCES, 75},  {EPERM, 75},        {EISDIR, 75}, {ETXTBSY, 75},
    {EROFS, 70},       {ENXIO, 57},   {ENODEV, 57},
#ifdef ENOMEDIUM
    {ENOMEDIUM, 71},
#endif
#ifdef EMEDIUMTYPE
    {EMEDIUMTYPE, 72},
#endif
    {EIO, 72},         {ENOSPC, 61},  {EFBIG, 61},
#ifdef EDQUOT
    {EDQUOT, 61},
#endif
};

constexpr int kOtherReason = 51;

}  // namespace

int fileErrorNumber(int errnoValue) {
  for (const ErrnoNumber& entry : kErrnoNumbers) {
    if (entry.errnoValue == errnoValue) return entry.number;
  }
  return kOtherReason;
}

FileServices::Created PosixFileServices::createFile(std::string_view name) {
  // A NUL byte cannot stand in a POSIX path; passing the name on would create
  // the file named by the bytes before it.
  if (name.find('\0') != std::string_view::npos) return {-1, kOtherReason};
  const std::string path(name);
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {-1, fileErrorNumber(errno)};
  return {fd, 0};
}

FileServices::Written PosixFileServices::writeBytes(Handle handle, std::string_view bytes) {
  ssize_t written;
  do {
    written = ::write(handle, bytes.data(), bytes.size());
  } while (written < 0 && errno == EINTR);
  if (written < 0) return {0, fileErrorNumber(errno)};
  return {static_cast<std::size_t>(written), 0};
}

std::unique_ptr<FileServices> hostFileServices() {
  return std::make_unique<PosixFileServices>();
}

int PosixFileServices::closeFile(Handle handle) {
  // A close interrupted by a signal has released the descriptor on Linux;
  // repeating it could close another file.
  if (::close(handle) != 0) return fileErrorNumber(errno);
  return 0;
}

}  // namespace portico
