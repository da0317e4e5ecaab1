// The host's terminal on POSIX: termios, signals and the descriptors. The
// drawing itself is TerminalScreen's, the transcript Transcript's, the keys
// KeyDecoder's, the timing of bell tones ToneQueue's.
//
// Choices made here:
// - The break key is Ctrl+C (SIGINT, the terminal's interrupt key, kept on in
//   raw mode). SIGINT from anywhere else counts as a break as well. Once a
//   break has come no key is handed out any more.
// - The terminal's quit key is off in raw mode: Ctrl+\ is the control
//   character 28.
// - The suspend key (Ctrl+Z, the tty's VSUSP as found) is the tty's no more
//   while keys are awaited (from a call of nextKey to the Enter that it hands
//   out, and in the wait for the last tones): it comes as a byte, and where the
//   keys are read the terminal is given back first, and only then is SIGTSTP
//   sent to the whole job (kill(0)), this process stopping last. A tty's own
//   SIGTSTP stops every process of the job at once, and a shell that waits for
//   the job would take a terminal still in raw mode. While the program is busy
//   (writing DATOS between two questions) the key is the tty's, so that it
//   stops the job at once; the handler gives the terminal back and stops.
//   When the caller ignores SIGTSTP the key stays the tty's, and does nothing.
// - Continued in the foreground, raw mode is set again at once, from the
//   SIGCONT handler itself, so that keys typed during a long write are not
//   changed by the tty's line editing, and the screen is drawn anew. Continued
//   in the background (bg), the terminal is the shell's: neither its modes nor
//   its screen are touched until the program is in the foreground again.
// - SIGINT keeps its handler after restore(): a break key pressed once the
//   run's end is decided changes nothing, the exit status included.
// - Every other signal whose default action ends the process gives the
//   terminal back first and then ends the process by that same signal.
//   SIGPIPE is ignored while the host is taken over: an output that goes away
//   (a closed pipe) loses the screen output but not the run and its data file.
//   SIGXFSZ is the file services' own. A signal that the program was started
//   with ignored (nohup, trap '' HUP, SIGINT in a background job of a script)
//   stays ignored: an ignored SIGINT means no break key. SIGCONT and SIGWINCH,
//   which end nothing, are always taken, to draw the screen anew.
// - The input a terminal and the output not (portico > log, portico | tee
//   log): when the input is the controlling terminal, the screen is drawn on
//   it as when nothing is redirected (through the input's own descriptor when
//   that is open for writing, else through /dev/tty), and the output receives
//   the transcript. Without a controlling terminal there is only the
//   transcript.
// - The cursor position as found is asked with ESC [6n and awaited for 200 ms,
//   on the input when it is the terminal, otherwise on the controlling
//   terminal (/dev/tty) when the output is that terminal; the tty is in raw
//   mode just for that wait. Without an answer the cursor is taken to stand at
//   column 1 of the terminal's last row.
// - A late answer is not taken as a key: the first one that comes is dropped.
// - Keys typed ahead are kept: raw mode is entered without flushing input, and
//   keys that come while the cursor position is awaited are read first.
// - Esc alone is told from the start of a sequence by 40 ms without a further
//   byte.
// - Bell tones: BEL is sent when each tone starts (ToneQueue: one after the
//   other, at most 32 waiting). finishTones waits until the last has ended, or
//   until the break key is pressed. A transcript plays no tones and waits for
//   none.

#include "textio/host_terminal.hpp"

#include <fcntl.h>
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
#include <vector>

#include "textio/key_decoder.hpp"
#include "textio/terminal_output.hpp"
#include "textio/tone_queue.hpp"
#include "textio/transcript.hpp"

