#pragma once
// ToneQueue: the bell tones of the console, one after another, each 0.247 s
// long. A tone asked for while another sounds waits for the ones before it to
// end. At most kMaxWaiting tones wait: one asked for while that many wait is
// dropped, so that a burst of bells (a long paste of Ctrl+G) keeps the program
// busy for about eight seconds at most, not for minutes.
//
// Pure and clock-free: every call is given the time. A host plays a tone (sends
// BEL, starts its speaker) for each one that takeDue() hands out.

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>

namespace portico {

class ToneQueue {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kMaxWaiting = 32;
  static constexpr std::chrono::microseconds kToneLength{247000};

  // A tone is asked for at now. False when it was dropped.
  bool add(Clock::time_point now);
  // The number of tones whose start has come by now; they count as started.
  int takeDue(Clock::time_point now);
  // When the next tone not yet handed out starts.
  std::optional<Clock::time_point> nextStart() const;
  // When the last tone asked for (handed out or not) ends; the past when none.
  Clock::time_point end() const { return end_; }
  // The tones not yet started at now.
  std::size_t waiting(Clock::time_point now) const;
  // Forgets every tone not yet handed out and the wait for the one sounding:
  // end() is now at the latest (the break key pressed while the end waits).
  void silence(Clock::time_point now);

 private:
  std::deque<Clock::time_point> starts_;  // tones not yet handed out, in order
  Clock::time_point end_{};
};

}  // namespace portico
