#pragma once
// The file services on Windows: CreateFileW (create always, share read), one
// WriteFile per request, CloseHandle.

#include <vector>

#include "textio/file_services.hpp"

namespace portico {

class WindowsFileServices final : public FileServices {
 public:
  // Device failures fail the request at once: no message box asks to retry.
  WindowsFileServices();
  ~WindowsFileServices() override;
  WindowsFileServices(const WindowsFileServices&) = delete;
  WindowsFileServices& operator=(const WindowsFileServices&) = delete;

  // The name's bytes are code page 437 text, relative to the current directory.
  Created createFile(std::string_view name) override;
  // One WriteFile of all bytes; a short count is returned as it is.
  Written writeBytes(Handle handle, std::string_view bytes) override;
  int closeFile(Handle handle) override;

 private:
  void** systemHandle(Handle handle);  // the open file's, or nullptr

  std::vector<void*> handles_;  // a file's Handle is its index here
  unsigned long errorModeFound_ = 0;
};

// The run-time error number of a GetLastError value met by a file request; 51
// for any condition that has no number of its own.
int windowsFileErrorNumber(unsigned long lastError);

}  // namespace portico
