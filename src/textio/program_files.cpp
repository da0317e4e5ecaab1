#include "textio/program_files.hpp"

// The order of a replacement of several files, the same on every host; the
// host's own files give add() and the steps on its file system.

namespace portico {

std::string replaceFile(const std::string& path, std::string_view bytes) {
  FileReplacements file;
  const std::string reason = file.add(path, bytes);
  return reason.empty() ? file.commit().reason : reason;
}

FileReplacements::~FileReplacements() { discard(); }

void FileReplacements::discard() {
  for (const Pending& p : pending_) {
    if (!p.temporary.empty()) removeFile(p.temporary);
  }
  pending_.clear();
}

FileFault FileReplacements::commit() {
  // One file alone needs no second name: its rename is the whole change.
  const bool several = pending_.size() > 1;
  FileFault fault;
  std::vector<Pending*> placed;
  for (Pending& p : pending_) {
    if (p.inPlace) continue;
    if (several && p.existed) {
      const std::string reason = keepFormer(p);
      if (!reason.empty()) {
        fault = {p.name, reason};
        break;
      }
    }
    const std::string reason = moveOver(p.temporary, p.target);
    if (!reason.empty()) {
      fault = {p.name, reason};
      // The former file is still where it was, or under its second name.
      if (p.keptByLink) {
        removeFile(p.kept);
        p.kept.clear();
      }
      if (!p.kept.empty()) placed.push_back(&p);
      break;
    }
    p.temporary.clear();
    placed.push_back(&p);
  }
  for (const Pending& p : pending_) {
    if (!fault.reason.empty()) break;
    if (!p.inPlace) continue;
    const std::string reason = writeInPlace(p.target, p.bytes);
    if (!reason.empty()) fault = {p.name, reason};
  }
  if (!fault.reason.empty()) {
    // Each file replaced gets its former bytes back; a new one goes.
    for (Pending* p : placed) {
      const bool back = p->kept.empty() ? p->existed || removeFile(p->target) : moveOver(p->kept, p->target).empty();
      if (back) {
        p->kept.clear();
        continue;
      }
      fault.reason += "; " + p->name + " could not be put back";
      if (!p->kept.empty()) fault.reason += ": its former bytes are in " + p->kept;
      p->kept.clear();
    }
  }
  for (const Pending& p : pending_) {
    if (!p.kept.empty()) removeFile(p.kept);
  }
  discard();
  return fault;
}

}  // namespace portico
