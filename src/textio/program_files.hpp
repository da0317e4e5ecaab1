#pragma once
// The files that a program writes as its result: never over its own input, and
// never left half written. A result replaces an existing file only once it is
// complete, so a failed run (a full disk, the file-size limit, a refusal) keeps
// what the file held before.

#include <string>
#include <string_view>
#include <vector>

namespace portico {

// True when a and b name the same existing file: the same name, another name
// of it (a relative path, a hard link) or a symbolic link to it. False when
// either does not exist or cannot be looked at.
bool sameFile(const std::string& a, const std::string& b);

// True when path names the file on disk that standard input reads (under any
// of its names, /dev/stdin and /proc/self/fd/0 too). False when standard
// input is a terminal, a pipe or a device, which no output can replace, or
// when path does not exist.
bool isStandardInputFile(const std::string& path);

// Writes bytes as the file path: first to a new temporary file in the same
// directory, which is renamed over path only once every byte is written and
// flushed. A symbolic link keeps pointing at its file, which is the one
// replaced. An existing path that nobody may write (no write permission bit,
// also for an administrator or root) or that the user may not write is kept
// and refused, as is a directory. A device or a pipe (/dev/stdout, NUL) is
// written in place, since it cannot be replaced. Returns "" when the file is
// written, otherwise the reason in words; the temporary file never stays.
std::string replaceFile(const std::string& path, std::string_view bytes);

// Several files replaced as one: either each is replaced, or none is.
//
//   FileReplacements files;
//   if (files.add("results.txt", report).empty() && files.add("d.svg", svg).empty()) {
//     const FileFault fault = files.commit();
//   }
//
// add() writes the bytes whole to a temporary file beside the path, with the
// checks and the reasons of replaceFile; commit() then renames them over
// their paths, in order. The files that already exist are kept under a second
// name (a hard link, where the file system makes them; a rename otherwise)
// until every rename is done, so that a failure part way puts back the
// files already replaced and removes those that did not exist. A device or
// a pipe is written last, once every file is in place: it cannot be put back,
// but a failure there puts the files back all the same. What has not been
// committed when the object ends is removed.
struct FileFault {
  std::string path;    // the file that could not be written, as added; or ""
  std::string reason;  // why, in words; "" when all went well
};

class FileReplacements {
 public:
  FileReplacements() = default;
  FileReplacements(const FileReplacements&) = delete;
  FileReplacements& operator=(const FileReplacements&) = delete;
  ~FileReplacements();

  // "" when the bytes wait, whole, to replace path; otherwise the reason, and
  // nothing of path is kept.
  std::string add(const std::string& path, std::string_view bytes);
  FileFault commit();

 private:
  struct Pending {
    std::string name;       // as given
    std::string target;     // the file replaced, its links followed
    std::string temporary;  // the new bytes beside it, until renamed over it
    bool inPlace = false;   // a device or a pipe, written where it is
    std::string bytes;      // what is written there
    bool existed = false;
    std::string kept;       // the former file's second name while committing
    bool keptByLink = false;
  };
  void discard();
  // The host's steps, on its file system:
  // The former file at p.target under a second name beside it (a hard link
  // where the file system makes them, else the file renamed), in p.kept; ""
  // when kept, or when there is no longer a file there to keep (p.existed
  // then false); otherwise the reason.
  static std::string keepFormer(Pending& p);
  // Renames from over to, replacing it: "" or the reason.
  static std::string moveOver(const std::string& from, const std::string& to);
  // Removes a file; true when it is gone.
  static bool removeFile(const std::string& path);
  // Writes bytes to a device or a pipe where it is: "" or the reason.
  static std::string writeInPlace(const std::string& path, std::string_view bytes);
  std::vector<Pending> pending_;
};

}  // namespace portico
