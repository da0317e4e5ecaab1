#pragma once
// The data file open as file 1 on recording file services, for the tests of the
// section writers.

#include <string>

#include "frame/data_file_writer.hpp"
#include "support/file_test_support.hpp"
#include "textio/numeric_template.hpp"
#include "textio/output_file.hpp"

namespace portico::testing {

struct MemoryDataFile {
  RecordingFileServices os;
  OutputFile files{os};
  NumericTemplate numeric;
  DataFile file{files, numeric, 1};

  MemoryDataFile() { files.openFile(1, "DATOS", "O", 128); }
  const std::string& bytes() const { return os.files.at("DATOS"); }
};

}  // namespace portico::testing
