#pragma once
// The console on the host: the process's terminal, or plain files and pipes.
//
// takeOverHost looks at the input and the output separately:
// - Output a terminal: the console's screen model is drawn on it (its 25 rows
//   placed as TerminalScreen says, the model's width 80, or 40 when the
//   terminal has fewer than 80 columns). The cursor position as found is asked
//   from the terminal.
// - Output not a terminal: a plain UTF-8 transcript of every character placed
//   on the screen, a line end at every new line; no escape sequences, no bell.
// - Input a terminal: raw mode with Ctrl+C as the break key and Ctrl+Z to
//   suspend (the terminal is given back before anything of the job stops);
//   Ctrl+\ is a key.
// - Input not a terminal: its bytes are the keys; CR, LF and CR LF end an
//   answer, and so does the end of the input after a last line without one;
//   once the input has ended and its keys are used up, a break is requested
//   from then on.
// Whatever the way out (restore() at the end, any signal that ends the
// process, a crash), the terminal is given back as it was found: its modes, a
// visible cursor, the whole screen as scrolling region. The signal handling
// taken over is given back by restore(), but for the break key's: a break
// after the end is decided changes nothing.

#include <memory>

#include "textio/console_host.hpp"

namespace portico {

class HostTerminal : public ScreenHost, public KeyboardHost {
 public:
  // Gives the terminal and the signal handling back as they were found.
  // Idempotent; the host shows and reads nothing more after it.
  virtual void restore() = 0;

  // After restore(), at the end of a run that was not broken off: where the
  // window closes the moment the program ends (one that the system made for
  // this program alone, as for a double-click), one line saying so and a wait
  // for a key, so that the last screen can be read. Elsewhere nothing.
  virtual void holdWindowAtEnd() {}
};

// Takes over the host's terminal (or files) on the given descriptors. Only one
// host may be taken over at a time in a process.
std::unique_ptr<HostTerminal> takeOverHost(int inputFd = 0, int outputFd = 1);

}  // namespace portico
