#include "textio/output_file.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "runframe/stop.hpp"

namespace portico {

namespace {

constexpr std::size_t kMaxNameLength = 255;
constexpr int kBadFileMode = 54;
constexpr int kBadFileName = 64;
constexpr int kFileAlreadyOpen = 55;
constexpr int kFileNotOpen = 52;
constexpr int kMediumFull = 61;
constexpr int kDeviceNotFile = 51;

char foldLetter(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The names that denote a device instead of a disk file, by their first five characters.
constexpr std::array<std::string_view, 8> kDeviceNames = {
    "KYBD:", "SCRN:", "NULL:", "LPT1:", "LPT2:", "LPT3:", "COM1:", "COM2:"};

bool isDeviceName(std::string_view folded) {
  const std::string_view head = folded.substr(0, 5);
  return std::find(kDeviceNames.begin(), kDeviceNames.end(), head) != kDeviceNames.end();
}

}  // namespace

OutputFile::OutputFile(FileServices& os) : os_(os) {}

void OutputFile::openFile(std::int16_t number, std::string_view name, std::string_view mode,
                          std::int16_t /*recordLength: no effect on sequential output*/) {
  // The mode: its first character, folded. "O" is sequential output; "I", "A",
  // "R" and "B" are modes of their own, which this file facility does not provide.
  const char modeLetter = mode.empty() ? '\0' : foldLetter(mode.front());
  if (modeLetter == '\0' || std::string_view("OIARB").find(modeLetter) == std::string_view::npos) {
    raiseError(kBadFileMode, Location::OpenFile);
  }

  // The name: at most 255 characters, a to z folded to upper case, nothing added.
  std::string folded(name.substr(0, kMaxNameLength));
  std::transform(folded.begin(), folded.end(), folded.begin(), foldLetter);
  if (folded.empty()) raiseError(kBadFileName, Location::OpenFile);

  for (const Entry& entry : open_) {
    if (entry.number == number) raiseError(kFileAlreadyOpen, Location::OpenFile);
  }

  // Only sequential output to a disk file exists here. The other modes and the
  // device names are refused in place of the create, so that no file is made
  // for them (a device name would otherwise become a disk file such as "KYBD:").
  if (modeLetter != 'O') raiseError(kBadFileMode, Location::OpenFile);
  if (isDeviceName(folded)) raiseError(kDeviceNotFile, Location::OpenFile);

  const FileServices::Created created = os_.createFile(folded);
  if (created.error != 0) raiseError(created.error, Location::OpenFile);
  open_.push_back(Entry{number, created.handle});
}

namespace {

// One write request of exactly the bytes; a short count means the medium is
// full, and the bytes that were written stay where they are.
void writeAll(FileServices& os, FileServices::Handle handle, std::string_view bytes,
              Location where) {
  const FileServices::Written written = os.writeBytes(handle, bytes);
  if (written.error != 0) raiseError(written.error, where);
  if (written.count < bytes.size()) raiseError(kMediumFull, where);
}

}  // namespace

void OutputFile::writeItem(std::int16_t number, std::string_view text) {
  for (const Entry& entry : open_) {
    if (entry.number == number) {
      if (!text.empty()) writeAll(os_, entry.handle, text, Location::WriteItem);
      return;
    }
  }
  raiseError(kFileNotOpen, Location::WriteItem);
}

void OutputFile::writeLineEnd(std::int16_t number) {
  for (const Entry& entry : open_) {
    if (entry.number == number) {
      writeAll(os_, entry.handle, "\r\n", Location::WriteLineEnd);
      return;
    }
  }
  raiseError(kFileNotOpen, Location::WriteLineEnd);
}

void OutputFile::closeAllFiles() {
  // A close that fails changes nothing for the others; nothing is written at the close.
  for (const Entry& entry : open_) static_cast<void>(os_.closeFile(entry.handle));
  open_.clear();
}

}  // namespace portico
