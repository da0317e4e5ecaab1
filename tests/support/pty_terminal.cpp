/*
 * Runs a child process on a pseudo-terminal and keeps in a libvterm screen what a terminal would
 * show of its output. Bytes sent by a test go into the master end; pump() reads the child's output
 * there, appends it to output_ and feeds it to libvterm, whose replies to queries go back to the
 * child. Nothing reads in the background, so screen and cursor show the child's output only up to
 * the last pump(), which the waiting methods and a blocked send() call themselves. One object
 * serves one child, and status_ stays empty until its end has been collected.
 */
#include "support/pty_terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "textio/cp437.hpp"

namespace portico::test {

namespace {

using Clock = std::chrono::steady_clock;

// The ten seconds count from the last progress, not from the start, so a long text to a slow
// reader still goes through. Running out of time, like any error other than EINTR and EAGAIN, ends
// the write without a report.
void writeAll(int fd, const char* bytes, std::size_t length,
              const std::function<void()>& whileFull = {}) {
  auto giveUp = Clock::now() + std::chrono::seconds(10);
  while (length > 0) {
    ssize_t n = ::write(fd, bytes, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN && Clock::now() < giveUp) {
        // The child may itself be stuck writing output that nobody reads; draining it here lets it
        // get back to reading its input.
        if (whileFull) whileFull();
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 10);
        continue;
      }
      return;
    }
    bytes += n;
    length -= static_cast<std::size_t>(n);
    giveUp = Clock::now() + std::chrono::seconds(10);
  }
}

}  // namespace

struct PtyCallbacks {
  static void output(const char* bytes, std::size_t length, void* user) {
    auto* self = static_cast<PtyTerminal*>(user);
    // No whileFull is given: this runs inside vterm_input_write, often called from pump(), and
    // pumping again would re-enter the parser.
    writeAll(self->master_, bytes, length);
  }
  static int setTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<PtyTerminal*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = value->boolean != 0;
    return 1;
  }
  static int bell(void* user) {
    ++static_cast<PtyTerminal*>(user)->bells_;
    return 1;
  }
};

namespace {
VTermScreenCallbacks screenCallbacks() {
  VTermScreenCallbacks callbacks{};
  callbacks.settermprop = &PtyCallbacks::setTermProp;
  callbacks.bell = &PtyCallbacks::bell;
  return callbacks;
}
// Must outlive every terminal, because libvterm keeps the pointer and does not copy the table.
// Callbacks left null are skipped.
const VTermScreenCallbacks kScreenCallbacks = screenCallbacks();
}  // namespace

// The slave end stays open here as well, so the terminal and its modes outlast the child, and the
// master reports no hangup when the child ends. The master does not block, which lets pump() read
// until nothing is left.
PtyTerminal::PtyTerminal(int rows, int columns) : rows_(rows), columns_(columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  }
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  vterm_ = vterm_new(rows, columns);
  vterm_set_utf8(vterm_, 1);
  vterm_output_set_callback(vterm_, &PtyCallbacks::output, this);
  screen_ = vterm_obtain_screen(vterm_);
  vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
  vterm_screen_reset(screen_, 1);
}

PtyTerminal::~PtyTerminal() {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (vterm_ != nullptr) vterm_free(vterm_);
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
}

// The child exits with 126 when it cannot take the terminal and 125 when childBody returns.
// login_tty also makes it the leader of a new session.
void PtyTerminal::forkChild(const std::function<void()>& childBody) {
  if (pid_ > 0) throw std::logic_error("PtyTerminal: a child was started already");
  // Text still in the stdio buffers would be copied into the child and could be printed twice.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    // The child: the slave becomes the controlling terminal and fds 0, 1, 2.
    ::close(master_);
    int slave = ::dup(slave_);  // login_tty closes its argument; keep fd numbers simple
    if (slave < 0 || ::login_tty(slave) != 0) ::_exit(126);
    // Default dispositions, whatever the test process had.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH, SIGPIPE, SIGQUIT}) {
      ::signal(sig, SIG_DFL);
    }
    // A signal mask survives both fork and exec, so signals blocked in the test process would stay
    // blocked in the program.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    childBody();
    ::_exit(125);
  }
  pid_ = pid;
}

