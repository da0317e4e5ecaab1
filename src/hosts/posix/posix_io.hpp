#pragma once
// Small pieces of POSIX input and output that the posix host's files share.

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>

#include <cerrno>

namespace portico {

// While it exists, a write past the file-size limit fails with EFBIG instead
// of ending the process; its end gives the former disposition back.
class FileSizeSignalIgnored {
 public:
  FileSizeSignalIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, &former_);
  }
  ~FileSizeSignalIgnored() { ::sigaction(SIGXFSZ, &former_, nullptr); }
  FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
  FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

 private:
  struct sigaction former_ {};
};

// open(2), repeated while a signal interrupts it: the descriptor, or -1 with
// errno set.
inline int openRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace portico
