#pragma once
// The files that a program writes as its result: never over its own input, and
// never left half written. A result replaces an existing file only once it is
// complete, so a failed run (a full disk, the file-size limit, a refusal) keeps
// what the file held before.

#include <string>
#include <string_view>

namespace portico {

// True when a and b name the same existing file: the same name, another name
// of it (a relative path, a hard link) or a symbolic link to it. False when
// either does not exist or cannot be looked at.
bool sameFile(const std::string& a, const std::string& b);

// Writes bytes as the file path: first to a new temporary file in the same
// directory, which is renamed over path only once every byte is written and
// flushed. A symbolic link keeps pointing at its file, which is the one
// replaced. An existing path that nobody may write (no write permission bit,
// also for an administrator or root) or that the user may not write is kept
// and refused, as is a directory. A device or a pipe (/dev/stdout, NUL) is
// written in place, since it cannot be replaced. Returns "" when the file is
// written, otherwise the reason in words; the temporary file never stays.
std::string replaceFile(const std::string& path, std::string_view bytes);

}  // namespace portico