namespace portico {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kReportWait{200};
constexpr milliseconds kEscWait{40};

// ---- What the signal handlers share with the program (one host at a time).

volatile sig_atomic_t gBreak = 0;
volatile sig_atomic_t gResized = 0;
volatile sig_atomic_t gContinued = 0;
volatile sig_atomic_t gRestoreInput = 0;   // gTermiosFd is in raw mode
volatile sig_atomic_t gKeepRaw = 0;        // and is to be set raw again when continued
volatile sig_atomic_t gRestoreOutput = 0;  // the output tty is drawn on
volatile sig_atomic_t gCursorRow = 1;      // where the terminal's cursor was put
volatile sig_atomic_t gCursorColumn = 1;
volatile sig_atomic_t gTermiosFd = -1;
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
  if (gRestoreInput != 0) ::tcsetattr(gTermiosFd, TCSANOW, &gFoundTermios);
  errno = savedErrno;
}

// Raw mode again after a stop, when the program is in the terminal's
// foreground (in the background the tty is the shell's); async-signal-safe.
void resumeRawMode() {
  const int savedErrno = errno;
  if (gRestoreInput != 0 && gKeepRaw != 0 && ::tcgetpgrp(gTermiosFd) == ::getpgrp()) {
    ::tcsetattr(gTermiosFd, TCSANOW, &gRawTermios);
  }
  errno = savedErrno;
}

bool setAction(int signal, void (*handler)(int), struct sigaction* old = nullptr) {
  struct sigaction action {};
  action.sa_handler = handler;
  // A handler runs with every other signal held, so that the terminal is given
  // back once and the process ends by the signal that came first.
  sigfillset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a signal ends a wait in poll
  return ::sigaction(signal, &action, old) == 0;
}

// Every signal held from here to the end of the scope, so that what is changed
// meanwhile is seen by a handler whole or not at all.
class AllSignalsHeld {
 public:
  AllSignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &before_);
  }
  ~AllSignalsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  AllSignalsHeld(const AllSignalsHeld&) = delete;
  AllSignalsHeld& operator=(const AllSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

void unblock(int signal) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void onBreak(int) {
  gBreak = 1;
}
void onResize(int) {
  gResized = 1;
}
void onContinue(int) {
  resumeRawMode();
  gContinued = 1;
}

void onSuspend(int) {
  const int savedErrno = errno;
  restoreTerminalNow();
  setAction(SIGTSTP, SIG_DFL);
  unblock(SIGTSTP);
  ::raise(SIGTSTP);  // stops here until continued
  setAction(SIGTSTP, &onSuspend);
  resumeRawMode();
  gContinued = 1;
  errno = savedErrno;
}

void onFatal(int signal) {
  restoreTerminalNow();
  setAction(signal, SIG_DFL);
  ::raise(signal);
  unblock(signal);  // the default action, now
}

// The signals whose default action ends the process and that are caught to
// give the terminal back first; the real-time signals as well. Not here:
// SIGINT (the break key), SIGPIPE (ignored), SIGXFSZ (the file services
// ignore it, so that a write past the size limit fails as a full medium),
// SIGKILL (cannot be caught).
constexpr int kEndingSignals[] = {
    SIGHUP,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV,
    SIGUSR2, SIGALRM,   SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

std::vector<int> endingSignals() {
  std::vector<int> signals(std::begin(kEndingSignals), std::end(kEndingSignals));
#ifdef SIGRTMIN
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) signals.push_back(s);
#endif
  return signals;
}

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

// Raw mode with the break and suspend keys kept: bytes come as typed, unechoed,
// CR not turned into LF, no flow control; Ctrl+C and Ctrl+Z still signal,
// Ctrl+\ does not.
termios rawFrom(const termios& found) {
  termios raw = found;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  raw.c_lflag |= ISIG;
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK);
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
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

// Waits up to timeoutMs for bytes on fd and feeds what comes to the decoder.
enum class ReadResult : std::uint8_t { Bytes, Nothing, Ended };

ReadResult readInto(int fd, bool tty, KeyDecoder& decoder, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  int ready = ::poll(&p, 1, timeoutMs);
  if (ready <= 0) return ReadResult::Nothing;
  char buffer[256];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    decoder.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    return ReadResult::Bytes;
  }
  // A tty in raw mode answers 0 when nothing is there; it has hung up only
  // when poll says so.
  const bool ended = n == 0 ? (!tty || (p.revents & (POLLHUP | POLLERR)) != 0)
                            : (errno != EINTR && errno != EAGAIN);
  return ended ? ReadResult::Ended : ReadResult::Nothing;
}

