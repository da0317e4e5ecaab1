// The host's terminal on POSIX: termios, signals and the descriptors. The
// drawing itself is TerminalScreen's, the transcript Transcript's, the keys
// KeyDecoder's.
//
// Choices made here:
// - The break key is Ctrl+C (SIGINT, the terminal's interrupt key, kept on in
//   raw mode). SIGINT from anywhere else counts as a break as well.
// - The cursor position as found is asked with ESC [6n and awaited for 200 ms.
//   Without an answer (or when the input is not the terminal, so the answer
//   cannot be read) the cursor is taken to stand at column 1 of the console's
//   last row that the terminal has (row 25 on a terminal of 25 rows or more).
//   A position below row 25 counts as row 25.
// - A late answer is not taken as a key: the first one that comes is dropped.
// - Keys typed ahead are kept: raw mode is entered without flushing input, and
//   keys that come while the cursor position is awaited are read first.
// - Esc alone is told from the start of a sequence by 40 ms without a further
//   byte.
// - Bell tones: BEL is sent when each tone starts; a tone lasts 0.247 s and the
//   next one starts when it ends. finishTones waits until the last has ended.
//   A transcript plays no tones and waits for none.
// - SIGPIPE is ignored while the host is taken over: an output that goes away
//   (a closed pipe) loses the screen output but not the run and its data file.

#include "textio/host_terminal.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <optional>
#include <string>
#include <thread>

#include "textio/key_decoder.hpp"
#include "textio/terminal_output.hpp"
#include "textio/transcript.hpp"

namespace portico {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kReportWait{200};
constexpr milliseconds kEscWait{40};
constexpr std::chrono::microseconds kToneLength{247000};
constexpr int kRows = TerminalScreen::kRows;

// ---- What the signal handlers share with the program (one host at a time).

volatile sig_atomic_t gBreak = 0;
volatile sig_atomic_t gResized = 0;
volatile sig_atomic_t gContinued = 0;
volatile sig_atomic_t gRestoreInput = 0;   // the input tty is in raw mode
volatile sig_atomic_t gRestoreOutput = 0;  // the output tty is drawn on
volatile sig_atomic_t gCursorRow = 1;      // where the terminal's cursor was put
volatile sig_atomic_t gCursorColumn = 1;
int gInputFd = -1;
int gOutputFd = -1;
termios gFoundTermios{};
termios gRawTermios{};

// Gives the terminal back; async-signal-safe.
void restoreTerminalNow() {
  const int savedErrno = errno;
  if (gRestoreOutput != 0) {
    char buffer[kRestoreSequenceMax];
    std::size_t length = formatRestoreSequence(buffer, gCursorRow, gCursorColumn);
    const char* p = buffer;
    while (length > 0) {
      ssize_t n = ::write(gOutputFd, p, length);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      p += n;
      length -= static_cast<std::size_t>(n);
    }
  }
  if (gRestoreInput != 0) ::tcsetattr(gInputFd, TCSANOW, &gFoundTermios);
  errno = savedErrno;
}

void setAction(int signal, void (*handler)(int), struct sigaction* old = nullptr) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a signal ends a wait in poll
  ::sigaction(signal, &action, old);
}

void onBreak(int) {
  gBreak = 1;
}
void onResize(int) {
  gResized = 1;
}
void onContinue(int) {
  gContinued = 1;
}

void onSuspend(int) {
  const int savedErrno = errno;
  restoreTerminalNow();
  setAction(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(SIGTSTP);  // stops here until continued
  setAction(SIGTSTP, &onSuspend);
  gContinued = 1;
  errno = savedErrno;
}

void onFatal(int signal) {
  restoreTerminalNow();
  setAction(signal, SIG_DFL);
  ::raise(signal);  // delivered, with the default action, when the handler returns
}

constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGSEGV, SIGBUS,
                                 SIGFPE,  SIGILL, SIGABRT, SIGQUIT};

struct TerminalSize {
  int rows = 25;
  int columns = 80;
};

TerminalSize terminalSize(int fd) {
  winsize size{};
  TerminalSize result;
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0) {
    if (size.ws_row > 0) result.rows = size.ws_row;
    if (size.ws_col > 0) result.columns = size.ws_col;
  }
  return result;
}

