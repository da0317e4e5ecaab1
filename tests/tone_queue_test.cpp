#include "textio/tone_queue.hpp"

#include <gtest/gtest.h>

namespace portico {
namespace {

using Clock = ToneQueue::Clock;
using std::chrono::milliseconds;
constexpr auto kTone = ToneQueue::kToneLength;
const Clock::time_point t0 = Clock::time_point{} + std::chrono::hours(1);

TEST(ToneQueue, TonesFollowOneAnother) {
  ToneQueue q;
  EXPECT_FALSE(q.nextStart().has_value());
  ASSERT_TRUE(q.add(t0));
  ASSERT_TRUE(q.add(t0 + milliseconds(10)));
  ASSERT_TRUE(q.add(t0 + milliseconds(20)));
  EXPECT_EQ(q.end(), t0 + 3 * kTone);
  EXPECT_EQ(q.takeDue(t0), 1);
  EXPECT_EQ(q.nextStart(), t0 + kTone);
  EXPECT_EQ(q.takeDue(t0 + kTone - milliseconds(1)), 0);
  EXPECT_EQ(q.takeDue(t0 + 2 * kTone), 2);
  EXPECT_FALSE(q.nextStart().has_value());
  // After the last has ended a new tone starts at once.
  const auto later = t0 + std::chrono::seconds(5);
  ASSERT_TRUE(q.add(later));
  EXPECT_EQ(q.nextStart(), later);
  EXPECT_EQ(q.end(), later + kTone);
}

TEST(ToneQueue, AToneAskedWhile32WaitIsDropped) {
  ToneQueue q;
  int kept = 0;
  for (int i = 0; i < 100; ++i) kept += q.add(t0) ? 1 : 0;
  // The first sounds at once, 32 wait behind it.
  EXPECT_EQ(kept, 33);
  EXPECT_EQ(q.waiting(t0), 32u);
  EXPECT_EQ(q.end(), t0 + 33 * kTone);
  // Once the second has started there is room for one more, after the last.
  EXPECT_FALSE(q.add(t0 + kTone - milliseconds(1)));
  EXPECT_TRUE(q.add(t0 + kTone));
  EXPECT_FALSE(q.add(t0 + kTone));
  EXPECT_EQ(q.end(), t0 + 34 * kTone);
  EXPECT_EQ(q.takeDue(t0 + 40 * kTone), 34);
}

TEST(ToneQueue, SilenceEndsTheWaitAtOnce) {
  ToneQueue q;
  for (int i = 0; i < 10; ++i) q.add(t0);
  q.takeDue(t0);
  const auto now = t0 + milliseconds(100);
  q.silence(now);
  EXPECT_FALSE(q.nextStart().has_value());
  EXPECT_EQ(q.end(), now);
  EXPECT_EQ(q.takeDue(t0 + 20 * kTone), 0);
  // Silence after the tones have ended does not move the end forward.
  ToneQueue done;
  done.add(t0);
  done.silence(t0 + std::chrono::seconds(1));
  EXPECT_EQ(done.end(), t0 + kTone);
}

}  // namespace
}  // namespace portico
