#pragma once
// The file services on a POSIX system: open(2), one write(2) per request, close(2).

#include "hosts/posix/posix_io.hpp"
#include "textio/file_services.hpp"

namespace portico {

class PosixFileServices final : public FileServices {
 public:
  // SIGXFSZ is ignored while the file services exist, so that a write past the
  // file-size limit fails with EFBIG (error 61) instead of killing the run with
  // the terminal left raw. The destructor gives the former disposition back.
  PosixFileServices();
  ~PosixFileServices() override;
  PosixFileServices(const PosixFileServices&) = delete;
  PosixFileServices& operator=(const PosixFileServices&) = delete;

  // Opens name relative to the working directory for writing, creating it with
  // mode 0666 (less the umask) when it does not exist. An existing file is
  // judged before anything of it is lost: one with no write permission bit is
  // refused with 75 whoever runs the program (root included), and only then is
  // a regular file truncated. The open does not wait: a FIFO with no reader
  // fails at once (ENXIO, 57); a FIFO with a reader is then written in blocking
  // mode, like a file. A terminal named so never becomes the controlling one.
  Created createFile(std::string_view name) override;
  // One write(2) of all bytes; repeated only when a signal interrupted it before
  // any byte was written. A short count is returned as it is.
  Written writeBytes(Handle handle, std::string_view bytes) override;
  int closeFile(Handle handle) override;

 private:
  FileSizeSignalIgnored fileSizeSignalIgnored_;
};

// The run-time error number of an errno value met by a file request; 51 for
// any condition that has no number of its own.
int fileErrorNumber(int errnoValue);

}  // namespace portico
