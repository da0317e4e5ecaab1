// The web host and the page's in-memory files, on a page of the test's own:
// its clock moves only when the host waits, and its input arrives at the
// times the test gives.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "hosts/web/memory_file_services.hpp"
#include "hosts/web/web_host_terminal.hpp"
#include "textio/terminal_output.hpp"
#include "textio/tone_queue.hpp"

namespace portico {
namespace {

using std::chrono::milliseconds;
using Clock = WebPage::Clock;
constexpr auto kTone = std::chrono::duration_cast<milliseconds>(ToneQueue::kToneLength);
const Clock::time_point t0 = Clock::time_point{} + std::chrono::hours(1);

class TestPage final : public WebPage {
 public:
  std::string written;
  std::vector<Clock::time_point> tones;
  std::vector<milliseconds> waits;
  Clock::time_point time = t0;

  // Input that the terminal sends at a time to come (or at once).
  void sendAt(milliseconds after, std::string bytes) {
    arrivals_.emplace_back(t0 + after, std::move(bytes));
  }
  void send(std::string bytes) { arrivals_.emplace_back(time, std::move(bytes)); }

  void write(std::string_view bytes) override { written.append(bytes); }
  std::string takeInput() override {
    std::string input;
    while (!arrivals_.empty() && arrivals_.front().first <= time) {
      input += arrivals_.front().second;
      arrivals_.pop_front();
    }
    return input;
  }
  void waitForInput(milliseconds wait) override {
    waits.push_back(wait);
    const auto until = time + wait;
    if (!arrivals_.empty() && arrivals_.front().first < until) {
      time = std::max(time, arrivals_.front().first);
    } else {
      time = until;
    }
  }
  void playTone() override { tones.push_back(time); }
  Clock::time_point now() override { return time; }

