#pragma once
// A built program run for real in the working directory: its arguments, its
// standard input from a file, its standard output and error caught, its exit
// status.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/file_test_support.hpp"

namespace portico::testing {

struct ProgramRun {
  int status = -1;  // the exit status, or -1 when the program did not exit
  std::string out;
  std::string err;
};

// Runs the program with stdin from stdinFile and stdout to stdoutFile, under
// a limit of the size of the files it writes when one is given; stdout.txt and
// stderr.txt in the working directory are read back.
inline ProgramRun runProgram(const char* program, const std::vector<std::string>& args,
                             const std::string& stdinFile = "/dev/null",
                             const std::string& stdoutFile = "stdout.txt",
                             rlim_t fileSizeLimit = RLIM_INFINITY) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (fileSizeLimit != RLIM_INFINITY) {
      struct rlimit limit {fileSizeLimit, fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    const int in = open(stdinFile.c_str(), O_RDONLY);
    const int out = open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program, argv.data());
    _exit(127);
  }
  ProgramRun run;
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (stdoutFile == "stdout.txt") run.out = readWholeFile("stdout.txt");
  run.err = readWholeFile("stderr.txt");
  return run;
}

}  // namespace portico::testing
