#pragma once
// The console host in a web page: the screen is a terminal of 25 rows of 80
// columns in the page, drawn with the sequences of TerminalScreen; the keys are
// the bytes that the terminal sends for them (UTF-8, with the usual sequences of
// the cursor and function keys), decoded by KeyDecoder; Ctrl+C (byte 3) is the
// break key and no key; the bell is a tone that the page plays, timed by
// ToneQueue.
//
// The page is reached through WebPage only, so that the host runs on any page
// that gives it these services: the browser's (web_page.cpp) and the tests'.
// There is one thread: a wait for a key hands control back to the page until a
// key comes or the time has passed.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "textio/host_terminal.hpp"

namespace portico {

class WebPage {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~WebPage() = default;

  // Bytes for the terminal, in the order in which they are to be drawn.
  virtual void write(std::string_view bytes) = 0;
  // The bytes that the terminal sent since the last call, whole key sequences
  // only; empty when none came.
  virtual std::string takeInput() = 0;
  // Lets the page run until input comes or wait has passed.
  virtual void waitForInput(std::chrono::milliseconds wait) = 0;
  // Starts one tone of 800 Hz for 0.247 s.
  virtual void playTone() = 0;
  virtual Clock::time_point now() = 0;
};

// The host on a page of a fresh terminal of 25 rows of 80 columns, its cursor
// at row 1, column 1.
std::unique_ptr<HostTerminal> takeOverWebPage(WebPage& page);

}  // namespace portico