// A failed chdir or exec shows only as exit status 127; the parent gets no exception.
void PtyTerminal::start(const std::vector<std::string>& argv, const std::string& workingDirectory) {
  forkChild([&] {
    if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0) ::_exit(127);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  });
}

// The body works on a copy of the test's memory: only the low eight bits of its result come back,
// as the exit status.
void PtyTerminal::startFunction(const std::function<int()>& body) {
  forkChild([&] {
    int rc = body();
    ::_exit(rc);
  });
}

// The session leader stays behind as parent while the job runs in a foreground group of its own.
// That group is therefore not orphaned, and terminal stop signals can stop it. SIGTTOU is ignored
// around tcsetpgrp because the call comes from a background group and would otherwise stop the
// job.
void PtyTerminal::startJob(const std::function<int()>& body) {
  startFunction([&] {
    const pid_t job = ::fork();
    if (job == 0) {
      ::setpgid(0, 0);
      ::signal(SIGTTOU, SIG_IGN);
      ::tcsetpgrp(0, ::getpid());
      ::signal(SIGTTOU, SIG_DFL);
      ::_exit(body());
    }
    int status = 0;
    while (::waitpid(job, &status, 0) < 0 && errno == EINTR) {
    }
    // A job killed by a signal is told from an exit by adding 100: SIGINT, number 2, gives 102.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
  });
}

void PtyTerminal::send(std::string_view bytes) {
  writeAll(master_, bytes.data(), bytes.size(), [this] { pump(); });
}

// Once the child is reaped its pid may belong to another process, so nothing is sent then.
void PtyTerminal::sendSignal(int signal) {
  if (pid_ > 0 && !status_) ::kill(pid_, signal);
}

void PtyTerminal::resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vterm_, rows, columns);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ::ioctl(master_, TIOCSWINSZ, &size);
}

// Goes straight to the emulator: the child does not see these bytes and output_ does not record
// them.
void PtyTerminal::feedScreen(std::string_view bytes) {
  vterm_input_write(vterm_, bytes.data(), bytes.size());
}

// Stores the raw wait status, to be read with WIFEXITED and the like. A child that is merely
// stopped does not count as ended.
void PtyTerminal::reap() {
  if (pid_ <= 0 || status_) return;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) status_ = status;
}

// The wait limits only the time until the first bytes; once some have come, reading goes on until
// the master is empty. Polls last at most 20 ms so that the child's end, which causes no hangup,
// is noticed early: a wait of 50 ms takes about three.
bool PtyTerminal::pump(std::chrono::milliseconds wait) {
  bool got = false;
  auto deadline = Clock::now() + wait;
  for (;;) {
    char buffer[4096];
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
      got = true;
      output_.append(buffer, static_cast<std::size_t>(n));
      vterm_input_write(vterm_, buffer, static_cast<std::size_t>(n));
      continue;  // drain what is there
    }
    if (n < 0 && errno == EINTR) continue;
    if (got) return true;
    auto now = Clock::now();
    if (now >= deadline) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    pollfd p{master_, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(std::max<long long>(1, std::min<long long>(left, 20))));
    reap();
    if (status_ && !(p.revents & POLLIN)) return false;
  }
}

// The predicate is tried before the clock is checked, so even a zero timeout gives it one look.
bool PtyTerminal::waitFor(const std::function<bool(const PtyTerminal&)>& predicate,
                          std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    pump();
    if (predicate(*this)) return true;
    reap();
    if (status_) {
      // The child is gone: take what it left and look once more.
      while (pump(std::chrono::milliseconds(20))) {
      }
      return predicate(*this);
    }
    if (Clock::now() >= deadline) return false;
    pump(std::chrono::milliseconds(10));
  }
}

bool PtyTerminal::waitForText(std::string_view text, std::chrono::milliseconds timeout) {
  std::string wanted(text);
  return waitFor([&](const PtyTerminal& t) { return t.screenContains(wanted); }, timeout);
}