// Raw mode with the signal keys kept: bytes come as typed, unechoed, CR not
// turned into LF, no flow control; Ctrl+C, Ctrl+Z and Ctrl+\ still signal.
termios rawFrom(const termios& found) {
  termios raw = found;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  raw.c_lflag |= ISIG;
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK);
  // A read never blocks: the interrupt key flushes the tty's input, so bytes
  // that poll saw may be gone when read comes.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  return raw;
}

// How the tty as found ends a line typed as CR LF: as two lines when it turns
// each CR into LF, as one when it drops the CR (IGNCR) or keeps it as a byte
// of the line (no ICRNL). Raw mode lets the CR through, so the decoder is told.
KeyDecoder::CrLf crLfAsFound(const termios& found) {
  const bool crEndsALine = (found.c_iflag & ICRNL) != 0 && (found.c_iflag & IGNCR) == 0;
  return crEndsALine ? KeyDecoder::CrLf::Apart : KeyDecoder::CrLf::Together;
}

int millisecondsUntil(Clock::time_point when) {
  auto left = std::chrono::ceil<milliseconds>(when - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1000 * 1000));
}

class PosixHost final : public HostTerminal {
 public:
  PosixHost(int inputFd, int outputFd);
  ~PosixHost() override { restore(); }

  // ScreenHost
  int width() const override { return width_; }
  CursorPosition cursorAtStart() const override { return start_; }
  void cellWritten(int row, int column, std::uint8_t byte) override;
  void lineStarted() override;
  void windowScrolled() override;
  void screenCleared() override;
  void toneQueued() override;
  void present(CursorPosition cursor, bool cursorVisible) override;
  void finishTones() override;

  // KeyboardHost
  bool takeBreakRequest() override;
  void discardTypeAhead() override;
  std::optional<Key> nextKey(milliseconds wait) override;

  void restore() override;

 private:
  void installSignals();
  void askCursorPosition(const TerminalSize& size);
  bool readInput(int timeoutMs);
  void serviceSignals();
  void playDueTones();
  void flush();

  int inputFd_;
  int outputFd_;
  bool inputTty_;
  bool outputTty_;
  bool restored_ = false;
  bool outputBroken_ = false;
  bool inputEnded_ = false;

  int width_ = 80;
  CursorPosition start_{1, 1};
  std::optional<TerminalScreen> screen_;
  CursorPosition lastCursor_{1, 1};  // as last presented
  bool lastVisible_ = false;
  Transcript transcript_;

  KeyDecoder decoder_;
  std::deque<Key> typedAhead_;  // keys read while the cursor position was awaited
  Clock::time_point lastBytes_{};

  std::deque<Clock::time_point> toneStarts_;  // tones not yet started
  Clock::time_point tonesEnd_{};

  struct sigaction oldBreak_ {};
  struct sigaction oldPipe_ {};
  struct sigaction oldResize_ {};
  struct sigaction oldSuspend_ {};
  struct sigaction oldContinue_ {};
  struct sigaction oldFatal_[sizeof kFatalSignals / sizeof kFatalSignals[0]]{};
  bool fatalInstalled_ = false;
  bool jobControlInstalled_ = false;
};

PosixHost::PosixHost(int inputFd, int outputFd)
    : inputFd_(inputFd),
      outputFd_(outputFd),
      inputTty_(::isatty(inputFd) == 1),
      outputTty_(::isatty(outputFd) == 1),
      decoder_(inputTty_ ? KeyDecoder::Source::Terminal : KeyDecoder::Source::Pipe) {
  gBreak = 0;
  gResized = 0;
  gContinued = 0;
  gInputFd = inputFd;
  gOutputFd = outputFd;
  gCursorRow = 1;
  gCursorColumn = 1;
  if (inputTty_ && ::tcgetattr(inputFd, &gFoundTermios) == 0) {
    gRawTermios = rawFrom(gFoundTermios);
    decoder_ = KeyDecoder(KeyDecoder::Source::Terminal, crLfAsFound(gFoundTermios));
  } else {
    inputTty_ = false;
  }
  installSignals();
  if (inputTty_) {
    ::tcsetattr(inputFd_, TCSANOW, &gRawTermios);
    gRestoreInput = 1;
  }
  if (outputTty_) {
    const TerminalSize size = terminalSize(outputFd_);
    width_ = size.columns < 80 ? 40 : 80;
    askCursorPosition(size);
    screen_.emplace(width_, size.rows, size.columns);
    gRestoreOutput = 1;
    screen_->start(start_);
    lastCursor_ = start_;
    gCursorRow = start_.row;
    gCursorColumn = start_.column;
    flush();
  }
}

