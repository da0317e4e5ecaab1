#pragma once
// The host's side of the page the program runs in: the files that the runs
// have written, kept for the page once a run is over.

#include "hosts/web/memory_file_services.hpp"

namespace portico {

MemoryFiles& pageFiles();

}  // namespace portico
