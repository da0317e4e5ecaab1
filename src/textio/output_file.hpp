#pragma once
// The sequential output file: files opened under a number, written item by item,
// each item and each line end one write request of exactly its bytes, at once.

#include <cstdint>
#include <string_view>
#include <vector>

#include "textio/file_services.hpp"

namespace portico {

class OutputFile {
 public:
  explicit OutputFile(FileServices& os);

  void openFile(std::int16_t number, std::string_view name, std::string_view mode,
                std::int16_t recordLength);
  void writeItem(std::int16_t number, std::string_view text);
  void writeLineEnd(std::int16_t number);
  void closeAllFiles();

 private:
  struct Entry {
    std::int16_t number;
    FileServices::Handle handle;
  };
  FileServices& os_;
  std::vector<Entry> open_;  // in the order of opening
};

}  // namespace portico