 private:
  std::deque<std::pair<Clock::time_point, std::string>> arrivals_;
};

// Keys written compactly: the character itself, "<n>" for a code below 32 or
// above 126, "L" Left, "N" no character.
std::string describe(const Key& key) {
  if (key.kind == Key::Kind::Left) return "L";
  if (key.kind == Key::Kind::NoCharacter) return "N";
  if (key.code < 32 || key.code > 126) return "<" + std::to_string(key.code) + ">";
  return std::string(1, static_cast<char>(key.code));
}

std::string keysOf(HostTerminal& host) {
  std::string keys;
  while (auto key = host.nextKey(milliseconds(0))) keys += describe(*key);
  return keys;
}

TEST(WebHost, TheTerminalsBytesAreTheKeys) {
  struct Case {
    const char* bytes;
    const char* keys;
  } cases[] = {
      {"ab\r", "ab<13>"},
      {"\x7f", "<8>"},                     // Backspace
      {"\x1b[D", "L"},                     // Left
      {"\x1b", "<27>"},                    // Esc alone: no wait for more bytes
      {"\x1b[A\x1bOP", "NN"},              // Up, F1
      {"\xc3\xad\xc3\xb3", "<161><162>"},  // í ó
      {"\xe2\x82\xac", "?"},               // a character the code page lacks: its nearest
      {"\x07", "<7>"},
  };
  for (const Case& c : cases) {
    TestPage page;
    auto host = takeOverWebPage(page);
    page.send(c.bytes);
    EXPECT_EQ(keysOf(*host), c.keys) << c.bytes;
    EXPECT_FALSE(host->takeBreakRequest()) << c.bytes;
  }
}

TEST(WebHost, CtrlCIsTheBreakKeyAndNoKey) {
  TestPage page;
  auto host = takeOverWebPage(page);
  page.send("1\x03" "2");
  EXPECT_TRUE(host->takeBreakRequest());
  EXPECT_FALSE(host->takeBreakRequest());  // once for every press
  EXPECT_EQ(keysOf(*host), "12");

  page.send("34\x03");
  EXPECT_TRUE(host->takeBreakRequest());
  host->discardTypeAhead();  // what the console does on a break
  EXPECT_EQ(keysOf(*host), "");
}

TEST(WebHost, AWaitForAKeyEndsWithTheKeyOrTheTimeOrABreak) {
  TestPage page;
  auto host = takeOverWebPage(page);
  page.sendAt(milliseconds(30), "x");
  auto key = host->nextKey(milliseconds(50));
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(describe(*key), "x");
  EXPECT_EQ(page.time, t0 + milliseconds(30));

  EXPECT_FALSE(host->nextKey(milliseconds(50)).has_value());
  EXPECT_EQ(page.time, t0 + milliseconds(80));

  // A break ends the wait at once, even with time left.
  page.sendAt(milliseconds(90), "\x03");
  EXPECT_FALSE(host->nextKey(milliseconds(1000)).has_value());
  EXPECT_EQ(page.time, t0 + milliseconds(90));
  EXPECT_TRUE(host->takeBreakRequest());

  // No wait at all: the page is not asked to wait.
  page.waits.clear();
  EXPECT_FALSE(host->nextKey(milliseconds(0)).has_value());
  EXPECT_TRUE(page.waits.empty());
}

TEST(WebHost, TonesFollowOneAnotherWhileTheProgramWaits) {
  TestPage page;
  auto host = takeOverWebPage(page);
  host->toneQueued();
  host->toneQueued();
  host->toneQueued();
  ASSERT_EQ(page.tones.size(), 1u);  // the first at once
  EXPECT_EQ(page.tones[0], t0);

  // A wait for a key is cut where the next tone starts, and goes on after it.
  EXPECT_FALSE(host->nextKey(milliseconds(300)).has_value());
  ASSERT_EQ(page.tones.size(), 2u);
  EXPECT_EQ(page.tones[1], t0 + kTone);
  EXPECT_EQ(page.time, t0 + milliseconds(300));

  // The end lets the last one finish.
  host->finishTones();
  ASSERT_EQ(page.tones.size(), 3u);
  EXPECT_EQ(page.tones[2], t0 + 2 * kTone);
  EXPECT_EQ(page.time, t0 + 3 * kTone);
}

TEST(WebHost, ABreakSilencesTheTonesStillToCome) {
  TestPage page;
  auto host = takeOverWebPage(page);
  for (int i = 0; i < 5; ++i) host->toneQueued();
  page.sendAt(kTone + milliseconds(10), "\x03");
  host->finishTones();
  EXPECT_EQ(page.tones.size(), 2u);
  EXPECT_EQ(page.time, t0 + kTone + milliseconds(10));
}

TEST(WebHost, TheScreenIsDrawnWithTheTerminalSequences) {
  TestPage page;
  auto host = takeOverWebPage(page);
  EXPECT_EQ(host->width(), 80);
  EXPECT_EQ(host->cursorAtStart().row, 1);
  EXPECT_EQ(host->cursorAtStart().column, 1);
  // Taken over: the cursor hidden, the scrolling region of rows 1 to 24.
  EXPECT_NE(page.written.find("\x1b[?25l"), std::string::npos);
  EXPECT_NE(page.written.find("\x1b[1;24r"), std::string::npos);

  // The drawing's bytes reach the page unchanged, as they come.
  TerminalScreen same(80, 25, 80);
  same.start(CursorPosition{1, 1});
  EXPECT_EQ(page.written, same.output());
  same.output().clear();
  page.written.clear();
  host->screenCleared();
  host->cellWritten(3, 5, 0xA1);  // í
  host->present(CursorPosition{3, 6}, true);
  same.screenCleared();
  same.cellWritten(3, 5, 0xA1);
  same.present(CursorPosition{3, 6}, true);
  EXPECT_EQ(page.written, same.output());
  EXPECT_NE(page.written.find("\x1b[J"), std::string::npos);
  EXPECT_NE(page.written.find("\x1b[3;5H\xc3\xad"), std::string::npos);

  page.written.clear();
  host->restore();
  char expected[kRestoreSequenceMax];
  EXPECT_EQ(page.written, std::string(expected, formatRestoreSequence(expected, 3, 6)));
  page.written.clear();
  host->cellWritten(1, 1, 'x');
  host->present(CursorPosition{1, 2}, true);
  host->restore();
  EXPECT_EQ(page.written, "");  // nothing after the end
}

TEST(MemoryFileServices, KeepsWhatWasWrittenAfterTheServicesAreGone) {
  MemoryFiles files;
  {
    MemoryFileServices os(files);
    const auto datos = os.createFile("DATOS");
    ASSERT_EQ(datos.error, 0);
    const auto other = os.createFile("OTRO");
    ASSERT_EQ(other.error, 0);
    EXPECT_NE(datos.handle, other.handle);
    EXPECT_EQ(os.writeBytes(datos.handle, "AB\r\n").count, 4u);
    EXPECT_EQ(os.writeBytes(other.handle, "x").count, 1u);
    EXPECT_EQ(os.writeBytes(datos.handle, "C").count, 1u);
    EXPECT_EQ(os.closeFile(datos.handle), 0);
    // Closed: refused for a reason that has no number of its own.
    EXPECT_EQ(os.writeBytes(datos.handle, "D").error, 51);
    EXPECT_EQ(os.closeFile(datos.handle), 51);
    EXPECT_EQ(os.writeBytes(99, "D").error, 51);
    EXPECT_EQ(os.writeBytes(-1, "D").error, 51);
  }
  EXPECT_EQ(files.at("DATOS"), "AB\r\nC");
  EXPECT_EQ(files.at("OTRO"), "x");

  // Created again, the file starts empty.
  MemoryFileServices os(files);
  const auto again = os.createFile("DATOS");
  EXPECT_EQ(files.at("DATOS"), "");
  os.writeBytes(again.handle, "Z");
  EXPECT_EQ(files.at("DATOS"), "Z");
}

}  // namespace
}  // namespace portico
