// The console host in a web page. The terminal drawing is TerminalScreen's, the
// decoding of keys KeyDecoder's, the timing of tones ToneQueue's; what is left
// here is the one-thread plumbing between them and the page.
//
// Choices made here:
// - The page's terminal sends whole key sequences at once (a key's bytes, or a
//   paste), so each batch of input is complete as it stands: ESC alone is Esc
//   at once, with no wait for more bytes.
// - Ctrl+C is taken out of the input wherever it stands and requests a break;
//   the keys around it stay type-ahead, which the console discards when it acts
//   on the break.
// - Tones are started as they fall due, while the program waits for a key or
//   lets the tones finish; finishTones returns early on a break, which silences
//   the rest.

#include "hosts/web/web_host_terminal.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "textio/key_decoder.hpp"
#include "textio/terminal_output.hpp"
#include "textio/tone_queue.hpp"

namespace portico {

namespace {

using std::chrono::milliseconds;

constexpr int kRows = TerminalScreen::kRows;
constexpr int kColumns = 80;
constexpr char kBreakByte = 3;  // Ctrl+C

class WebHost final : public HostTerminal {
 public:
  explicit WebHost(WebPage& page) : page_(page), terminal_(kColumns, kRows, kColumns) {
    start_ = terminal_.start(CursorPosition{1, 1});
    flush();
  }
  ~WebHost() override { restore(); }

  // ScreenHost
  int width() const override { return kColumns; }
  CursorPosition cursorAtStart() const override { return start_; }
  void cellWritten(int row, int column, std::uint8_t byte) override {
    terminal_.cellWritten(row, column, byte);
  }
  void lineStarted() override {}
  void windowScrolled() override {
    if (!restored_) terminal_.windowScrolled();
  }
  void screenCleared() override {
    if (!restored_) terminal_.screenCleared();
  }
  void toneQueued() override {
    if (restored_) return;
    tones_.add(page_.now());  // dropped when too many wait
    playDueTones();
  }
  void present(CursorPosition cursor, bool cursorVisible) override {
    if (restored_) return;
    terminal_.present(cursor, cursorVisible);
    flush();
    playDueTones();
  }
  void finishTones() override;

  // KeyboardHost
  bool takeBreakRequest() override {
    readInput();
    return std::exchange(breakRequested_, false);
  }
  void discardTypeAhead() override {
    readInput();
    decoder_.clear();
  }
  std::optional<Key> nextKey(milliseconds wait) override;

  void restore() override {
    if (restored_) return;
    char buffer[kRestoreSequenceMax];
    const CursorPosition at = terminal_.terminalCursor();
    flush();
    page_.write(std::string_view(buffer, formatRestoreSequence(buffer, at.row, at.column)));
    restored_ = true;
  }

 private:
  void flush() {
    std::string& out = terminal_.output();
    if (!out.empty() && !restored_) page_.write(out);
    out.clear();
  }

  // Everything the page has received since the last look: the breaks noted,
  // the rest handed to the decoder as one complete burst.
  void readInput() {
    std::string bytes = page_.takeInput();
    if (bytes.empty()) return;
    const auto kept = std::remove(bytes.begin(), bytes.end(), kBreakByte);
    if (kept != bytes.end()) breakRequested_ = true;
    bytes.erase(kept, bytes.end());
    decoder_.feed(bytes);
    decoder_.endOfBurst();
  }

  void playDueTones() {
    for (int due = tones_.takeDue(page_.now()); due > 0; --due) page_.playTone();
  }

  // Until the first of deadline and the next tone's start; nothing when
  // deadline has come.
  void waitUntil(WebPage::Clock::time_point deadline) {
    const auto next = tones_.nextStart();
    if (next && *next < deadline) deadline = *next;
    const auto left = std::chrono::ceil<milliseconds>(deadline - page_.now());
    if (left.count() > 0) page_.waitForInput(left);
  }

  WebPage& page_;
  TerminalScreen terminal_;
  CursorPosition start_{1, 1};
  KeyDecoder decoder_{KeyDecoder::Source::Terminal};
  ToneQueue tones_;
  bool breakRequested_ = false;
  bool restored_ = false;
};

std::optional<Key> WebHost::nextKey(milliseconds wait) {
  const auto deadline = page_.now() + wait;
  for (;;) {
    readInput();
    if (auto key = decoder_.next()) return key;
    if (breakRequested_ || restored_) return std::nullopt;
    playDueTones();
    if (page_.now() >= deadline) return std::nullopt;
    waitUntil(deadline);
  }
}

void WebHost::finishTones() {
  for (;;) {
    readInput();
    const auto now = page_.now();
    if (breakRequested_) {
      tones_.silence(now);
      return;
    }
    playDueTones();
    if (tones_.end() <= now) return;
    waitUntil(tones_.end());
  }
}

}  // namespace

std::unique_ptr<HostTerminal> takeOverWebPage(WebPage& page) {
  return std::make_unique<WebHost>(page);
}

}  // namespace portico
