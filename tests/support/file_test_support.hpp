#pragma once
// Test support for the output file and the data file writers: file services that
// record every request, a private temporary working directory, and reading a
// file back whole.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "textio/file_services.hpp"

namespace portico::testing {

// File services that keep every file in memory and record every request. A
// write or a create can be made to fail, or a write to come back short.
class RecordingFileServices final : public FileServices {
 public:
  struct Request {
    enum class Kind { Create, Write, Close } kind;
    Handle handle;
    std::string bytes;  // the name for Create, the bytes asked for Write
  };

  std::vector<Request> requests;
  std::map<std::string, std::string> files;  // name -> bytes written
  std::map<Handle, std::string> names;

  std::optional<int> createError;  // the next createFile refuses with this number
  int closeError = 0;              // every closeFile reports this number
  // The write request with this index (0-based, among writes) fails or is short.
  std::optional<std::size_t> faultyWrite;
  int faultyWriteError = 0;          // refused with this number when not 0
  std::size_t faultyWriteCount = 0;  // otherwise only this many bytes are written

  Created createFile(std::string_view name) override {
    requests.push_back({Request::Kind::Create, -1, std::string(name)});
    if (createError) return {-1, *createError};
    const Handle handle = nextHandle_++;
    names[handle] = std::string(name);
    files[std::string(name)].clear();
    return {handle, 0};
  }

  Written writeBytes(Handle handle, std::string_view bytes) override {
    requests.push_back({Request::Kind::Write, handle, std::string(bytes)});
    std::size_t count = bytes.size();
    if (faultyWrite && *faultyWrite == writes_) {
      if (faultyWriteError != 0) {
        ++writes_;
        return {0, faultyWriteError};
      }
      count = faultyWriteCount;
    }
    ++writes_;
    files.at(names.at(handle)).append(bytes.substr(0, count));
    return {count, 0};
  }

  int closeFile(Handle handle) override {
    requests.push_back({Request::Kind::Close, handle, {}});
    return closeError;
  }

  // The bytes of every write request, in order.
  std::vector<std::string> writtenRequests() const {
    std::vector<std::string> out;
    for (const Request& r : requests) {
      if (r.kind == Request::Kind::Write) out.push_back(r.bytes);
    }
    return out;
  }

 private:
  Handle nextHandle_ = 3;
  std::size_t writes_ = 0;
};

// A new directory of its own under the temporary directory, made the working
// directory for the lifetime of the object; the previous one is restored and
// the directory removed at the end.
class TempWorkingDir {
 public:
  TempWorkingDir() {
    std::random_device random;
    for (int attempt = 0; path_.empty(); ++attempt) {
      const auto candidate =
          std::filesystem::temp_directory_path() / ("portico-" + std::to_string(random()));
      if (std::filesystem::create_directory(candidate)) {
        path_ = candidate;
      } else if (attempt == 100) {
        throw std::runtime_error("no temporary directory");
      }
    }
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~TempWorkingDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    // Give back write permission that a test took away, so that the tree can go.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
      }
    }
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempWorkingDir(const TempWorkingDir&) = delete;
  TempWorkingDir& operator=(const TempWorkingDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// The whole content of a file, byte for byte.
inline std::string readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the bytes as the whole content of a file.
inline void writeWholeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out.good()) throw std::runtime_error("cannot write " + path.string());
}

// The lines of a text with CR LF line ends; the text must end with one.
inline std::vector<std::string> crlfLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string_view::npos) throw std::runtime_error("no line end after the last line");
    lines.emplace_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

}  // namespace portico::testing
