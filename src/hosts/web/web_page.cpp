// The browser's page as the web host sees it: each service is one call into
// the script of the page, through the object porticoPage that the page hands to
// the module when it creates it:
//
//   write(bytes)           bytes (a Uint8Array) for the terminal
//   takeInput(max)         up to max bytes of what the terminal sent, taken
//                          out of its queue (a Uint8Array)
//   waitForInput(ms)       a promise, settled when input comes or ms passed
//   tone()                 one tone of 800 Hz for 0.247 s
//
// The wait suspends the program until the promise settles (the build's
// asynchronous calls): the page runs meanwhile.

#include <emscripten.h>

#include <memory>

#include "hosts/web/web_host_terminal.hpp"
#include "hosts/web/web_page.hpp"

namespace portico {

namespace {

// clang-format off
EM_JS(void, pageWrite, (const char* data, int size), {
  Module.porticoPage.write(HEAPU8.slice(data, data + size));
});
EM_JS(int, pageTakeInput, (char* buffer, int capacity), {
  const bytes = Module.porticoPage.takeInput(capacity);
  HEAPU8.set(bytes, buffer);
  return bytes.length;
});
EM_ASYNC_JS(void, pageWaitForInput, (int ms), {
  await Module.porticoPage.waitForInput(ms);
});
EM_JS(void, pageTone, (), {
  Module.porticoPage.tone();
});
// clang-format on

class BrowserPage final : public WebPage {
 public:
  void write(std::string_view bytes) override {
    if (!bytes.empty()) pageWrite(bytes.data(), static_cast<int>(bytes.size()));
  }
  std::string takeInput() override {
    std::string input;
    char buffer[4096];
    for (;;) {
      const int count = pageTakeInput(buffer, static_cast<int>(sizeof buffer));
      input.append(buffer, static_cast<std::size_t>(count));
      if (count < static_cast<int>(sizeof buffer)) return input;
    }
  }
  void waitForInput(std::chrono::milliseconds wait) override {
    pageWaitForInput(static_cast<int>(wait.count()));
  }
  void playTone() override { pageTone(); }
  Clock::time_point now() override { return Clock::now(); }
};

BrowserPage gPage;

}  // namespace

MemoryFiles& pageFiles() {
  static MemoryFiles files;
  return files;
}

std::unique_ptr<HostTerminal> takeOverHost(int, int) {
  return takeOverWebPage(gPage);
}

std::unique_ptr<FileServices> hostFileServices() {
  return std::make_unique<MemoryFileServices>(pageFiles());
}

}  // namespace portico