// Asks the terminal where its cursor is: the request written to outputFd, the
// answer read from inputFd (in raw mode); keys that come meanwhile go to keys.
std::optional<CursorPosition> askCursorPosition(int outputFd, int inputFd, KeyDecoder& decoder,
                                                std::deque<Key>& keys) {
  const std::string_view request = kCursorPositionRequest;
  if (::write(outputFd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    return std::nullopt;
  }
  decoder.expectCursorReport();
  const auto deadline = Clock::now() + kReportWait;
  std::optional<CursorPosition> report;
  while (!report && Clock::now() < deadline && gBreak == 0) {
    const ReadResult r = readInto(inputFd, true, decoder, millisecondsUntil(deadline));
    if (r == ReadResult::Ended) break;
    if (r != ReadResult::Bytes) continue;
    while (auto key = decoder.next()) keys.push_back(*key);
    report = decoder.takeCursorReport();
  }
  return report;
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
  struct SavedAction {
    int signal;
    struct sigaction old;
  };

  void installSignals();
  bool take(int signal, void (*handler)(int), bool keepIgnored);
  bool inForeground() const;
  void readSuspendKey(bool read);
  bool isSuspendKey(const Key& key) const {
    return suspendKey_ && key.kind == Key::Kind::Character && key.code == *suspendKey_;
  }
  void suspendJob();
  std::optional<CursorPosition> findCursor();
  bool readInput(int timeoutMs);
  void serviceSignals();
  void playDueTones();
  void flush();
  void openScreenOfTheInput();

  int inputFd_;
  int outputFd_;
  bool inputTty_;
  bool outputTty_;
  int screenFd_ = -1;       // the terminal drawn on, or -1
  int ownedScreenFd_ = -1;  // the controlling terminal opened for it, closed at the end
  bool restored_ = false;
  bool outputBroken_ = false;
  bool screenBroken_ = false;
  bool inputEnded_ = false;
  bool suspendTaken_ = false;  // SIGTSTP is this host's (the caller did not ignore it)
  std::optional<std::uint8_t> suspendKey_;  // the byte that suspends, read as a key
  bool suspendKeyRead_ = false;  // the tty's VSUSP is off: the key comes as a byte
  bool redrawDue_ = false;     // continued or resized while in the background

  int width_ = 80;
  CursorPosition start_{1, 1};
  std::optional<TerminalScreen> screen_;
  CursorPosition lastCursor_{1, 1};  // as last presented
  bool lastVisible_ = false;
  Transcript transcript_;

  KeyDecoder decoder_;
  std::deque<Key> typedAhead_;  // keys read while the cursor position was awaited
  Clock::time_point lastBytes_{};

  ToneQueue tones_;

  std::vector<SavedAction> saved_;  // the handling taken over, to give back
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
  // The suspend key comes as a byte, unless it is one that the decoder takes
  // for another key.
  const cc_t suspend = gFoundTermios.c_cc[VSUSP];
  if (inputTty_ && suspendTaken_ && suspend != _POSIX_VDISABLE && suspend != 8 &&
      suspend != 10 && suspend != 13 && suspend != 27 && suspend < 127) {
    suspendKey_ = static_cast<std::uint8_t>(suspend);
  }
  if (inputTty_) {
    // Marked first, so that a signal that comes meanwhile gives the modes back.
    gTermiosFd = inputFd_;
    gKeepRaw = 1;
    gRestoreInput = 1;
    ::tcsetattr(inputFd_, TCSANOW, &gRawTermios);
  }
  if (outputTty_) {
    screenFd_ = outputFd_;
  } else if (inputTty_) {
    openScreenOfTheInput();
  }
  if (screenFd_ >= 0) {
    gOutputFd = screenFd_;
    const TerminalSize size = terminalSize(screenFd_);
    width_ = size.columns < 80 ? 40 : 80;
    // Without an answer: column 1 of the terminal's last row.
    const CursorPosition found = findCursor().value_or(CursorPosition{size.rows, 1});
    screen_.emplace(width_, size.rows, size.columns);
    gRestoreOutput = 1;
    start_ = screen_->start(found);
    lastCursor_ = start_;
    gCursorRow = screen_->terminalCursor().row;
    gCursorColumn = screen_->terminalCursor().column;
    flush();
  }
}

// One call a signal, set and asked at once: the program starts sooner (there are
// some eighty of them). Every signal is held meanwhile, so that one the caller
// ignores is given its SIG_IGN back before it could reach the handler; setting
// SIG_IGN discards it if it came in between.
bool PosixHost::take(int signal, void (*handler)(int), bool keepIgnored) {
  struct sigaction old {};
  if (!setAction(signal, handler, &old)) return false;
  if (keepIgnored && old.sa_handler == SIG_IGN) {
    ::sigaction(signal, &old, nullptr);
    return false;
  }
  saved_.push_back(SavedAction{signal, old});
  return true;
}

// The terminal of the input, to draw on while the output is redirected, when it
// is the controlling terminal: the input itself when it is open for writing,
// else the terminal opened anew as /dev/tty.
void PosixHost::openScreenOfTheInput() {
  if (::tcgetsid(inputFd_) != ::getsid(0)) return;
  const int flags = ::fcntl(inputFd_, F_GETFL);
  if (flags >= 0 && (flags & O_ACCMODE) == O_RDWR) {
    screenFd_ = inputFd_;
    return;
  }
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0) screenFd_ = ownedScreenFd_ = tty;
}

