#include "hosts/posix/posix_file_services.hpp"

#include <fcntl.h>
#include <sys/stat.h>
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
//   unknown unit    57   ENXIO (also a FIFO that no one reads), ENODEV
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

}  // namespace

int fileErrorNumber(int errnoValue) {
  for (const ErrnoNumber& entry : kErrnoNumbers) {
    if (entry.errnoValue == errnoValue) return entry.number;
  }
  return FileServices::kOtherReason;
}

PosixFileServices::PosixFileServices() = default;

PosixFileServices::~PosixFileServices() = default;

namespace {

constexpr int kAccessDenied = 75;

FileServices::Created refuse(int fd, int number) {
  ::close(fd);
  return {-1, number};
}

}  // namespace

FileServices::Created PosixFileServices::createFile(std::string_view name) {
  // A NUL byte cannot stand in a POSIX path; passing the name on would create
  // the file named by the bytes before it.
  if (name.find('\0') != std::string_view::npos) return {-1, kOtherReason};
  const std::string path(name);
  constexpr int kFlags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

  // An existing file is opened as it is; O_TRUNC would empty it before it
  // could be judged.
  int fd = openRetrying(path.c_str(), kFlags);
  bool existed = true;
  if (fd < 0 && errno == ENOENT) {
    fd = openRetrying(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    existed = fd < 0;
    // Made meanwhile, or a symbolic link that points nowhere: opened as an
    // existing file.
    if (fd < 0 && errno == EEXIST) fd = openRetrying(path.c_str(), kFlags | O_CREAT, 0666);
  }
  if (fd < 0) return {-1, fileErrorNumber(errno)};

  if (existed) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return refuse(fd, fileErrorNumber(errno));
    // Root may write any file; a file that nobody may write is kept all the same.
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return refuse(fd, kAccessDenied);
    if (S_ISREG(status.st_mode) && ::ftruncate(fd, 0) != 0) {
      return refuse(fd, fileErrorNumber(errno));
    }
  }

  // The writes wait like those to a file, also on a FIFO.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return refuse(fd, fileErrorNumber(errno));
  }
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
