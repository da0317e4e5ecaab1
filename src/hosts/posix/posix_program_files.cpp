#include "textio/program_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "hosts/posix/posix_io.hpp"

namespace portico {

namespace {

std::string errnoReason(int errnoValue) { return std::strerror(errnoValue); }

// The file that path names once its symbolic links are followed; a link that
// points nowhere gives the name of the file it would point at.
std::string followLinks(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    std::string target(static_cast<std::size_t>(status.st_size) + 256, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return path;
    target.resize(static_cast<std::size_t>(length));
    if (target.starts_with('/')) {
      path = target;
    } else {
      const std::size_t slash = path.rfind('/');
      path = slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
    }
  }
  return path;
}

// 0 when every byte went to fd, otherwise the errno of the failure.
int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// A new file beside path, named after it and hidden: its descriptor, or -1
// with errno set.
int createTemporary(const std::string& path, std::string& name, const char* suffix = ".tmp") {
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  // Short enough for any file system that takes the name itself.
  const std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, 200);
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  unsigned long long seed = static_cast<unsigned long long>(now.tv_nsec) ^
                            (static_cast<unsigned long long>(::getpid()) << 32);
  for (int attempt = 0; attempt < 100; ++attempt) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    name = directory + "." + base + "." + std::to_string(seed >> 40) + suffix;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

bool sameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool isStandardInputFile(const std::string& path) {
  struct stat input {};
  struct stat named {};
  if (::fstat(STDIN_FILENO, &input) != 0 || !S_ISREG(input.st_mode)) return false;
  if (::stat(path.c_str(), &named) != 0) return false;
  return input.st_dev == named.st_dev && input.st_ino == named.st_ino;
}

std::string FileReplacements::add(const std::string& path, std::string_view bytes) {
  if (path.empty()) return "the file name is empty";
  if (path.find('\0') != std::string::npos) return "the file name holds a NUL byte";
  Pending p;
  p.name = path;
  p.target = followLinks(path);

  struct stat existing {};
  p.existed = ::stat(p.target.c_str(), &existing) == 0;
  if (p.existed) {
    if (S_ISDIR(existing.st_mode)) return errnoReason(EISDIR);
    if (!S_ISREG(existing.st_mode)) {
      p.inPlace = true;
      p.bytes.assign(bytes);
      pending_.push_back(std::move(p));
      return "";
    }
    // Root may write any file; one that nobody may write is kept all the same.
    if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return "the file is read-only";
    if (::faccessat(AT_FDCWD, p.target.c_str(), W_OK, AT_EACCESS) != 0) return errnoReason(errno);
  }

  const int fd = createTemporary(p.target, p.temporary);
  if (fd < 0) return errnoReason(errno);
  auto fail = [&](int errnoValue) {
    ::unlink(p.temporary.c_str());
    return errnoReason(errnoValue);
  };
  if (p.existed) {
    // The replacement keeps the permissions and, where the user may, the owner.
    if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
      // Not the owner's to give: the file becomes the user's own, as any new one.
    }
    if (::fchmod(fd, existing.st_mode & 07777) != 0) {
      const int failure = errno;
      ::close(fd);
      return fail(failure);
    }
  }
  int failure;
  {
    const FileSizeSignalIgnored ignored;
    failure = writeAll(fd, bytes);
  }
  if (failure == 0 && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) return fail(failure);
  pending_.push_back(std::move(p));
  return "";
}

std::string FileReplacements::keepFormer(Pending& p) {
  // What is there now must still be a file: a folder made there since is no
  // former file to keep, and the rename over it fails.
  struct stat now {};
  if (::lstat(p.target.c_str(), &now) != 0) {
    p.existed = false;  // gone since: nothing to keep
    return "";
  }
  if (!S_ISREG(now.st_mode)) return "";
  std::string kept;
  const int fd = createTemporary(p.target, kept, ".old");
  if (fd < 0) return errnoReason(errno);
  ::close(fd);
  ::unlink(kept.c_str());
  if (::link(p.target.c_str(), kept.c_str()) == 0) {
    p.kept = kept;
    p.keptByLink = true;
    return "";
  }
  // A file system without hard links: the file itself is renamed.
  if ((errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK) && ::rename(p.target.c_str(), kept.c_str()) == 0) {
    p.kept = kept;
    return "";
  }
  return errnoReason(errno);
}

std::string FileReplacements::moveOver(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? "" : errnoReason(errno);
}

bool FileReplacements::removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

std::string FileReplacements::writeInPlace(const std::string& path, std::string_view bytes) {
  const int fd = openRetrying(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errnoReason(errno);
  int failure;
  {
    const FileSizeSignalIgnored ignored;
    failure = writeAll(fd, bytes);
  }
  const int closed = ::close(fd) == 0 ? 0 : errno;
  if (failure != 0) return errnoReason(failure);
  if (closed != 0) return errnoReason(closed);
  return "";
}

}  // namespace portico