void PosixHost::installSignals() {
  setAction(SIGINT, &onBreak, &oldBreak_);
  setAction(SIGPIPE, SIG_IGN, &oldPipe_);
  if (inputTty_ || outputTty_) {
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
      setAction(kFatalSignals[i], &onFatal, &oldFatal_[i]);
    }
    fatalInstalled_ = true;
    setAction(SIGWINCH, &onResize, &oldResize_);
    setAction(SIGTSTP, &onSuspend, &oldSuspend_);
    setAction(SIGCONT, &onContinue, &oldContinue_);
    jobControlInstalled_ = true;
  }
}

void PosixHost::askCursorPosition(const TerminalSize& size) {
  // Without an answer: column 1 of the last row shown.
  start_ = CursorPosition{std::min(size.rows, kRows), 1};
  if (!inputTty_) return;
  const std::string_view request = kCursorPositionRequest;
  if (::write(outputFd_, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    return;
  }
  decoder_.expectCursorReport();
  const auto deadline = Clock::now() + kReportWait;
  std::optional<CursorPosition> report;
  while (!report && Clock::now() < deadline) {
    if (!readInput(millisecondsUntil(deadline))) continue;
    while (auto key = decoder_.next()) typedAhead_.push_back(*key);
    report = decoder_.takeCursorReport();
  }
  if (report) {
    start_ = CursorPosition{std::min(report->row, kRows), std::min(report->column, width_)};
  }
}

// Waits up to timeoutMs for input and feeds what comes to the decoder; true
// when bytes came.
bool PosixHost::readInput(int timeoutMs) {
  pollfd p{inputFd_, POLLIN, 0};
  int ready = ::poll(&p, 1, timeoutMs);
  if (ready <= 0) return false;
  char buffer[256];
  ssize_t n = ::read(inputFd_, buffer, sizeof buffer);
  if (n > 0) {
    decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    lastBytes_ = Clock::now();
    return true;
  }
  // A tty in raw mode answers 0 when nothing is there; it has hung up only
  // when poll says so.
  const bool ended = n == 0 ? (!inputTty_ || (p.revents & (POLLHUP | POLLERR)) != 0)
                            : (errno != EINTR && errno != EAGAIN);
  if (ended) {
    // The input has ended (a pipe used up, a terminal hung up).
    inputEnded_ = true;
    decoder_.endOfInput();
  }
  return false;
}

// After a resize or a return from suspension the terminal is drawn anew from
// the shadow, with the cursor as last presented.
void PosixHost::serviceSignals() {
  if (restored_) return;
  bool redraw = false;
  if (gContinued != 0) {
    gContinued = 0;
    if (inputTty_) ::tcsetattr(inputFd_, TCSANOW, &gRawTermios);
    redraw = true;
  }
  if (gResized != 0) {
    gResized = 0;
    redraw = true;
  }
  if (redraw && screen_) {
    const TerminalSize size = terminalSize(outputFd_);
    screen_->setTerminalSize(size.rows, size.columns);
    screen_->present(lastCursor_, lastVisible_);
    gCursorRow = screen_->terminalCursor().row;
    gCursorColumn = screen_->terminalCursor().column;
  }
}

void PosixHost::playDueTones() {
  if (!screen_) return;
  const auto now = Clock::now();
  while (!toneStarts_.empty() && toneStarts_.front() <= now) {
    screen_->bell();
    toneStarts_.pop_front();
  }
}

void PosixHost::flush() {
  std::string& out = screen_ ? screen_->output() : transcript_.output();
  if (restored_ || outputBroken_) {
    out.clear();
    return;
  }
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::write(outputFd_, out.data() + done, out.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{outputFd_, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      outputBroken_ = true;  // the output is gone; the run goes on without it
      break;
    }
  }
  out.clear();
}

void PosixHost::cellWritten(int row, int column, std::uint8_t byte) {
  if (screen_) {
    screen_->cellWritten(row, column, byte);
  } else {
    transcript_.cellWritten(byte);
  }
}

void PosixHost::lineStarted() {
  if (!screen_) transcript_.lineStarted();
}

void PosixHost::windowScrolled() {
  if (screen_) screen_->windowScrolled();
}

void PosixHost::screenCleared() {
  if (screen_) screen_->screenCleared();
}

void PosixHost::toneQueued() {
  if (!screen_) return;
  const auto now = Clock::now();
  const auto start = std::max(now, tonesEnd_);
  toneStarts_.push_back(start);
  tonesEnd_ = start + kToneLength;
}

void PosixHost::present(CursorPosition cursor, bool cursorVisible) {
  if (restored_) return;
  serviceSignals();
  playDueTones();
  lastCursor_ = cursor;
  lastVisible_ = cursorVisible;
  if (screen_) {
    screen_->present(cursor, cursorVisible);
    gCursorRow = screen_->terminalCursor().row;
    gCursorColumn = screen_->terminalCursor().column;
  }
  flush();
}

void PosixHost::finishTones() {
  if (!screen_ || restored_) return;
  while (!toneStarts_.empty()) {
    std::this_thread::sleep_until(toneStarts_.front());
    playDueTones();
    flush();
  }
  std::this_thread::sleep_until(tonesEnd_);
}

bool PosixHost::takeBreakRequest() {
  if (gBreak != 0) {
    gBreak = 0;
    return true;
  }
  return inputEnded_ && typedAhead_.empty() && !decoder_.holdsBytes();
}

void PosixHost::discardTypeAhead() {
  if (inputTty_) ::tcflush(inputFd_, TCIFLUSH);
  typedAhead_.clear();
  decoder_.clear();
}

std::optional<Key> PosixHost::nextKey(milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  for (;;) {
    serviceSignals();
    playDueTones();
    if (screen_ && !screen_->output().empty()) flush();
    if (!typedAhead_.empty()) {
      Key key = typedAhead_.front();
      typedAhead_.pop_front();
      return key;
    }
    if (auto key = decoder_.next()) return key;
    if (inputEnded_ || gBreak != 0 || restored_) return std::nullopt;
    const auto now = Clock::now();
    if (inputTty_ && decoder_.holdsBytes() && now - lastBytes_ >= kEscWait) {
      decoder_.endOfBurst();
      continue;
    }
    if (now >= deadline) return std::nullopt;
    auto until = deadline;
    if (inputTty_ && decoder_.holdsBytes()) until = std::min(until, lastBytes_ + kEscWait);
    if (!toneStarts_.empty()) until = std::min(until, toneStarts_.front());
    readInput(millisecondsUntil(until));
  }
}

void PosixHost::restore() {
  if (restored_) return;
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &before);
  flush();
  restoreTerminalNow();
  gRestoreInput = 0;
  gRestoreOutput = 0;
  restored_ = true;
  ::sigaction(SIGINT, &oldBreak_, nullptr);
  ::sigaction(SIGPIPE, &oldPipe_, nullptr);
  if (fatalInstalled_) {
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
      ::sigaction(kFatalSignals[i], &oldFatal_[i], nullptr);
    }
  }
  if (jobControlInstalled_) {
    ::sigaction(SIGWINCH, &oldResize_, nullptr);
    ::sigaction(SIGTSTP, &oldSuspend_, nullptr);
    ::sigaction(SIGCONT, &oldContinue_, nullptr);
  }
  gBreak = 0;
  gResized = 0;
  gContinued = 0;
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

std::unique_ptr<HostTerminal> takeOverHost(int inputFd, int outputFd) {
  return std::make_unique<PosixHost>(inputFd, outputFd);
}

}  // namespace portico
