// Fuzzes the key decoder with any bytes, from a terminal or a pipe, cut into
// feed() calls in any way. The keys (and a cursor position report, when one is
// expected) must be the same however the bytes are cut: all at once, one byte
// at a time, or in the chunks that the input asks for. Once the burst (or the
// input) has ended, no byte may stay held.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "textio/key_decoder.hpp"

namespace {

using portico::CursorPosition;
using portico::Key;
using portico::KeyDecoder;

struct Decoded {
  std::vector<Key> keys;
  std::optional<CursorPosition> report;
};

bool sameKeys(const std::vector<Key>& a, const std::vector<Key>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || a[i].code != b[i].code) return false;
  }
  return true;
}

bool sameReport(const std::optional<CursorPosition>& a, const std::optional<CursorPosition>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->row == b->row && a->column == b->column);
}

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "key decoder: %s\n", what);
  std::abort();
}

struct Options {
  KeyDecoder::Source source;
  KeyDecoder::CrLf crLf;
  bool expectReport;
  bool inputEnds;  // the bytes are the last ever (a pipe used up, a hang-up)
};

// Feeds the chunks in turn, taking every key that can be taken after each,
// then ends the burst and takes the rest.
Decoded decode(const Options& options, const std::vector<std::string_view>& chunks) {
  KeyDecoder decoder(options.source, options.crLf);
  if (options.expectReport) decoder.expectCursorReport();
  Decoded out;
  auto drain = [&] {
    while (auto key = decoder.next()) {
      check(key->kind != Key::Kind::Character || key->code != 10, "a line feed is Enter");
      check(key->kind == Key::Kind::Character || key->code == 0, "a key without a code has code 0");
      out.keys.push_back(*key);
    }
    if (auto report = decoder.takeCursorReport()) {
      check(!out.report.has_value(), "only the first report is taken");
      out.report = report;
    }
  };
  for (std::string_view chunk : chunks) {
    decoder.feed(chunk);
    drain();
  }
  if (options.inputEnds) {
    decoder.endOfInput();
  } else {
    decoder.endOfBurst();
  }
  drain();
  check(!decoder.holdsBytes(), "no byte stays held after the end of the burst or the input");
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const auto flags = provider.ConsumeIntegral<std::uint8_t>();
  const Options options{
      (flags & 1) != 0 ? KeyDecoder::Source::Pipe : KeyDecoder::Source::Terminal,
      (flags & 2) != 0 ? KeyDecoder::CrLf::Together : KeyDecoder::CrLf::Apart,
      (flags & 4) != 0,
      (flags & 8) != 0,
  };
  const std::string bytes =
      provider.ConsumeBytesAsString(provider.ConsumeIntegralInRange<std::size_t>(0, provider.remaining_bytes()));
  // What is left gives the chunk lengths, 1 to 16 bytes each, in turn.
  const std::vector<std::uint8_t> lengths = provider.ConsumeRemainingBytes<std::uint8_t>();

  const std::string_view all(bytes);
  const Decoded whole = decode(options, {all});
  // The end of a pipe's input may add one Enter.
  check(whole.keys.size() <= bytes.size() + (options.inputEnds ? 1 : 0), "no more keys than bytes");

  std::vector<std::string_view> single;
  for (std::size_t i = 0; i < all.size(); ++i) single.push_back(all.substr(i, 1));
  const Decoded byByte = decode(options, single);
  check(sameKeys(whole.keys, byByte.keys), "keys differ when fed one byte at a time");
  check(sameReport(whole.report, byByte.report), "report differs when fed one byte at a time");

  std::vector<std::string_view> chunks;
  for (std::size_t at = 0, i = 0; at < all.size(); ++i) {
    const std::size_t length = lengths.empty() ? 7 : lengths[i % lengths.size()] % 16 + 1u;
    chunks.push_back(all.substr(at, length));
    at += chunks.back().size();
  }
  const Decoded chunked = decode(options, chunks);
  check(sameKeys(whole.keys, chunked.keys), "keys differ when fed in chunks");
  check(sameReport(whole.report, chunked.report), "report differs when fed in chunks");
  return 0;
}
