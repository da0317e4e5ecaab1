/*
 * Feeds byte strings to a KeyDecoder and compares the keys that come out, written as short
 * strings, with expected lists. Tables of whole inputs go through decodeAll(), which makes a fresh
 * decoder for each row, so no row depends on an earlier one. The other tests call feed(), next(),
 * endOfBurst(), endOfInput() and clear() themselves, because there the result depends on where the
 * reads are split and on when an end is announced. What next() withholds shows only through
 * holdsBytes().
 */
#include "textio/key_decoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace portico {
namespace {

using Source = KeyDecoder::Source;

// Keys written compactly: "c<n>" a character key, "L" Left, "N" no character.
std::string describe(const Key& key) {
  switch (key.kind) {
    case Key::Kind::Left:
      return "L";
    case Key::Kind::NoCharacter:
      return "N";
    case Key::Kind::Character:
      break;
  }
  // The number is the decimal key code and not the letter: 'a' is "c97" and Enter is "c13".
  return "c" + std::to_string(key.code);
}

// Takes keys until next() gives none. That does not mean that the decoder is empty: the start of
// an unfinished sequence stays held, so callers check holdsBytes() or announce an end and drain
// again.
std::vector<std::string> drain(KeyDecoder& decoder) {
  std::vector<std::string> keys;
  while (auto key = decoder.next()) keys.push_back(describe(*key));
  return keys;
}

// All bytes in one burst, then the end of the burst.
std::vector<std::string> decodeAll(Source source, std::string_view bytes) {
  KeyDecoder decoder(source);
  decoder.feed(bytes);
  std::vector<std::string> keys = drain(decoder);
  // The first drain stops before bytes that could still grow into a sequence; the end of the burst
  // releases them for the second one. A lone "\x1b" from a terminal gives nothing at first and c27
  // here.
  decoder.endOfBurst();
  for (auto& k : drain(decoder)) keys.push_back(k);
  // Holds for each row of the tables, valid or malformed: once the burst has ended, no byte may
  // wait for more.
  EXPECT_FALSE(decoder.holdsBytes());
  return keys;
}

// bytes is a std::string because a row may contain a zero byte. Such a row gives its length
// explicitly, as a plain literal would end at the zero.
struct Case {
  const char* name;
  std::string bytes;
  std::vector<std::string> keys;
};

using V = std::vector<std::string>;

// From a terminal, ESC may begin a sequence. Left without a modifier is L, also as "\x1b[1D"; the
// other sequences here give a single N, even Ctrl+Left, "\x1b[1;5D". If what follows ESC opens no
// sequence, ESC is a key and the rest is decoded in its own right: "\x1b\xc3\xa9x" gives c27,
// c130, c120. A control byte that cuts a sequence short is not lost: "\x1b[1\r" gives N, then c13.
TEST(KeyDecoder, TerminalTable) {
  // Literals are split where a hex escape would swallow the next character: "\x1b" "a" in one
  // piece would be read as the single escape \x1ba. In the UTF-8 rows a malformed sequence falls
  // back to one key per byte, with the byte's own value, so the overlong "\xe0\x80\x80" gives
  // c224, c128, c128.
  const Case cases[] = {
      {"letters", "a1 ", V{"c97", "c49", "c32"}},
      {"enter is 13", "\r", V{"c13"}},
      {"lf is enter too", "\n", V{"c13"}},
      {"cr lf is two presses", "1\r\n2", V{"c49", "c13", "c13", "c50"}},
      {"lf cr is two presses", "\n\r", V{"c13", "c13"}},
      {"backspace 127 and 8", "\x7f\x08", V{"c8", "c8"}},
      {"control codes", std::string("\x01\x07\x09\x0b\x0c\x1c\x1f\x00", 8),
       V{"c1", "c7", "c9", "c11", "c12", "c28", "c31", "c0"}},
      {"left csi", "\x1b[D", V{"L"}},
      {"left ss3", "\x1bOD", V{"L"}},
      {"left with 1", "\x1b[1D", V{"L"}},
      {"ctrl+left", "\x1b[1;5D", V{"N"}},
      {"up down right", "\x1b[A\x1b[B\x1b[C", V{"N", "N", "N"}},
      {"home end ss3", "\x1bOH\x1bOF", V{"N", "N"}},
      {"ins del pgup pgdn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", V{"N", "N", "N", "N"}},
      {"f1 f5 f12", "\x1bOP\x1b[15~\x1b[24~", V{"N", "N", "N"}},
      {"shift+f3", "\x1b[1;2R", V{"N"}},
      {"linux console f1", "\x1b[[A", V{"N"}},
      {"shift+tab", "\x1b[Z", V{"N"}},
      {"esc then a letter",
       "\x1b"
       "a",
       V{"c27", "c97"}},
      {"esc then a digit, typed ahead", "9\x1b" "1\r", V{"c57", "c27", "c49", "c13"}},
      {"esc then enter", "\x1b\r", V{"c27", "c13"}},
      {"esc then a utf8 char", "\x1b\xc3\xa9x", V{"c27", "c130", "c120"}},
      {"esc then backspace", "\x1b\x7f", V{"c27", "c8"}},
      {"esc alone", "\x1b", V{"c27"}},
      {"esc esc", "\x1b\x1b", V{"c27", "c27"}},
      {"esc then left", "\x1b\x1b[D", V{"c27", "L"}},
      {"csi cut by a control byte", "\x1b[1\r", V{"N", "c13"}},
      {"csi open at end", "\x1b[", V{"N"}},
      {"keys around a sequence", "1\x1b[A2", V{"c49", "N", "c50"}},
      {"utf8 to cp437", "\xc3\xad\xc3\xb3\xc3\xba\xc3\xb1", V{"c161", "c162", "c163", "c164"}},
      {"utf8 three bytes", "\xe2\x96\x91\xe2\x96\xa0", V{"c176", "c254"}},
      {"house is code 127, no backspace", "\xe2\x8c\x82", V{"c127"}},
      {"not in the code page",
       "\xe2\x82\xac"
       "a",
       V{"c63", "c97"}},
      {"four byte char", "\xf0\x9f\x98\x80", V{"c63"}},
      {"invalid lead bytes", "\xa3\xff\xc0\x80", V{"c163", "c255", "c192", "c128"}},
      {"overlong and surrogate", "\xe0\x80\x80\xed\xa0\x80",
       V{"c224", "c128", "c128", "c237", "c160", "c128"}},
      {"broken continuation",
       "\xc3"
       "a",
       V{"c195", "c97"}},
      {"cut at end", "\xe2\x96", V{"c226", "c150"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeAll(Source::Terminal, c.bytes), c.keys) << c.name;
  }
}

// From a pipe ESC opens no sequence, and CR LF is one Enter where a terminal gives two by default.
// Only an LF directly after a CR is absorbed: in "\r\r\n" the first CR stands alone and the second
// pairs with the LF, which makes two.
TEST(KeyDecoder, PipeTable) {
  // The byte 0xa3 cannot start a UTF-8 character and is taken as code 163, the same key that the
  // UTF-8 pair "\xc3\xba" gives. Text in the code page and text in UTF-8 thus decode alike here.
  const Case cases[] = {
      {"cr lf crlf each one enter", "a\rb\nc\r\nd",
       V{"c97", "c13", "c98", "c13", "c99", "c13", "c100"}},
      {"lf cr is two", "\n\r", V{"c13", "c13"}},
      {"cr cr lf", "\r\r\n", V{"c13", "c13"}},
      {"empty lines", "\n\n", V{"c13", "c13"}},
      {"esc is esc, no sequences", "\x1b[D", V{"c27", "c91", "c68"}},
      {"backspace", "\x7f\x08", V{"c8", "c8"}},
      {"utf8", "N\xc3\xbam", V{"c78", "c163", "c109"}},
      {"invalid utf8 is the byte", "N\xa3m\x81", V{"c78", "c163", "c109", "c129"}},
      {"tab", "\t", V{"c9"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeAll(Source::Pipe, c.bytes), c.keys) << c.name;
  }
}

// The code page's glyphs at control positions, arriving as UTF-8 (pasted), are
// each a "?" from either source; the control bytes themselves keep their
// meaning.
TEST(KeyDecoder, GlyphsAtControlPositionsAreNoEditingKeys) {
  // In code page 437 the note has position 13, the inverse bullet 8 and the left arrow 27. Passed
  // on with those codes, a pasted note would act as Enter and the arrow as Esc, hence c63 for
  // them.
  const Case cases[] = {
      {"note is no enter", "1\xe2\x99\xaa" "2", V{"c49", "c63", "c50"}},
      {"inverse bullet is no backspace", "\xe2\x97\x98", V{"c63"}},
      {"left arrow glyph is no esc", "\xe2\x86\x90", V{"c63"}},
      {"inverse circle is no line feed", "\xe2\x97\x99", V{"c63"}},
      {"bullet is no bell", "\xe2\x80\xa2", V{"c63"}},
      {"smiley, arrows, triangles", "\xe2\x98\xba\xe2\x86\x91\xe2\x96\xb2\xe2\x96\xbc",
       V{"c63", "c63", "c63", "c63"}},
      {"pilcrow and section sign", "\xc2\xb6\xc2\xa7", V{"c63", "c63"}},
      {"the control bytes themselves", std::string("\r\x08\x07\x1f", 4), V{"c13", "c8", "c7", "c31"}},
      {"glyphs above the controls stay", "\xe2\x96\x91\xc3\xad", V{"c176", "c161"}},
  };
  // The rows avoid CR LF pairs and ESC sequences, which the two sources treat differently, so one
  // expected list serves both. The source goes into the message because the row's name alone would
  // not tell which run failed.
  for (Source source : {Source::Terminal, Source::Pipe}) {
    for (const Case& c : cases) {
      EXPECT_EQ(decodeAll(source, c.bytes), c.keys)
          << c.name << (source == Source::Pipe ? " (pipe)" : " (terminal)");
    }
  }
}

// A character that the code page lacks is its nearest one, typed or piped:
// the letter without its accent, else '?'; never a key without a character.
TEST(KeyDecoder, CharactersTheCodePageLacksAreTheNearestOnes) {
  // É and Ñ are in the code page and keep 144 and 165; Á is not, and becomes A, 65. Each character
  // gives one key of its own, so a combining accent does not merge with the letter before it:
  // "A\xcc\x81" is c65, c63.
  const Case cases[] = {
      {"accented capitals", "\xc3\x81\xc3\x8d\xc3\x93\xc3\x9a", V{"c65", "c73", "c79", "c85"}},
      {"the code page's own accents stay", "\xc3\x91\xc3\xb1\xc3\xa9\xc3\x89",
       V{"c165", "c164", "c130", "c144"}},
      {"a word", "\xc3\x81rbol", V{"c65", "c114", "c98", "c111", "c108"}},
      {"latin extended", "\xc5\x81\xc5\x91\xc5\xbe", V{"c76", "c111", "c122"}},
      {"euro sign and oe", "\xe2\x82\xac\xc5\x92", V{"c63", "c63"}},
      {"beyond the basic plane", "1\xf0\x9f\x98\x80" "2", V{"c49", "c63", "c50"}},
      {"a combining accent after its letter", "A\xcc\x81", V{"c65", "c63"}},
      {"a question mark is itself", "?", V{"c63"}},
  };
  for (Source source : {Source::Terminal, Source::Pipe}) {
    for (const Case& c : cases) {
      EXPECT_EQ(decodeAll(source, c.bytes), c.keys)
          << c.name << (source == Source::Pipe ? " (pipe)" : " (terminal)");
    }
  }
}

// A terminal that sends CR LF for Enter: the pair is one Enter, in one read or
// split across two; every other CR and LF is one Enter each.
TEST(KeyDecoder, TerminalWithCrLfTogether) {
  struct Split {
    const char* name;
    std::vector<std::string> chunks;
    V keys;
  };
  // In the split row the pairing has to survive a drain between two feed() calls, or the LF that
  // opens the second chunk would be a second Enter. In the last row an arrow key stands between CR
  // and LF, so they are no pair and both count.
  const Split splits[] = {
      {"cr lf", {"1\r\n2"}, V{"c49", "c13", "c50"}},
      {"cr lf split", {"1\r", "\n2"}, V{"c49", "c13", "c50"}},
      {"lf alone", {"\n\n"}, V{"c13", "c13"}},
      {"cr alone", {"\r\r"}, V{"c13", "c13"}},
      {"lf cr", {"\n\r"}, V{"c13", "c13"}},
      {"cr cr lf", {"\r\r\n"}, V{"c13", "c13"}},
      {"cr lf lf", {"\r\n\n"}, V{"c13", "c13"}},
      {"sequences still decoded", {"\r\x1b[D\n"}, V{"c13", "L", "c13"}},
  };
  for (const Split& s : splits) {
    KeyDecoder decoder(Source::Terminal, KeyDecoder::CrLf::Together);
    V keys;
    for (const std::string& chunk : s.chunks) {
      decoder.feed(chunk);
      for (auto& k : drain(decoder)) keys.push_back(k);
    }
    EXPECT_EQ(keys, s.keys) << s.name;
  }
}

// A piped line that has keys but no line end gets one Enter at the end of the input: "2\n1.5" ends
// in an added c13, "2\n" does not. Any key begins a line, even Esc or one that erases. A terminal
// gets no added Enter.
TEST(KeyDecoder, EndOfInputEndsAnUnfinishedLastLineOfAPipe) {
  struct Ending {
    const char* name;
    Source source;
    std::vector<std::string> chunks;  // fed and drained one after another
    V keys;                           // all keys, those after endOfInput() included
  };
  const Ending endings[] = {
      {"last answer without line end",
       Source::Pipe,
       {"2\n1.5"},
       V{"c50", "c13", "c49", "c46", "c53", "c13"}},
      {"in a read of its own",
       Source::Pipe,
       {"2\n", "1.5"},
       V{"c50", "c13", "c49", "c46", "c53", "c13"}},
      {"after lf nothing more", Source::Pipe, {"2\n"}, V{"c50", "c13"}},
      {"after cr nothing more", Source::Pipe, {"2\r"}, V{"c50", "c13"}},
      {"after crlf nothing more", Source::Pipe, {"2\r\n"}, V{"c50", "c13"}},
      {"empty input", Source::Pipe, {}, V{}},
      {"a key that erases is a key", Source::Pipe, {"x\x7f"}, V{"c120", "c8", "c13"}},
      {"esc alone", Source::Pipe, {"\x1b"}, V{"c27", "c13"}},
      {"cut utf8 then the enter", Source::Pipe, {"\xc3"}, V{"c195", "c13"}},
      {"a terminal that hangs up adds nothing", Source::Terminal, {"1.5"}, V{"c49", "c46", "c53"}},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.name);
    KeyDecoder decoder(e.source);
    V keys;
    for (const std::string& chunk : e.chunks) {
      decoder.feed(chunk);
      for (auto& k : drain(decoder)) keys.push_back(k);
    }
    decoder.endOfInput();
    // The Enter still to come counts as held, so that the input is not taken
    // for used up before it has been read.
    EXPECT_EQ(decoder.holdsBytes(), e.keys.size() > keys.size());
    // For the cut "\xc3" both c195 and the Enter arrive only here, as the byte was held until the
    // input ended; for "2\n1.5" only the Enter is left.
    for (auto& k : drain(decoder)) keys.push_back(k);
    EXPECT_EQ(keys, e.keys);
    EXPECT_FALSE(decoder.holdsBytes());
    EXPECT_FALSE(decoder.next().has_value());  // one Enter, not one per call
  }

  // Keys thrown away (a break acted upon) leave no line to end.
  KeyDecoder decoder(Source::Pipe);
  decoder.feed("1.5");
  EXPECT_EQ(drain(decoder), (V{"c49", "c46", "c53"}));
  // The keys have already been taken, so what clear() must drop here is the record that a line was
  // begun. Without that, endOfInput() would add c13 as in the table above.
  decoder.clear();
  decoder.endOfInput();
  EXPECT_FALSE(decoder.holdsBytes());
  EXPECT_FALSE(decoder.next().has_value());
}

TEST(KeyDecoder, WaitsForTheRestOfASequence) {
  struct Split {
    const char* name;
    Source source;
    std::vector<std::string> chunks;
    V keys;
  };
  const Split splits[] = {
      {"csi in two", Source::Terminal, {"\x1b", "[D"}, V{"L"}},
      {"esc, a digit in the next read", Source::Terminal, {"\x1b", "1"}, V{"c27", "c49"}},
      {"csi in three", Source::Terminal, {"\x1b[", "1;5", "D"}, V{"N"}},
      {"utf8 in two", Source::Terminal, {"\xc3", "\xad"}, V{"c161"}},
      {"utf8 in three", Source::Pipe, {"\xe2", "\x96", "\x91"}, V{"c176"}},
      {"crlf in two reads", Source::Pipe, {"x\r", "\ny"}, V{"c120", "c13", "c121"}},
  };
  for (const Split& s : splits) {
    KeyDecoder decoder(s.source);
    V keys;
    for (std::size_t i = 0; i < s.chunks.size(); ++i) {
      decoder.feed(s.chunks[i]);
      for (auto& k : drain(decoder)) keys.push_back(k);
      // A chunk that ends inside a sequence must leave bytes held. The CR LF row is exempt,
      // because its CR is already a whole Enter. The name is compared as a std::string, since two
      // char pointers would compare by address.
      if (i + 1 < s.chunks.size() && s.name != std::string("crlf in two reads")) {
        EXPECT_TRUE(decoder.holdsBytes()) << s.name << " after chunk " << i;
      }
    }
    EXPECT_EQ(keys, s.keys) << s.name;
    EXPECT_FALSE(decoder.holdsBytes()) << s.name;
  }
}

TEST(KeyDecoder, LoneEscIsEscOnlyAtTheEndOfTheBurst) {
  KeyDecoder decoder(Source::Terminal);
  decoder.feed("\x1b");
  // The ESC has been fed but could be the first byte of "\x1b[D". Given out at once, it would turn
  // a Left arrow split across reads into three keys.
  EXPECT_FALSE(decoder.next().has_value());
  EXPECT_TRUE(decoder.holdsBytes());
  decoder.endOfBurst();
  EXPECT_EQ(drain(decoder), V{"c27"});
  // A new burst starts without the flag: ESC waits again.
  decoder.feed("a\x1b");
  EXPECT_EQ(drain(decoder), V{"c97"});
  EXPECT_TRUE(decoder.holdsBytes());
}

TEST(KeyDecoder, CursorReportIsNoKeyWhileExpected) {
  KeyDecoder decoder(Source::Terminal);
  // A cursor report has the form of a function key with a modifier: "\x1b[1;2R" is Shift+F3 in the
  // terminal table. So the decoder must be told to expect one, and the request covers a single
  // report; the keys around it come through in order.
  decoder.expectCursorReport();
  decoder.feed("x\x1b[12;34Ry\x1b[3;4R");
  // The first report is taken; the second one comes when none is expected.
  EXPECT_EQ(drain(decoder), (V{"c120", "c121", "N"}));
  auto report = decoder.takeCursorReport();
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->row, 12);
  EXPECT_EQ(report->column, 34);
  // Taking the report empties it, so one answer of the terminal cannot be used twice.
  EXPECT_FALSE(decoder.takeCursorReport().has_value());
  EXPECT_FALSE(decoder.awaitingCursorReport());

  KeyDecoder notExpected(Source::Terminal);
  notExpected.feed("\x1b[12;34R");
  EXPECT_EQ(drain(notExpected), V{"N"});
}

TEST(KeyDecoder, ClearForgetsHeldBytes) {
  KeyDecoder decoder(Source::Terminal);
  decoder.feed("ab\x1b[");
  ASSERT_EQ(describe(*decoder.next()), "c97");
  decoder.clear();
  EXPECT_FALSE(decoder.holdsBytes());
  EXPECT_FALSE(decoder.next().has_value());
  // Had clear() kept the open "\x1b[", this D would complete it to a Left arrow. The c68 shows
  // that it is a plain letter again.
  decoder.feed("D");
  EXPECT_EQ(drain(decoder), V{"c68"});
}

}  // namespace
}  // namespace portico
