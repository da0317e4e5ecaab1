/*
 * Books tones back to back on the caller's time, for takeDue() to hand out as their starts come.
 */
#include "textio/tone_queue.hpp"

#include <algorithm>

namespace portico {

bool ToneQueue::add(Clock::time_point now) {
  if (waiting(now) >= kMaxWaiting) return false;
  // Asked for 0.1 s into a lone tone, the next starts 0.147 s later; when idle, at once.
  const auto start = std::max(now, end_);
  starts_.push_back(start);
  end_ = start + kToneLength;
  return true;
}

int ToneQueue::takeDue(Clock::time_point now) {
  int due = 0;
  while (!starts_.empty() && starts_.front() <= now) {
    starts_.pop_front();
    ++due;
  }
  return due;
}

std::optional<ToneQueue::Clock::time_point> ToneQueue::nextStart() const {
  if (starts_.empty()) return std::nullopt;
  return starts_.front();
}

std::size_t ToneQueue::waiting(Clock::time_point now) const {
  // The starts are in order: the ones still to come are at the back.
  const auto first = std::upper_bound(starts_.begin(), starts_.end(), now);
  // A start equal to now no longer waits, matching takeDue().
  return static_cast<std::size_t>(starts_.end() - first);
}

void ToneQueue::silence(Clock::time_point now) {
  starts_.clear();
  // An end already past stays as it is.
  end_ = std::min(end_, now);
}

}  // namespace portico