void PosixHost::installSignals() {
  const AllSignalsHeld held;
  take(SIGINT, &onBreak, true);
  take(SIGPIPE, SIG_IGN, false);
  if (inputTty_ || outputTty_) {
    for (int signal : endingSignals()) take(signal, &onFatal, true);
    suspendTaken_ = take(SIGTSTP, &onSuspend, true);
    take(SIGWINCH, &onResize, false);
    take(SIGCONT, &onContinue, false);
  }
}

// Where the terminal's cursor stands (terminal row and column), asked on the
// input when it is the terminal, else on the controlling terminal when the
// output is that terminal.
std::optional<CursorPosition> PosixHost::findCursor() {
  if (inputTty_) {
    auto found = askCursorPosition(screenFd_, inputFd_, decoder_, typedAhead_);
    lastBytes_ = Clock::now();  // an Esc typed meanwhile still waits for what follows
    return found;
  }
  if (::tcgetsid(outputFd_) != ::getsid(0)) return std::nullopt;
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return std::nullopt;
  std::optional<CursorPosition> found;
  if (::tcgetattr(tty, &gFoundTermios) == 0) {
    gRawTermios = rawFrom(gFoundTermios);
    gTermiosFd = tty;
    gKeepRaw = 0;
    gRestoreInput = 1;
    if (::tcsetattr(tty, TCSANOW, &gRawTermios) == 0) {
      // Keys typed on the terminal meanwhile are not this program's input.
      KeyDecoder decoder(KeyDecoder::Source::Terminal);
      std::deque<Key> ignored;
      found = askCursorPosition(tty, tty, decoder, ignored);
    }
    const AllSignalsHeld held;
    ::tcsetattr(tty, TCSANOW, &gFoundTermios);
    gRestoreInput = 0;
    gTermiosFd = -1;
  }
  ::close(tty);
  return found;
}

