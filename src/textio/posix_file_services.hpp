#pragma once
// The file services on a POSIX system: open(2), one write(2) per request, close(2).

#include "textio/file_services.hpp"

namespace portico {

class PosixFileServices final : public FileServices {
 public:
  // open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666), relative to the working directory.
  Created createFile(std::string_view name) override;
  // One write(2) of all bytes; repeated only when a signal interrupted it before
  // any byte was written. A short count is returned as it is.
  Written writeBytes(Handle handle, std::string_view bytes) override;
  int closeFile(Handle handle) override;
};

// The run-time error number of an errno value met by a file request; 51 for
// any condition that has no number of its own.
int fileErrorNumber(int errnoValue);

}  // namespace portico
