/*
 * Runs LineInput against a FakeHost that serves scripted keys and records what reaches the screen.
 * Keys are queued on the host first; readAnswer() then shows the prompt, echoes and edits until
 * Enter, and nextNumber() or nextText() take items from the answer from left to right. The screen
 * is compared through the model that Console keeps. Some tests pass the numbers on to toInt16()
 * and toSingle(), which throw error 6 when a value does not fit. A break, or keys that run out
 * before Enter, leaves readAnswer() as an EndRequest.
 */
#include "textio/line_input.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runframe/stop.hpp"
#include "support/fake_host.hpp"

namespace portico {
namespace {

using testing::FakeHost;
using testing::HostEvent;
using Kind = HostEvent::Kind;

// Sign, significand and exponent are written apart, so two values match only if their
// representations do, and -0 differs from 0. The cast fits the argument to %llX whatever type
// std::uint64_t is.
std::string show(const Extended& x) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%c0x%016llX*2^%d", x.negative ? '-' : '+',
                static_cast<unsigned long long>(x.significand), x.exponent);
  return buffer;
}

// The value is digits times ten to the power of scale: dec(5, -1) is 0.5, and neg(125, -3) is
// -0.125.
Extended dec(std::uint64_t digits, int scale = 0) {
  return decimalToExtended(false, digits, scale);
}
Extended neg(std::uint64_t digits, int scale = 0) {
  return decimalToExtended(true, digits, scale);
}

class LineInputTest : public ::testing::Test {
 protected:
  // Replaces the whole set, including queued keys and recorded events, so a test calls it before
  // it queues anything.
  void make(CursorPosition start = {1, 1}, int width = 80) {
    // The old input and console go before the host they were built on is replaced; the new ones
    // are then built in the opposite order.
    input.reset();
    console.reset();
    host = std::make_unique<FakeHost>(width, start);
    console = std::make_unique<Console>(*host, *host);
    input = std::make_unique<LineInput>(*console, *host);
  }
  void SetUp() override { make(); }

  // Types the bytes and Enter, and asks.
  void answerWith(std::string_view typed, std::string_view prompt = "? ") {
    // Queued before the question is asked, because readAnswer() returns only once it has met the
    // Enter.
    host->typeLine(typed);
    input->readAnswer(prompt);
  }

  const ScreenModel& screen() const { return console->screen(); }
  std::string row(int r) const { return testing::modelRow(screen(), r); }
  void expectCursor(int r, int c) const {
    EXPECT_EQ(screen().row, r);
    EXPECT_EQ(screen().column, c);
  }

  // Members are destroyed in reverse order of declaration, so this order takes input down first
  // and the host last.
  std::unique_ptr<FakeHost> host;
  std::unique_ptr<Console> console;
  std::unique_ptr<LineInput> input;
};

std::string blanks(std::size_t n) {
  return std::string(n, ' ');
}