// Pumping matters while waiting, since a child blocked on a full terminal would never exit.
// Returns the raw wait status, or nothing on timeout.
std::optional<int> PtyTerminal::waitForExit(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (!status_) {
    pump(std::chrono::milliseconds(10));
    reap();
    if (!status_ && Clock::now() >= deadline) return std::nullopt;
  }
  while (pump(std::chrono::milliseconds(20))) {
  }
  return status_;
}

// Row and column count from 1. A cell off the screen or never written reads as a blank, and
// combining marks after the first code point are dropped.
char32_t PtyTerminal::cell(int row, int column) const {
  VTermScreenCell c{};
  VTermPos pos{row - 1, column - 1};
  if (vterm_screen_get_cell(screen_, pos, &c) == 0) return U' ';
  if (c.chars[0] == 0) return U' ';
  return static_cast<char32_t>(c.chars[0]);
}

std::string PtyTerminal::row(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) {
    VTermScreenCell c{};
    VTermPos pos{row - 1, column - 1};
    vterm_screen_get_cell(screen_, pos, &c);
    if (c.chars[0] == 0) {
      text += ' ';
      continue;
    }
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) {
      appendUtf8(text, static_cast<char32_t>(c.chars[i]));
    }
    // A wide character also fills the next cell: one of width 2 at column 5 makes the loop go on
    // at column 7.
    if (c.width > 1) column += c.width - 1;
  }
  return text;
}

std::string PtyTerminal::rowTrimmed(int r) const {
  std::string text = row(r);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Rows are searched one at a time, so text that wraps onto the next row is not found.
bool PtyTerminal::screenContains(std::string_view text) const {
  for (int r = 1; r <= rows_; ++r) {
    if (row(r).find(text) != std::string::npos) return true;
  }
  return false;
}

PtyTerminal::Position PtyTerminal::cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return Position{pos.row + 1, pos.col + 1};
}

pid_t PtyTerminal::foregroundGroup() const {
  return ::tcgetpgrp(master_);
}

termios PtyTerminal::slaveTermios() const {
  termios t{};
  if (::tcgetattr(slave_, &t) != 0) {
    throw std::runtime_error(std::string("tcgetattr: ") + std::strerror(errno));
  }
  return t;
}

void PtyTerminal::setSlaveTermios(const termios& modes) {
  if (::tcsetattr(slave_, TCSANOW, &modes) != 0) {
    throw std::runtime_error(std::string("tcsetattr: ") + std::strerror(errno));
  }
}

// Overwrites rows 1 and 2 of the emulated screen, so check their content beforehand. The literals
// are split after \x1b because a hex escape would swallow the digit that follows.
bool PtyTerminal::scrollsWholeScreen() {
  // Row 1 gets "A", row 2 "B"; a line feed at the last row, with the cursor
  // saved and restored around it. Only a region from row 1 to the last row
  // brings "B" up to row 1.
  feedScreen("\x1b" "7\x1b[1;1H\x1b[2KA\x1b[2;1H\x1b[2KB\x1b[" + std::to_string(rows_) + ";1H\n\x1b" "8");
  return rowTrimmed(1) == "B";
}

char processState(pid_t pid) {
  std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (stat == nullptr) return 0;
  // "pid (name) state ...": the state follows the last parenthesis.
  char line[512] = {};
  const bool read = std::fgets(line, sizeof line, stat) != nullptr;
  std::fclose(stat);
  // The name may itself contain parentheses: in "42 (a) b) S" only the last one leads to the state
  // S. The result is 0 when the process is gone or the line cannot be parsed.
  const char* end = read ? std::strrchr(line, ')') : nullptr;
  return end != nullptr && end[1] == ' ' ? end[2] : 0;
}

bool processStopped(pid_t pid) {
  const char state = processState(pid);
  return state == 'T' || state == 't';
}

// Compares field by field because memcmp over the whole struct would also take in padding; the
// line discipline and the separate speed fields are not compared.
bool sameTermios(const termios& a, const termios& b) {
  if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag ||
      a.c_lflag != b.c_lflag) {
    return false;
  }
  return std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace portico::test
