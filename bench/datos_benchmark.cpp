// Writing the data file of the largest frame (150 bays, 216 floors: 32767 nodes)
// through the output file, against the floor of the same write requests of the
// same bytes, prepared beforehand and issued with plain write(2).
//
//   portico_datos_benchmark [directory [repetitions]]
//
// The file is written in a new directory under the given one (the working
// directory by default), which is removed at the end.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frame/data_file_writer.hpp"
#include "frame/frame_data.hpp"
#include "support/whole_data_file.hpp"
#include "runframe/stop.hpp"
#include "textio/numeric_template.hpp"
#include "textio/output_file.hpp"
#include "hosts/posix/posix_file_services.hpp"

namespace {

using portico::FileServices;
using Clock = std::chrono::steady_clock;

// File services that keep the bytes of every write request, one after another.
class RecordingFileServices final : public FileServices {
 public:
  std::string bytes;
  std::vector<std::size_t> ends;  // the end offset of every request

  Created createFile(std::string_view) override { return {3, 0}; }
  Written writeBytes(Handle, std::string_view data) override {
    bytes.append(data);
    ends.push_back(bytes.size());
    return {data.size(), 0};
  }
  int closeFile(Handle) override { return 0; }
};

// File services that take every request and keep nothing: the writers' own cost.
class DiscardingFileServices final : public FileServices {
 public:
  std::size_t requests = 0;

  Created createFile(std::string_view) override { return {3, 0}; }
  Written writeBytes(Handle, std::string_view data) override {
    ++requests;
    return {data.size(), 0};
  }
  int closeFile(Handle) override { return 0; }
};

void writeWholeFile(portico::OutputFile& files, const portico::FrameData& frame) {
  portico::NumericTemplate numeric;
  files.openFile(1, "DATOS", "O", 128);
  portico::DataFile file{files, numeric, 1};
  portico::testing::writeWholeFile(file, frame);
  files.closeAllFiles();
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The program's way: formatting and writing item by item.
double timeOutputFile(const portico::FrameData& frame) {
  const Clock::time_point start = Clock::now();
  portico::PosixFileServices os;
  portico::OutputFile files(os);
  writeWholeFile(files, frame);
  return secondsSince(start);
}

// The formatting alone: the same writers with no system call behind them.
double timeFormatting(const portico::FrameData& frame) {
  const Clock::time_point start = Clock::now();
  DiscardingFileServices os;
  portico::OutputFile files(os);
  writeWholeFile(files, frame);
  return secondsSince(start);
}

// The floor: the same requests of the same bytes, nothing else.
double timeFloor(const RecordingFileServices& recorded) {
  const Clock::time_point start = Clock::now();
  const int fd = ::open("DATOS", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) {
    std::perror("open");
    std::exit(1);
  }
  std::size_t begin = 0;
  for (const std::size_t end : recorded.ends) {
    if (::write(fd, recorded.bytes.data() + begin, end - begin) !=
        static_cast<ssize_t>(end - begin)) {
      std::perror("write");
      std::exit(1);
    }
    begin = end;
  }
  ::close(fd);
  return secondsSince(start);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string readFile(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path base = argc > 1 ? argv[1] : ".";
  const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;

  std::string pattern = (std::filesystem::absolute(base) / "portico-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(pattern);

  try {
    const portico::FrameData frame = portico::testing::largestFrame();
    RecordingFileServices recorded;
    {
      portico::OutputFile files(recorded);
      writeWholeFile(files, frame);
    }

    std::vector<double> program;
    std::vector<double> floor;
    std::vector<double> formatting;
    timeOutputFile(frame);  // warm the caches and the file system once
    for (int r = 0; r < repetitions; ++r) {
      program.push_back(timeOutputFile(frame));
      if (readFile("DATOS") != recorded.bytes) {
        std::fprintf(stderr, "the file differs from the recorded requests\n");
        return 1;
      }
      floor.push_back(timeFloor(recorded));
      formatting.push_back(timeFormatting(frame));
    }

    const double programBest = *std::min_element(program.begin(), program.end());
    const double floorBest = *std::min_element(floor.begin(), floor.end());
    const double programMedian = median(program);
    const double floorMedian = median(floor);
    std::printf("frame: %d floors, %d bays, %d nodes; %zu bytes in %zu write requests\n",
                frame.numPisos, frame.numVanos, frame.numNudos, recorded.bytes.size(),
                recorded.ends.size());
    std::printf("repetitions: %d, file in %s\n", repetitions, pattern.c_str());
    std::printf("output file: median %.4f s, best %.4f s\n", programMedian, programBest);
    std::printf("floor:       median %.4f s, best %.4f s\n", floorMedian, floorBest);
    std::printf("formatting alone (no system calls): median %.4f s, best %.4f s\n",
                median(formatting), *std::min_element(formatting.begin(), formatting.end()));
    std::printf("ratio:       median %.3f, best %.3f\n", programMedian / floorMedian,
                programBest / floorBest);
  } catch (const portico::RunTimeError& error) {
    std::fprintf(stderr, "run-time error %d at %d\n", error.number, error.location);
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(pattern);
    return 1;
  }
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(pattern);
  return 0;
}