// Only the first item of each answer is read. A number ends at the first character that cannot
// continue it, so "12abc" is 12, but a malformed one is 0 and no error: "12e" lacks its exponent
// digits and gives 0, while in "12 e" the blank ends the number at 12.
TEST_F(LineInputTest, NumericAnswers) {
  // At most 18 digits are accepted, leading zeros included. The scale is the exponent less the
  // digits after the point and must lie within -306 and 306: "0.0000000000000001e322" has 16 such
  // digits, and 322 - 16 = 306 passes; with 17 digits and e324 it is 307, and the result is 0.
  struct Case {
    const char* typed;
    // Numbers after & are hexadecimal, octal (also without a letter) or binary, and their 16 bits
    // are read as signed: &H7FFF is 32767, &H8000 is -32768, &HFFFF is -1. More than 16 bits give
    // 0. A digit outside the base ends the number, so &19 is 1, while &o8 has no digit at all and
    // is 0.
    Extended value;
  } cases[] = {
      {"", dec(0)},
      {"42", dec(42)},
      {" \t 42", dec(42)},
      {"2,5", dec(2)},
      {"1.5e3", dec(1500)},
      {".5", dec(5, -1)},
      {"5.", dec(5)},
      {"+7", dec(7)},
      {"-7", neg(7)},
      {"-0", neg(0)},
      {"1D2", dec(100)},
      {"1d2", dec(100)},
      {"1E+2", dec(100)},
      {"1e-2", dec(1, -2)},
      {"-1.25E-1", neg(125, -3)},
      {"12e", dec(0)},
      {"12e+", dec(0)},
      {"12e-x", dec(0)},
      {"12 e", dec(12)},
      {"1e400", dec(0)},
      {"1e325", dec(0)},
      {"1e324x", dec(0)},  // exponent allowed, but the scale is beyond 306
      {"1e306", dec(1, 306)},
      {"1e-306", dec(1, -306)},
      {"1e-307", dec(0)},
      {"10e-307", dec(0)},  // the scale counts, not the value
      {"0.0000000000000001e322", dec(1, 306)},
      {"0.00000000000000001e324", dec(0)},  // scale 307
      {"abc", dec(0)},
      {"-", dec(0)},
      {"- 5", dec(0)},
      {".", dec(0)},
      {"-.", dec(0)},
      {"e5", dec(0)},
      {"007", dec(7)},
      {"123456789012345678", dec(123456789012345678u)},
      {"12345678.9012345678", dec(123456789012345678u, -10)},
      {"1234567890123456789", dec(0)},
      {"0000000000000000007", dec(0)},  // 19 digits, leading zeros counted
      {"0.000000000000000007", dec(0)},
      {"3.5m", dec(35, -1)},
      {"1.2.3", dec(12, -1)},
      {"12 34", dec(12)},
      {"12%", dec(12)},
      {"12!", dec(12)},
      {"12#", dec(12)},
      {"12abc", dec(12)},
      {"&H1F", dec(31)},
      {"&h1f", dec(31)},
      {"&777", dec(511)},
      {"&O17", dec(15)},
      {"&o17", dec(15)},
      {"&Q17", dec(15)},
      {"&q17", dec(15)},
      {"&B101", dec(5)},
      {"&b101", dec(5)},
      {"&HFFFF", neg(1)},
      {"&H8000", neg(32768)},
      {"&H7FFF", dec(32767)},
      {"&177777", neg(1)},
      {"&H10000", dec(0)},
      {"&200000", dec(0)},
      {"&H0000000001", dec(1)},
      {"&", dec(0)},
      {"&H", dec(0)},
      {"&HG", dec(0)},
      {"&o8", dec(0)},
      {"&B2", dec(0)},
      {"&19", dec(1)},
      {"-&H1", dec(0)},
      {" &hffff,3", neg(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // The rows share one LineInput, so each also shows that nothing of the previous answer is left
    // over.
    answerWith(c.typed);
    EXPECT_EQ(show(input->nextNumber()), show(c.value));
  }
}

// Each call goes on where the last one stopped. Blanks, or one comma with blanks around it,
// separate items; nothing between two commas is 0, and so is every item asked for after the end.
TEST_F(LineInputTest, ItemsFollowOneAnother) {
  struct Case {
    const char* typed;
    // In "1e3255" the exponent grows from 3 to 32, and the next digit would make it 325. That item
    // is 0, and the following one starts at the unread "55". In "1e-3245" the 324 is still read,
    // so only "5" remains.
    std::vector<Extended> numbers;
  } cases[] = {
      {"2,5", {dec(2), dec(5)}},
      {"12 34", {dec(12), dec(34)}},
      {"1 , 2", {dec(1), dec(2)}},
      {"1,,2", {dec(1), dec(0), dec(2)}},
      {"&H1F , 7", {dec(31), dec(7)}},
      {"1e,2", {dec(0), dec(2)}},  // the comma after a malformed number is skipped too
      {"7", {dec(7), dec(0), dec(0)}},
      // The exponent's digits are read while they stay at or below 324: 325 is not.
      {"1e3255", {dec(0), dec(55)}},
      {"1e-3245", {dec(0), dec(5)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    answerWith(c.typed);
    for (const auto& expected : c.numbers) EXPECT_EQ(show(input->nextNumber()), show(expected));
  }
}

// An unquoted item loses its leading blanks but keeps its trailing ones. A quote has meaning only
// as the first character of an item: a"b" keeps both of its quotes. Without a closing quote the
// item takes the rest of the answer, commas included.
TEST_F(LineInputTest, TextAnswers) {
  struct Case {
    std::string typed;
    std::vector<std::string> texts;
  } cases[] = {
      {"", {""}},
      {"abc, def", {"abc", "def"}},
      {"\"abc, def\"", {"abc, def"}},
      {"\"abc, def", {"abc, def", ""}},
      {"\"", {""}},
      {"   abc  ", {"abc  "}},
      {"a\"b\"", {"a\"b\""}},
      {"\"ab\"  ,x", {"ab", "x"}},
      {"\"ab\" cd", {"ab", "cd"}},
      {",x", {"", "x"}},
      {"P\xa2rtico 1", {"P\xa2rtico 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    answerWith(c.typed);
    for (const auto& expected : c.texts) EXPECT_EQ(input->nextText(), expected);
  }
}

TEST_F(LineInputTest, StoringIntoAnInteger) {
  struct Case {
    const char* typed;
    // Empty where an overflow is expected. Halves go to the even neighbour, 2.5 to 2 and 3.5 to 4,
    // and the range applies to the rounded value: 32767.5 becomes 32768 and fails, while -32768.5
    // becomes -32768 and fits.
    std::optional<std::int16_t> stored;
  } cases[] = {
      {"2.5", 2},       {"3.5", 4},         {"-2.5", -2},        {"-0.4", 0},
      {"32767", 32767}, {"-32768", -32768}, {"32767.5", {}},     {"-32768.5", -32768},
      {"32768", {}},    {"-32769", {}},     {"&HFFFF", -1},      {"1e5", {}},
      {"", 0},          {"1e-300", 0},      {"32767.49", 32767},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    answerWith(c.typed);
    const Extended value = input->nextNumber();
    if (c.stored) {
      EXPECT_EQ(toInt16(value), *c.stored);
      continue;
    }
    try {
      toInt16(value);
      // Without this line a conversion that throws nothing would pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const RunTimeError& e) {
      EXPECT_EQ(e.number, 6);
      EXPECT_EQ(e.location, locationNumber(Location::ToInt16));
    }
  }
  answerWith("32768");
  try {
    // The second argument replaces the location that the error carries by default; the error
    // number stays 6.
    toInt16(input->nextNumber(), Location::StoreNumPisos);
    ADD_FAILURE() << "no error";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.number, 6);
    EXPECT_EQ(e.location, locationNumber(Location::StoreNumPisos));
  }
}

TEST_F(LineInputTest, StoringIntoAReal) {
  struct Case {
    const char* typed;
    // Only values too large are errors. 3.4028235e38 is the largest finite float; 1.4e-45 rounds
    // to the smallest one above zero, 2 to the power -149, and 1e-50 quietly becomes 0.
    std::optional<float> stored;
  } cases[] = {
      {"1e38", 1e38f}, {"1e39", {}},   {"-1e39", {}},          {"1e306", {}},
      {"0.1", 0.1f},   {"&HFFFF", -1}, {"1e-50", 0.0f},        {"3.4028235e38", 3.4028235e38f},
      {"-2.5", -2.5f}, {"", 0.0f},     {"1.4e-45", 0x1p-149f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    answerWith(c.typed);
    const Extended value = input->nextNumber();
    if (c.stored) {
      // Compared by bits, because == takes -0 and 0 for equal.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(toSingle(value)),
                std::bit_cast<std::uint32_t>(*c.stored));
      continue;
    }
    try {
      toSingle(value);
      ADD_FAILURE() << "no error";
    } catch (const RunTimeError& e) {
      EXPECT_EQ(e.number, 6);
      EXPECT_EQ(e.location, locationNumber(Location::ToSingle));
    }
  }
  answerWith("-1e-50");
  // The value underflows to zero but keeps its minus sign, which only signbit() can show.
  EXPECT_TRUE(std::signbit(toSingle(input->nextNumber(), Location::StoreModElast)));
}

TEST_F(LineInputTest, PromptEchoAndTheCursorAroundTheWait) {
  make({3, 1});
  answerWith("12", "N = ");
  // C is a written cell, P a cursor position with + for shown and - for hidden, L a new line. The
  // four cells of the prompt put the cursor in column 5, where it is shown for the wait; Enter
  // hides it in column 7 before the line starts.
  EXPECT_EQ(describe(host->events()),
            "C(3,1,'N') C(3,2,' ') C(3,3,'=') C(3,4,' ') P(3,5,-) P(3,5,+) "
            "C(3,5,'1') P(3,6,+) C(3,6,'2') P(3,7,+) P(3,7,-) L P(4,1,-)");
  EXPECT_EQ(row(3), "N = 12" + blanks(74));
  EXPECT_EQ(input->answer(), "12");
  EXPECT_EQ(host->lastWait(), std::chrono::milliseconds(50));
}

TEST_F(LineInputTest, EditingKeys) {
  const Key bs = Key::character(8);
  const Key esc = Key::character(27);
  const Key left = Key::left();
  // A key without a character still adds a byte 0 to the answer and takes a cell, so one erasing
  // key removes it like any other character.
  const Key up = Key::noCharacter();
  auto ch = [](char c) { return Key::character(static_cast<std::uint8_t>(c)); };
  struct Case {
    const char* what;
    std::vector<Key> keys;
    std::string answer;
    std::string shown;  // row 1 after the prompt "> "
  } cases[] = {
      {"backspace", {ch('1'), ch('2'), bs, ch('3')}, "13", "13"},
      {"left arrow", {ch('1'), ch('2'), left, ch('3')}, "13", "13"},
      {"nothing to erase", {bs, left, bs, ch('7')}, "7", "7"},
      {"escape", {ch('1'), ch('2'), ch('3'), esc, ch('4'), ch('5')}, "45", "45"},
      {"escape with nothing", {esc, esc}, "", ""},
      {"escape then backspace", {ch('9'), esc, bs}, "", ""},
      {"key without a character",
       {ch('a'), ch('b'), up, ch('c')},
       std::string("ab\0c", 4),
       std::string("ab\0c", 4)},
      {"erasing a key without a character", {ch('a'), up, bs, ch('c')}, "ac", "ac"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    make({1, 1});
    for (const Key& k : c.keys) host->press(k);
    host->pressEnter();
    input->readAnswer("> ");
    EXPECT_EQ(input->answer(), c.answer);
    // The prompt takes 2 of the 80 columns, which leaves 78. Erasing must stop there: with nothing
    // typed, Backspace, Left and Esc leave the prompt as it is.
    EXPECT_EQ(row(1), "> " + c.shown + blanks(78 - c.shown.size()));
    expectCursor(2, 1);
  }
}

TEST_F(LineInputTest, ErasingAnAnswerThatWrapped) {
  make({3, 1});
  // 75 columns of prompt leave five cells in row 3, so "01234" stands there and "56789" in row 4.
  // Six Backspaces erase 9 down to 4 and must cross back into row 3, where the cursor ends in
  // column 80.
  const std::string prompt(75, 'p');
  host->type("0123456789");
  for (int i = 0; i < 6; ++i) host->press(Key::character(8));
  host->pressEnter();
  input->readAnswer(prompt);
  EXPECT_EQ(input->answer(), "0123");
  EXPECT_EQ(row(3), prompt + "0123 ");
  EXPECT_EQ(row(4), blanks(80));
  expectCursor(4, 1);  // the new line after the answer, from row 3, column 80

  // Esc after an answer that wrapped: both rows' part goes, the prompt stays.
  make({3, 1});
  host->type("0123456789");
  host->press(Key::character(27));
  host->pressEnter();
  host->clearEvents();
  input->readAnswer(prompt);
  EXPECT_EQ(row(3), prompt + blanks(5));
  EXPECT_EQ(row(4), blanks(80));
  EXPECT_EQ(input->answer(), "");
  // Enter came with the cursor just after the prompt: hidden there, then the new line.
  const std::string all = describe(host->events());
  // 20 is the length of the expected tail, so the two change together. Comparing only the end
  // skips the events of echoing and erasing.
  EXPECT_EQ(all.substr(all.size() - 20), "P(3,76,-) L P(4,1,-)") << all;
  expectCursor(4, 1);
}

TEST_F(LineInputTest, AnswerEndingInTheLastColumnLeavesABlankRow) {
  make({5, 1});
  // 70 and 10 characters fill row 5 exactly, so the cursor is already at the start of row 6 when
  // Enter moves it on to row 7.
  answerWith("0123456789", std::string(70, 'q'));
  expectCursor(7, 1);
  EXPECT_EQ(row(6), blanks(80));
  EXPECT_EQ(input->nextNumber(), dec(123456789));
}

TEST_F(LineInputTest, TheAnswerHoldsAtMost255Bytes) {
  make({1, 1});
  host->type(std::string(256, 'x'));
  host->pressEnter();
  input->readAnswer("");
  EXPECT_EQ(input->answer(), std::string(255, 'x'));
  EXPECT_EQ(host->count(Kind::CellWritten), 255);  // the 256th is not echoed
  EXPECT_EQ(host->toneCount(), 0);
  // With an empty prompt, 255 cells fill three rows of 80 and 15 columns of the fourth.
  EXPECT_EQ(row(4), std::string(15, 'x') + blanks(65));

  make({1, 1});
  host->type(std::string(256, 'x'));
  host->press(Key::character(8));
  // Of the 256 x's 255 were kept, and Backspace removes a kept one, not the dropped one. That
  // leaves 254 and room for the "y"; the "z" is dropped again.
  host->type("yz");
  host->pressEnter();
  input->readAnswer("");
  EXPECT_EQ(input->answer(), std::string(254, 'x') + "y");
  EXPECT_EQ(row(4), std::string(14, 'x') + "y" + blanks(65));
}

TEST_F(LineInputTest, UpArrowInsideANumberAndInsideTheTitle) {
  host->type("1");
  host->press(Key::noCharacter());
  host->typeLine("2");
  input->readAnswer("? ");
  // The byte 0 that the arrow left in the answer ends the number, so the 2 after it is not joined
  // to make 12.
  EXPECT_EQ(input->nextNumber(), dec(1));

  host->type("1");
  host->press(Key::noCharacter());
  host->typeLine("2");
  input->readAnswer("? ");
  // A text item keeps the byte 0. The literal is split because \02 would be read as one octal
  // escape, and the length 3 carries it past the zero.
  EXPECT_EQ(input->nextText(), std::string("1\0"
                                           "2",
                                           3));
  EXPECT_EQ(screen().at(2, 4).byte, 0);  // the blank cell of byte 0
}

TEST_F(LineInputTest, TypedControlCharactersAreKeptAndAct) {
  make({4, 1});
  answerWith("\a5", "? ");
  EXPECT_EQ(host->toneCount(), 1);
  EXPECT_EQ(input->answer(), "\a5");

  make({4, 1});
  answerWith("\t5", "? ");  // a tab is a blank for the item readers
  // The prompt leaves the cursor in column 3, and the echoed tab moves it to column 9.
  EXPECT_EQ(screen().at(4, 9).byte, '5');
  EXPECT_EQ(input->nextNumber(), dec(5));

  make({4, 1});
  answerWith("1\f2", "? ");
  EXPECT_EQ(row(1), "2" + blanks(79));  // the echo of Ctrl+L cleared the screen
  EXPECT_EQ(row(4), blanks(80));
  EXPECT_EQ(input->answer(), "1\f2");

  make({4, 1});
  answerWith("1\n2", "? ");
  // A line feed inside the answer does not end the question; its echo moves the cursor to the
  // start of the next row.
  EXPECT_EQ(screen().at(5, 1).byte, '2');
  EXPECT_EQ(input->nextNumber(), dec(1));
  EXPECT_EQ(input->nextNumber(), dec(2));  // line feed is a blank
}

TEST_F(LineInputTest, WaitsPollingTheBreakKeyBetweenKeys) {
  host->type("4");
  host->idle(3);
  host->typeLine("2");
  input->readAnswer("? ");
  EXPECT_EQ(input->nextNumber(), dec(42));
  // One call for the "4", three idle ones, then the "2" and Enter.
  EXPECT_EQ(host->nextKeyCalls(), 6);
  EXPECT_EQ(host->lastWait(), std::chrono::milliseconds(50));

  // A break pressed during the idle waits ends the question at the next poll.
  make({2, 1});
  host->type("1");
  host->requestBreakAfterKeys(1);
  host->idle(3);
  host->typeLine("2");
  EXPECT_THROW(input->readAnswer("? "), EndRequest);
  // The break is noticed before a second key is asked for, so the "2" and Enter are still queued
  // and get discarded.
  EXPECT_EQ(host->nextKeyCalls(), 1);
  EXPECT_EQ(host->keysDiscarded(), 2u);
}

TEST_F(LineInputTest, BreakWhileWaitingEndsTheProgram) {
  make({6, 1});
  host->type("12");
  host->requestBreakAfterKeys(2);
  host->typeLine("34");
  // The break comes after "1" and "2" have been echoed: nine cells of prompt and two of answer
  // leave the cursor in column 12.
  EXPECT_THROW(input->readAnswer("Altura = "), EndRequest);
  EXPECT_EQ(host->keysLeft(), 0u);
  EXPECT_EQ(host->keysDiscarded(), 3u);  // "34" and Enter
  EXPECT_EQ(row(6), "Altura = 12" + blanks(69));
  expectCursor(6, 12);  // no new line, no message
  EXPECT_EQ(host->count(Kind::LineStarted), 0);

  // A break before the question: the prompt shows, no key is read.
  make({6, 1});
  host->requestBreak();
  host->typeLine("5");
  EXPECT_THROW(input->readAnswer("? "), EndRequest);
  EXPECT_EQ(host->keysRead(), 0u);
  EXPECT_EQ(host->keysDiscarded(), 2u);
  EXPECT_EQ(row(6), "? " + blanks(78));

  // Input that runs out without Enter.
  make({6, 1});
  host->type("5");
  // The keys run out before an Enter, so the "5" is not accepted as an answer and the wait does
  // not go on for ever.
  EXPECT_THROW(input->readAnswer("? "), EndRequest);
}

TEST_F(LineInputTest, EachQuestionReplacesTheAnswer) {
  answerWith("abc, def");
  EXPECT_EQ(input->nextText(), "abc");
  answerWith("7");
  EXPECT_EQ(input->nextText(), "7");
  // Had the unread "def" of the first answer survived, it would turn up here; instead the item
  // past the end is empty.
  EXPECT_EQ(input->nextText(), "");
}

}  // namespace
}  // namespace portico
