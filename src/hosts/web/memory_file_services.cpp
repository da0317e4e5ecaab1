/*
 * Stores file contents as strings in the caller's map and hands out handles that index a list of
 * pointers to them; writing and closing both look the handle up through open, which rejects closed
 * or out-of-range ones.
 */
#include "hosts/web/memory_file_services.hpp"

namespace portico {

FileServices::Created MemoryFileServices::createFile(std::string_view name) {
  // The map's nodes stay where they are while others come and go.
  auto [file, added] = files_.try_emplace(std::string(name));
  file->second.clear();
  // Slots are never reused: with handles 0 and 1 given out and 0 closed, the next file gets 2.
  open_.push_back(&file->second);
  return {static_cast<Handle>(open_.size() - 1), 0};
}

std::string* MemoryFileServices::open(Handle handle) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= open_.size()) return nullptr;
  return open_[static_cast<std::size_t>(handle)];
}

FileServices::Written MemoryFileServices::writeBytes(Handle handle, std::string_view bytes) {
  std::string* file = open(handle);
  if (file == nullptr) return {0, kOtherReason};
  file->append(bytes);
  return {bytes.size(), 0};
}

int MemoryFileServices::closeFile(Handle handle) {
  std::string* file = open(handle);
  if (file == nullptr) return kOtherReason;
  open_[static_cast<std::size_t>(handle)] = nullptr;
  return 0;
}

}  // namespace portico