// Waits up to timeoutMs for input and feeds what comes to the decoder; true
// when bytes came.
bool PosixHost::readInput(int timeoutMs) {
  const ReadResult r = readInto(inputFd_, inputTty_, decoder_, timeoutMs);
  if (r == ReadResult::Bytes) {
    lastBytes_ = Clock::now();
    return true;
  }
  if (r == ReadResult::Ended) {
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
  bool continued = false;
  if (gContinued != 0) {
    gContinued = 0;
    continued = true;
    redrawDue_ = true;
  }
  if (gResized != 0) {
    gResized = 0;
    redrawDue_ = true;
  }
  // In the background the terminal is the shell's; the next SIGCONT (fg)
  // comes back here.
  if (!redrawDue_ || !inForeground()) return;
  redrawDue_ = false;
  if (continued && inputTty_) ::tcsetattr(inputFd_, TCSANOW, &gRawTermios);
  if (screen_) {
    const TerminalSize size = terminalSize(screenFd_);
    screen_->setTerminalSize(size.rows, size.columns);
    screen_->present(lastCursor_, lastVisible_);
    gCursorRow = screen_->terminalCursor().row;
    gCursorColumn = screen_->terminalCursor().column;
  }
}

// Whether this process's group is the terminal's foreground (always, without a
// terminal).
bool PosixHost::inForeground() const {
  const int fd = inputTty_ ? inputFd_ : outputFd_;
  const pid_t foreground = ::tcgetpgrp(fd);
  return foreground < 0 || foreground == ::getpgrp();
}

// Whether the suspend key comes as a byte (keys awaited) or as the tty's
// SIGTSTP (busy). In the background the modes are only noted, for SIGCONT.
void PosixHost::readSuspendKey(bool read) {
  if (!suspendKey_ || suspendKeyRead_ == read || restored_) return;
  const AllSignalsHeld held;
  suspendKeyRead_ = read;
  gRawTermios.c_cc[VSUSP] = read ? _POSIX_VDISABLE : *suspendKey_;
  if (inForeground()) ::tcsetattr(inputFd_, TCSANOW, &gRawTermios);
}

// The suspend key: the terminal given back, then the whole job stopped, this
// process last, so that nothing of the job stops while the terminal is still
// in raw mode. Continued, serviceSignals sets raw mode again and draws anew
// (once in the foreground).
void PosixHost::suspendJob() {
  flush();
  {
    const AllSignalsHeld held;  // SIGTSTP stays pending here until the terminal is back
    restoreTerminalNow();
    setAction(SIGTSTP, SIG_DFL);
    ::kill(0, SIGTSTP);
  }  // let through: this process stops here until continued
  setAction(SIGTSTP, &onSuspend);
  // An orphaned job is not stopped at all: raw mode and the screen come back
  // as after a stop.
  resumeRawMode();
  gContinued = 1;
}

void PosixHost::playDueTones() {
  if (!screen_) return;
  for (int due = tones_.takeDue(Clock::now()); due > 0; --due) screen_->bell();
}

namespace {

// Writes all of out to fd, unless broken; a failure marks it broken (the
// output is gone; the run goes on without it).
void writeOut(int fd, std::string& out, bool& broken) {
  std::size_t done = 0;
  while (!broken && done < out.size()) {
    ssize_t n = ::write(fd, out.data() + done, out.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      broken = true;
    }
  }
  out.clear();
}

}  // namespace

void PosixHost::flush() {
  if (restored_) {
    if (screen_) screen_->output().clear();
    transcript_.output().clear();
    return;
  }
  if (screen_) writeOut(screenFd_, screen_->output(), screenBroken_);
  if (!outputTty_) writeOut(outputFd_, transcript_.output(), outputBroken_);
}

void PosixHost::cellWritten(int row, int column, std::uint8_t byte) {
  if (screen_) screen_->cellWritten(row, column, byte);
  if (!outputTty_) transcript_.cellWritten(byte);
}

void PosixHost::lineStarted() {
  if (!outputTty_) transcript_.lineStarted();
}

void PosixHost::windowScrolled() {
  if (screen_) screen_->windowScrolled();
}

void PosixHost::screenCleared() {
  if (screen_) screen_->screenCleared();
}

void PosixHost::toneQueued() {
  if (screen_) tones_.add(Clock::now());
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
  // The wait ends when the last tone has ended, or at once when the break key
  // is pressed: SIGINT is held except inside ppoll, so that it cannot come
  // between the look at the flag and the wait.
  sigset_t held;
  sigset_t before;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  ::sigprocmask(SIG_BLOCK, &held, &before);
  sigset_t waiting = before;
  sigdelset(&waiting, SIGINT);
  readSuspendKey(true);
  for (;;) {
    serviceSignals();
    playDueTones();
    flush();
    const auto now = Clock::now();
    if (gBreak != 0) {
      tones_.silence(now);
      break;
    }
    const auto until = tones_.nextStart().value_or(tones_.end());
    if (until <= now && !tones_.nextStart()) break;
    const auto left = std::chrono::ceil<std::chrono::nanoseconds>(until - now).count();
    const timespec timeout{static_cast<time_t>(left / 1000000000),
                           static_cast<long>(left % 1000000000)};
    // The suspend key is watched for meanwhile; other keys are kept unread.
    pollfd input{inputFd_, POLLIN, 0};
    const bool watch = suspendKey_.has_value() && !inputEnded_;
    if (::ppoll(&input, watch ? 1 : 0, &timeout, &waiting) > 0 && readInput(0)) {
      while (const auto key = decoder_.next()) {
        if (isSuspendKey(*key)) {
          suspendJob();
        } else {
          typedAhead_.push_back(*key);
        }
      }
    }
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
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
  readSuspendKey(true);
  for (;;) {
    serviceSignals();
    playDueTones();
    if (screen_ && !screen_->output().empty()) flush();
    // Once the break key has been pressed no key is taken any more: the keys
    // still held are discarded when the break is acted upon.
    if (gBreak != 0 || restored_) return std::nullopt;
    std::optional<Key> key;
    if (!typedAhead_.empty()) {
      key = typedAhead_.front();
      typedAhead_.pop_front();
    } else {
      key = decoder_.next();
    }
    if (key && isSuspendKey(*key)) {
      suspendJob();
      continue;
    }
    if (key) {
      // The answer is complete: until keys are awaited again the program is busy.
      if (key->kind == Key::Kind::Character && key->code == 13) readSuspendKey(false);
      return key;
    }
    if (inputEnded_) return std::nullopt;
    const auto now = Clock::now();
    if (inputTty_ && decoder_.holdsBytes() && now - lastBytes_ >= kEscWait) {
      decoder_.endOfBurst();
      continue;
    }
    if (now >= deadline) return std::nullopt;
    auto until = deadline;
    if (inputTty_ && decoder_.holdsBytes()) until = std::min(until, lastBytes_ + kEscWait);
    if (const auto tone = tones_.nextStart()) until = std::min(until, *tone);
    readInput(millisecondsUntil(until));
  }
}

void PosixHost::restore() {
  if (restored_) return;
  const AllSignalsHeld held;
  flush();
  restoreTerminalNow();
  gRestoreInput = 0;
  gKeepRaw = 0;
  gRestoreOutput = 0;
  gTermiosFd = -1;
  restored_ = true;
  if (ownedScreenFd_ >= 0) ::close(ownedScreenFd_);
  ownedScreenFd_ = -1;
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->signal != SIGINT) ::sigaction(it->signal, &it->old, nullptr);
  }
  saved_.clear();
  gBreak = 0;
  gResized = 0;
  gContinued = 0;
}

}  // namespace

std::unique_ptr<HostTerminal> takeOverHost(int inputFd, int outputFd) {
  return std::make_unique<PosixHost>(inputFd, outputFd);
}

}  // namespace portico
