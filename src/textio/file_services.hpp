#pragma once
// The operating system's file services as the output file sees them: create a
// file, write bytes to it in one request, close it. Refusals and device failures
// come back as the run-time error number of their reason, never as a question.

#include <cstddef>
#include <memory>
#include <string_view>

namespace portico {

class FileServices {
 public:
  using Handle = int;

  // The run-time error number of a refusal or failure that has no number of
  // its own.
  static constexpr int kOtherReason = 51;

  // error is 0 when the file was created (handle is then valid), otherwise the
  // run-time error number of the refusal.
  struct Created {
    Handle handle = -1;
    int error = 0;
  };

  // error is 0 when the request was accepted; count bytes (possibly fewer than
  // asked) were then written. Otherwise nothing was written and error is the
  // run-time error number of the refusal or failure.
  struct Written {
    std::size_t count = 0;
    int error = 0;
  };

  virtual ~FileServices() = default;

  // Creates the file of that name, relative to the current directory: a new,
  // empty file, or an existing one truncated to length zero.
  virtual Created createFile(std::string_view name) = 0;

  // Hands all bytes to the system's write service in one request, at the end of the file.
  virtual Written writeBytes(Handle handle, std::string_view bytes) = 0;

  // Closes the file; returns 0 or the error number of a failure.
  virtual int closeFile(Handle handle) = 0;
};

// The file services of the system the program is built for.
std::unique_ptr<FileServices> hostFileServices();

}  // namespace portico
