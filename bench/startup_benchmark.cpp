// The time from the start of a program on a pseudo-terminal of 25 x 80 to its
// first question on the screen: portico as built (its C++ runtime linked in),
// portico with the shared C++ runtime, and the floor, a minimal C program that
// does the same terminal work (startup_baseline.c). The terminal's side
// answers the cursor position request at once, as a terminal does.
//
//   portico_startup_benchmark [repetitions [program...]]
//
// The programs take turns, so that a change in the machine's load falls on all
// of them alike. Each program's median and its ratio to the first program's
// median are printed. Every run happens in a new directory, removed at the end.

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kCursorRequest = "\x1b[6n";
constexpr std::string_view kCursorReport = "\x1b[1;1R";
// The cursor shown again after the first prompt: the program waits for the answer.
constexpr std::string_view kWaitingForAnswer = "\x1b[?25h";

// Seconds from the fork to the prompt on the screen with the cursor shown after
// it, or nothing when that did not come within 5 s.
std::optional<double> timeToPrompt(const std::string& program, const std::string& dir) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const auto start = Clock::now();
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::optional<double> seconds;
  std::string seen;
  bool answered = false;
  const auto deadline = start + std::chrono::seconds(5);
  while (!seconds && Clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
    if (!answered && seen.find(kCursorRequest) != std::string::npos) {
      if (::write(master, kCursorReport.data(), kCursorReport.size()) < 0) break;
      answered = true;
    }
    if (answered && seen.find(kWaitingForAnswer) != std::string::npos) {
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(master);
  return seconds;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  std::vector<std::string> programs;
  // Absolute, since every run starts in a directory of its own.
  for (int i = 2; i < argc; ++i) programs.push_back(std::filesystem::absolute(argv[i]).string());
  if (programs.empty()) {
    programs = {PORTICO_STARTUP_BASELINE, PORTICO_STATIC_RUNTIME, PORTICO_SHARED_RUNTIME};
  }

  std::string pattern =
      (std::filesystem::temp_directory_path() / "portico-startup-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = pattern;

  std::vector<std::vector<double>> times(programs.size());
  for (int r = 0; r < repetitions; ++r) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
      const auto seconds = timeToPrompt(programs[p], dir);
      if (!seconds) {
        std::fprintf(stderr, "%s: no prompt within 5 s\n", programs[p].c_str());
        std::filesystem::remove_all(dir);
        return 1;
      }
      times[p].push_back(*seconds);
    }
  }
  std::filesystem::remove_all(dir);

  const double floor = median(times[0]);
  std::printf("time to the first prompt on a pty, median of %d runs each\n", repetitions);
  for (std::size_t p = 0; p < programs.size(); ++p) {
    const double m = median(times[p]);
    std::printf("  %8.3f ms  %5.2f x  %s\n", m * 1000, m / floor, programs[p].c_str());
  }
  return 0;
}
