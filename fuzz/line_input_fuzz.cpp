// Fuzzes the line input with any keys, typed as answers and read with the item
// readers: numbers stored into a 16-bit integer or a single, and texts. A
// number too large for its destination raises run-time error 6, which ends a
// run as it should; any other error, a crash or a broken bound is a fault.
//
// The input: the first byte chooses the readers of the answers in turn (two
// bits an answer); every further byte is a character key (13 ends an answer),
// except 0xFF, which makes the byte after it a Left key (even) or a key
// without a character (odd).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "runframe/stop.hpp"
#include "support/fake_host.hpp"
#include "textio/console.hpp"
#include "textio/line_input.hpp"

namespace {

using namespace portico;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "line input: %s\n", what);
  std::abort();
}

constexpr std::uint8_t kSpecial = 0xFF;

// An answer that is nothing but an optional minus sign and 1 to 9 digits has
// a value known exactly.
std::optional<long> plainInteger(std::string_view answer) {
  std::size_t at = !answer.empty() && answer[0] == '-' ? 1 : 0;
  const std::size_t digits = answer.size() - at;
  if (digits < 1 || digits > 9) return std::nullopt;
  long value = 0;
  for (; at < answer.size(); ++at) {
    if (answer[at] < '0' || answer[at] > '9') return std::nullopt;
    value = value * 10 + (answer[at] - '0');
  }
  return answer[0] == '-' ? -value : value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t readers = data[0];
  testing::FakeHost host;
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == kSpecial && i + 1 < size) {
      ++i;
      host.press(data[i] % 2 == 0 ? Key::left() : Key::noCharacter());
    } else {
      host.press(Key::character(data[i]));
    }
  }
  Console console(host, host);
  LineInput input(console, host);
  try {
    // The keys running out end the run as the break key does (EndRequest).
    for (unsigned question = 0;; ++question) {
      input.readAnswer("? ");
      check(input.answer().size() <= LineInput::kMaxAnswer, "an answer holds at most 255 bytes");
      switch ((readers >> (2 * (question % 4))) & 3) {
        case 0: {
          const auto plain = plainInteger(input.answer());
          const bool fits = !plain || (*plain >= -32768 && *plain <= 32767);
          const std::int16_t value = toInt16(input.nextNumber());
          check(fits, "a count beyond 16 bits raises error 6");
          check(!plain || value == *plain, "a plain integer is stored as it is");
          break;
        }
        case 1: {
          const auto plain = plainInteger(input.answer());
          const float value = toSingle(input.nextNumber());
          check(std::isfinite(value), "a stored single is finite");
          // The integer is exact in a double, so one rounding gives the single.
          check(!plain || value == static_cast<float>(static_cast<double>(*plain)),
                "a plain integer is the nearest single");
          break;
        }
        case 2:
          check(input.nextText().size() <= LineInput::kMaxAnswer, "a text holds at most 255 bytes");
          break;
        default: {
          // Several items from one answer, as far as it goes.
          for (int item = 0; item < 3; ++item) {
            check(input.nextText().size() <= LineInput::kMaxAnswer, "a text holds at most 255 bytes");
            toSingle(input.nextNumber());
          }
          break;
        }
      }
    }
  } catch (const RunTimeError& error) {
    check(error.number == 6, "the only error an answer raises is 6");
  } catch (const EndRequest&) {
  }
  return 0;
}
