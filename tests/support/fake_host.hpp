#pragma once
// An in-memory host for the console: a screen that records every change it is
// told (and keeps its own copy of the screen built from those changes alone), and
// a keyboard that plays a script of keys, with a break request that can come at
// once, after a number of keys or when the script has run out.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "textio/console.hpp"
#include "textio/console_host.hpp"

namespace portico::testing {

struct HostEvent {
  enum class Kind : std::uint8_t {
    CellWritten,
    LineStarted,
    WindowScrolled,
    ScreenCleared,
    ToneQueued,
    Present,
    FinishTones,
  };
  Kind kind;
  int row = 0;            // CellWritten, Present
  int column = 0;         // CellWritten, Present
  std::uint8_t byte = 0;  // CellWritten
  bool visible = false;   // Present

  friend bool operator==(const HostEvent&, const HostEvent&) = default;
};

// A short readable form: "C(1,2,'A')", "L", "S", "X", "T", "P(1,3,+)" (+ visible,
// - hidden), "F".
std::string describe(const HostEvent& event);
std::string describe(const std::vector<HostEvent>& events);

class FakeHost : public ScreenHost, public KeyboardHost {
 public:
  static constexpr int kRows = 25;

  explicit FakeHost(int width = 80, CursorPosition start = {1, 1});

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
  std::optional<Key> nextKey(std::chrono::milliseconds wait) override;

  // The key script, played in order. type() gives one character key a byte.
  void press(Key key);
  void type(std::string_view bytes);
  void typeLine(std::string_view bytes);  // the bytes, then Enter
  void pressEnter() { press(Key::character(13)); }
  // One wait in which no key comes (nextKey answers nothing once).
  void idle(int waits = 1);

  // The break key: pressed now; pressed once the first n keys have been read;
  // or, like piped input that is used up, pressed for good once nextKey is
  // asked for a key and the script is empty. The last is on by default; when it
  // is off, asking an empty script for keys many times over fails the test run
  // (std::logic_error) instead of waiting for ever.
  void requestBreak() { breakPending_ = true; }
  void requestBreakAfterKeys(std::size_t n) { breakAfterKeys_ = n; }
  void breakWhenKeysRunOut(bool on) { breakWhenRunOut_ = on; }

  // What was received.
  const std::vector<HostEvent>& events() const { return events_; }
  void clearEvents() { events_.clear(); }
  int count(HostEvent::Kind kind) const;
  std::optional<HostEvent> lastPresent() const;
  int toneCount() const { return count(HostEvent::Kind::ToneQueued); }

  std::size_t keysRead() const { return keysRead_; }
  std::size_t keysLeft() const;  // keys (not idle waits) still in the script
  std::size_t keysDiscarded() const { return keysDiscarded_; }
  int discardCalls() const { return discardCalls_; }
  int breaksTaken() const { return breaksTaken_; }
  int nextKeyCalls() const { return nextKeyCalls_; }
  std::chrono::milliseconds lastWait() const { return lastWait_; }

  // The screen as the events alone draw it (cells start blank, like the model).
  std::uint8_t cell(int row, int column) const;
  std::string rowText(int row) const;  // the row's bytes, all width of them

 private:
  struct Scripted {
    bool idle = false;
    Key key;
  };

  int width_;
  CursorPosition start_;
  std::vector<HostEvent> events_;
  std::vector<std::uint8_t> cells_;

  std::deque<Scripted> script_;
  bool breakPending_ = false;
  bool breakLatched_ = false;
  std::optional<std::size_t> breakAfterKeys_;
  bool breakWhenRunOut_ = true;
  std::size_t keysRead_ = 0;
  std::size_t keysDiscarded_ = 0;
  int discardCalls_ = 0;
  int breaksTaken_ = 0;
  int nextKeyCalls_ = 0;
  int emptyWaits_ = 0;
  std::chrono::milliseconds lastWait_{0};
};

// The bytes of one row of a console's model, all width of them.
std::string modelRow(const ScreenModel& screen, int row);

}  // namespace portico::testing
