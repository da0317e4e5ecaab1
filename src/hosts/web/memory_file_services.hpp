#pragma once
// The file services of a web page: the files are kept in memory, in a store
// that outlives the services, so that the page can offer what a run wrote once
// the run is over. Each name is one file; creating it again empties it.

#include <map>
#include <string>
#include <vector>

#include "textio/file_services.hpp"

namespace portico {

using MemoryFiles = std::map<std::string, std::string, std::less<>>;  // name -> bytes

class MemoryFileServices final : public FileServices {
 public:
  explicit MemoryFileServices(MemoryFiles& files) : files_(files) {}

  Created createFile(std::string_view name) override;
  // Every byte is written, at the end of the file.
  Written writeBytes(Handle handle, std::string_view bytes) override;
  int closeFile(Handle handle) override;

 private:
  std::string* open(Handle handle);  // the open file's bytes, or nullptr

  MemoryFiles& files_;
  std::vector<std::string*> open_;  // a file's Handle is its index here; nullptr once closed
};

}  // namespace portico
