/*
 * Records what a program asks of its screen, sound and keyboard host, and plays scripted keys back
 * to it. Output calls append to one event list in call order, and the cell calls also update a
 * grid of bytes, so a test can check either the sequence or the resulting picture. Input comes
 * from a queue of keys and idle waits filled beforehand; reading it advances the counters that
 * decide when a break is reported. The describe functions turn events into short text for
 * comparison.
 */
#include "support/fake_host.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace portico::testing {

std::string describe(const HostEvent& e) {
  char buffer[48];
  switch (e.kind) {
    case HostEvent::Kind::CellWritten:
      // Printable ASCII is shown as itself and other bytes as numbers: at row 2, column 3, byte 65
      // gives C(2,3,'A') and byte 13 gives C(2,3,#13).
      if (e.byte >= 32 && e.byte < 127) {
        std::snprintf(buffer, sizeof buffer, "C(%d,%d,'%c')", e.row, e.column, e.byte);
      } else {
        std::snprintf(buffer, sizeof buffer, "C(%d,%d,#%d)", e.row, e.column, e.byte);
      }
      return buffer;
    case HostEvent::Kind::LineStarted:
      return "L";
    case HostEvent::Kind::WindowScrolled:
      return "S";
    case HostEvent::Kind::ScreenCleared:
      return "X";
    case HostEvent::Kind::ToneQueued:
      return "T";
    case HostEvent::Kind::Present:
      std::snprintf(buffer, sizeof buffer, "P(%d,%d,%c)", e.row, e.column, e.visible ? '+' : '-');
      return buffer;
    case HostEvent::Kind::FinishTones:
      return "F";
  }
  return "?";
}

std::string describe(const std::vector<HostEvent>& events) {
  std::string out;
  for (const auto& e : events) {
    if (!out.empty()) out += ' ';
    out += describe(e);
  }
  return out;
}

FakeHost::FakeHost(int width, CursorPosition start)
    : width_(width), start_(start), cells_(static_cast<std::size_t>(kRows * width), 32) {}

void FakeHost::cellWritten(int row, int column, std::uint8_t byte) {
  events_.push_back({HostEvent::Kind::CellWritten, row, column, byte, false});
  // A write outside the grid is still in the event list, but changes no cell. Rows and columns
  // count from 1: with width 80, row 2, column 3 is index 82.
  if (row >= 1 && row <= kRows && column >= 1 && column <= width_) {
    cells_[static_cast<std::size_t>((row - 1) * width_ + column - 1)] = byte;
  }
}

void FakeHost::lineStarted() {
  events_.push_back({HostEvent::Kind::LineStarted});
}

void FakeHost::windowScrolled() {
  events_.push_back({HostEvent::Kind::WindowScrolled});
  const auto w = static_cast<std::ptrdiff_t>(width_);
  // Only rows 1 to 24 move; cells after them keep their bytes. With width 80, indexes 80 to 1919
  // move down to 0 to 1839, and 1840 to 1919 become spaces.
  auto windowEnd = cells_.begin() + 24 * w;
  std::move(cells_.begin() + w, windowEnd, cells_.begin());
  std::fill(windowEnd - w, windowEnd, std::uint8_t{32});
}

void FakeHost::screenCleared() {
  events_.push_back({HostEvent::Kind::ScreenCleared});
  std::fill(cells_.begin(), cells_.end(), std::uint8_t{32});
}

void FakeHost::toneQueued() {
  events_.push_back({HostEvent::Kind::ToneQueued});
}

void FakeHost::present(CursorPosition cursor, bool cursorVisible) {
  events_.push_back({HostEvent::Kind::Present, cursor.row, cursor.column, 0, cursorVisible});
}

void FakeHost::finishTones() {
  events_.push_back({HostEvent::Kind::FinishTones});
}

bool FakeHost::takeBreakRequest() {
  // The key threshold fires once, then is cleared. A pending break is used up by the call that
  // reports it, while a latched one is reported again on later calls.
  if (breakAfterKeys_ && keysRead_ >= *breakAfterKeys_) {
    breakAfterKeys_.reset();
    breakPending_ = true;
  }
  if (breakLatched_ || breakPending_) {
    breakPending_ = false;
    ++breaksTaken_;
    return true;
  }
  return false;
}

void FakeHost::discardTypeAhead() {
  ++discardCalls_;
  // Counted before the clear; idle entries are dropped too but not counted.
  keysDiscarded_ += keysLeft();
  script_.clear();
}

std::optional<Key> FakeHost::nextKey(std::chrono::milliseconds wait) {
  ++nextKeyCalls_;
  lastWait_ = wait;
  if (script_.empty()) {
    if (breakWhenRunOut_) {
      // Latched, so that a caller polling at several levels keeps seeing the break once the script
      // is empty.
      breakLatched_ = true;
    } else if (++emptyWaits_ > 10000) {
      // Ends a test that would otherwise poll forever: the 10001st empty wait throws.
      throw std::logic_error("FakeHost: the key script ran out and no break was requested");
    }
    return std::nullopt;
  }
  const Scripted next = script_.front();
  script_.pop_front();
  // An idle entry uses up one call and does not count as a key read.
  if (next.idle) return std::nullopt;
  ++keysRead_;
  return next.key;
}

void FakeHost::press(Key key) {
  script_.push_back({false, key});
}

void FakeHost::type(std::string_view bytes) {
  for (char c : bytes) press(Key::character(static_cast<std::uint8_t>(c)));
}

void FakeHost::typeLine(std::string_view bytes) {
  type(bytes);
  pressEnter();
}

void FakeHost::idle(int waits) {
  for (int i = 0; i < waits; ++i) script_.push_back({true, Key{}});
}

int FakeHost::count(HostEvent::Kind kind) const {
  return static_cast<int>(std::count_if(events_.begin(), events_.end(),
                                        [kind](const HostEvent& e) { return e.kind == kind; }));
}

std::optional<HostEvent> FakeHost::lastPresent() const {
  for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
    if (it->kind == HostEvent::Kind::Present) return *it;
  }
  return std::nullopt;
}

std::size_t FakeHost::keysLeft() const {
  return static_cast<std::size_t>(
      std::count_if(script_.begin(), script_.end(), [](const Scripted& s) { return !s.idle; }));
}

std::uint8_t FakeHost::cell(int row, int column) const {
  // Unlike cellWritten, no range check: row and column must lie inside the grid.
  return cells_[static_cast<std::size_t>((row - 1) * width_ + column - 1)];
}

std::string FakeHost::rowText(int row) const {
  const auto begin = cells_.begin() + (row - 1) * width_;
  return std::string(begin, begin + width_);
}

std::string modelRow(const ScreenModel& screen, int row) {
  std::string bytes;
  for (int column = 1; column <= screen.width; ++column) {
    bytes += static_cast<char>(screen.at(row, column).byte);
  }
  return bytes;
}

}  // namespace portico::testing
