#pragma once
// PtyTerminal: a pseudo-terminal with a terminal emulator (libvterm) on its
// master side, for tests that run a program, or a function, on a real tty.
//
//   PtyTerminal term(25, 80);                 // rows x columns, UTF-8 on
//   term.feedScreen("\x1b[10;5H");            // optional: prepare the screen
//   term.start({PORTICO_BINARY}, dir);        // or term.startFunction([] { ...; return 0; });
//   term.waitForText("Título");               // pumps the output until it shows
//   term.send("3\r");                         // keys, as the terminal sends them
//   term.sendSignal(SIGTERM); term.resize(30, 100);
//   int status = *term.waitForExit();         // a waitpid status
//   term.row(1), term.cell(1, 1), term.cursor(), term.cursorVisible(),
//   term.bellCount(), term.output(), term.slaveTermios(), term.foregroundGroup()
//   term.setSlaveTermios(modes);              // before start: the tty's modes as found
//   term.scrollsWholeScreen()                 // last: it draws on the screen
//
// The child runs in a new session with the pty's slave as its controlling
// terminal and as stdin, stdout and stderr. The parent keeps a slave descriptor
// open, so that slaveTermios() reads the tty's modes at any moment (compare the
// value taken before start with the one after the child's end), and so that the
// child's output can still be read after it has exited.
//
// The child's output is read only inside the calls that pump (pump, waitFor,
// waitForText, waitForExit): everything read goes into the emulator, and what
// the emulator answers (the reply to a cursor position request ESC [6n) is sent
// back to the child at once. Call one of them soon after start, since the child
// waits only a short time for that reply.
//
// Rows and columns count from 1. The destructor kills a child still running.

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace portico::test {

class PtyTerminal {
 public:
  PtyTerminal(int rows = 25, int columns = 80);
  ~PtyTerminal();
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  // Starts argv[0] (searched in PATH when it has no slash) with the arguments,
  // in workingDirectory when it is not empty. The child exits with 127 when
  // the program cannot be started.
  void start(const std::vector<std::string>& argv, const std::string& workingDirectory = {});
  // Runs body in a forked child on the pty; its result is the exit status
  // (the child ends with _exit, so no exit handlers of the test run).
  void startFunction(const std::function<int()>& body);
  // Runs body as a shell runs a job: in a process group of its own, in the
  // terminal's foreground, under a parent of the same session, so that Ctrl+Z
  // stops it (an orphaned process group would not be stopped). The parent is
  // the child of childPid(); its exit status is the job's, or 100 + the signal
  // that ended the job. foregroundGroup() is the job's process id.
  void startJob(const std::function<int()>& body);

  pid_t childPid() const { return pid_; }
  // The tty's foreground process group (read on the master side), or -1.
  pid_t foregroundGroup() const;

  // Writes bytes to the child's terminal input, as typed keys (reading the
  // child's output meanwhile when the tty's input is full).
  void send(std::string_view bytes);
  // Sends a signal to the child.
  void sendSignal(int signal);
  // Gives the pty and the emulator a new size (the child gets SIGWINCH).
  void resize(int rows, int columns);
  // Writes bytes into the emulator directly, as if the terminal itself had
  // drawn them (nothing reaches the child).
  void feedScreen(std::string_view bytes);

  // Reads what the child wrote for up to wait (at least once without waiting);
  // true when something was read.
  bool pump(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
  // Pumps until the predicate holds (true) or the timeout passes or the child
  // has exited and nothing more comes (false).
  bool waitFor(const std::function<bool(const PtyTerminal&)>& predicate,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until some row of the screen contains text (UTF-8).
  bool waitForText(std::string_view text,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Pumps until the child has exited; its waitpid status, or nothing on timeout.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool exited() const { return status_.has_value(); }
  std::optional<int> exitStatus() const { return status_; }

  // The screen as the emulator shows it.
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  std::string row(int row) const;            // every column, an empty cell as a blank
  std::string rowTrimmed(int row) const;     // the same without trailing blanks
  char32_t cell(int row, int column) const;  // an empty cell is U+0020
  bool screenContains(std::string_view text) const;
  struct Position {
    int row;
    int column;
  };
  Position cursor() const;
  bool cursorVisible() const { return cursorVisible_; }
  int bellCount() const { return bells_; }
  // Every byte that the child wrote, in order.
  const std::string& output() const { return output_; }

  // The tty's modes, read through the slave descriptor kept by the parent.
  termios slaveTermios() const;
  // Sets them, as the shell would have left them before the child starts.
  void setSlaveTermios(const termios& modes);

  // True when the emulator's scrolling region is the whole screen, as on a
  // fresh terminal: a line feed at the last row moves every row up. Finds it
  // out by drawing on the first two rows and scrolling, so the screen is no
  // longer what the child left; call it after every other look at the screen.
  bool scrollsWholeScreen();

 private:
  friend struct PtyCallbacks;
  void forkChild(const std::function<void()>& childBody);
  void reap();

  int rows_;
  int columns_;
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  std::optional<int> status_;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  bool cursorVisible_ = true;
  int bells_ = 0;
  std::string output_;
};

// The state of a process as /proc shows it ('T' stopped, 'Z' a zombie), or 0
// when it is gone.
char processState(pid_t pid);

// True when the process is stopped (by SIGTSTP, SIGSTOP and the like), as
// /proc shows it. A shell continues a job only once it has seen it stop.
bool processStopped(pid_t pid);

// True when the two tty modes are the same in every flag and control character
// that a program may change.
bool sameTermios(const termios& a, const termios& b);

}  // namespace portico::test
