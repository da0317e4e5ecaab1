// Many answer sets, typed into the program's own run in-process: every file
// that the run completes is read back to its end, and what the reader gives
// agrees with the frame asked for; the frames of more nodes than a 16-bit
// count holds and those of negative counts included.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "datos/datos_reader.hpp"
#include "runframe/program.hpp"
#include "support/exit_status.hpp"
#include "support/fake_host.hpp"
#include "support/file_test_support.hpp"
#include "textio/file_services.hpp"

namespace portico {
namespace {

using testing::FakeHost;
using testing::readWholeFile;
using testing::TempWorkingDir;

struct AnswerSet {
  int pisos = 0;
  int vanos = 0;
  std::vector<std::string> answers;
};

// Random answers: counts from -1 up (the least the program accepts), lengths
// and loads of every kind a user types (a repeat by 0, negatives, values too
// wide for their fields), titles of any printable characters.
AnswerSet randomAnswers(std::mt19937& random, int maxPisos, int maxVanos) {
  const auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  AnswerSet set;
  set.pisos = std::uniform_int_distribution<int>(-1, maxPisos)(random);
  set.vanos = std::uniform_int_distribution<int>(-1, maxVanos)(random);
  std::string title;
  const int length = std::uniform_int_distribution<int>(0, 40)(random);
  for (int i = 0; i < length; ++i) title.push_back(static_cast<char>(std::uniform_int_distribution<int>(32, 126)(random)));
  const std::vector<std::string> lengths = {"3", "0", "2.75", "-1", "12345.6", "0.001", "10000", "4.5", "-999.999"};
  // One length in four of any size up to 1e38, or at the top of the single
  // range: their running sums and their texts are the longest a coordinate
  // field overflows with (the largest single's text is a little above it).
  const std::vector<std::string> topOfRange = {"3.4028234E38", "-3.4028234E38", "1.7014117E38", "1E38"};
  const auto anyLength = [&] {
    const int kind = std::uniform_int_distribution<int>(0, 7)(random);
    if (kind < 6) return pick(lengths);
    if (kind == 6) return pick(topOfRange);
    const int digits = std::uniform_int_distribution<int>(100, 999)(random);
    const int exponent = std::uniform_int_distribution<int>(2, 38)(random);
    const bool negative = std::uniform_int_distribution<int>(0, 4)(random) == 0;
    char text[32];
    std::snprintf(text, sizeof text, "%s%d.%02dE%d", negative ? "-" : "", digits / 100, digits % 100, exponent);
    return std::string(text);
  };
  const std::vector<std::string> loads = {"0", "2", "-12.5", "100", "0.001", "9.996", "-0.001", "1.5"};
  set.answers = {title, std::to_string(set.pisos), std::to_string(set.vanos), pick({"1", "0", "-3", "2"}),
                 pick({"2100000", "0", "-1", "210000000", "2.5"})};
  for (int f = 0; f < set.pisos; ++f) set.answers.push_back(anyLength());
  for (int k = 0; k < set.vanos; ++k) set.answers.push_back(anyLength());
  set.answers.push_back(pick(loads));
  set.answers.push_back(pick(loads));
  return set;
}

// Runs the program with the answers; the DATOS it completed, or nothing.
std::optional<std::string> completedFile(const std::vector<std::string>& answers) {
  const TempWorkingDir dir;
  FakeHost host;
  for (const std::string& a : answers) host.typeLine(a);
  const auto os = hostFileServices();
  if (runFrame(host, host, *os) != testing::kStatusFinished) return std::nullopt;
  return readWholeFile("DATOS");
}

// The frame of a completed file, or nothing after a failure that says why.
std::optional<datos::Datos> readBack(const std::string& file) {
  try {
    return datos::readDatos(file);
  } catch (const datos::DatosError& e) {
    ADD_FAILURE() << "línea " << e.line() << ": " << e.message();
  }
  return std::nullopt;
}

// What the file of a frame of these floors and bays holds, counted here from
// the grid, and checked against what the reader gives.
void checkFrame(const datos::Datos& d, int pisos, int vanos) {
  const long long perLevel = vanos + 1;
  const long long nodes = perLevel * (pisos + 1);
  const long long counted = static_cast<std::int16_t>(static_cast<std::uint16_t>(nodes & 0xFFFF));
  EXPECT_EQ(d.numNudos, counted);
  EXPECT_EQ(d.endsIn, "");
  const long long held = std::max(counted, 0LL);
  ASSERT_EQ(static_cast<long long>(d.abscisas.size()), held);
  ASSERT_EQ(static_cast<long long>(d.ordenadas.size()), held);
  std::size_t bars = 0;
  std::size_t beams = 0;
  for (long long n = 1; n <= held; ++n) {
    const long long level = (n - 1) / perLevel;
    if (level > 0 && n % perLevel != 0 && n + 1 <= held) ++beams;
    if (level < pisos && n + perLevel <= held) ++bars;
  }
  bars += beams;
  EXPECT_EQ(d.barras.size(), bars);
  EXPECT_EQ(d.cargasBarras.size(), beams);
  for (const datos::DatosBar& b : d.barras) {
    ASSERT_TRUE(b.from >= 1 && b.from <= held && b.to >= 1 && b.to <= held);
  }
  const long long supports = std::min(std::max(perLevel, 0LL), held);
  EXPECT_EQ(static_cast<long long>(d.apoyos.size()), supports);
  for (const datos::DatosSupport& s : d.apoyos) EXPECT_TRUE(s.fixedX && s.fixedY && s.fixedRotation);
  // A load at the first node of every floor that the file holds under its own number.
  long long loads = 0;
  for (long long f = 1; f <= pisos; ++f) loads += perLevel * f + 1 <= std::min(held, 32767LL) ? 1 : 0;
  EXPECT_EQ(static_cast<long long>(d.cargasNudos.size()), loads);
  // Notes exactly where the counts disagree with the frame.
  const bool agree = perLevel >= 1 && pisos >= 0 && nodes == counted;
  // Left out: the nodes past the count, the supports of -1 floors, the
  // nodal loads of -1 bays; and -1 floors of -1 bays count a bar and a beam
  // load (the product of two negatives) that are not there.
  const bool leftOut = held < nodes || (pisos < 0 && perLevel > 0) || (perLevel == 0 && pisos > 0) ||
                       (pisos < 0 && vanos < 0);
  EXPECT_EQ(!d.notes.empty(), !agree && leftOut) << (d.notes.empty() ? "" : d.notes[0]);
}

TEST(DatosProperty, EveryCompletedFileIsReadToItsEnd) {
  std::mt19937 random(20261224);
  int completed = 0;
  for (int run = 0; run < 300; ++run) {
    const AnswerSet set = randomAnswers(random, 12, 12);
    SCOPED_TRACE("run " + std::to_string(run) + ": " + std::to_string(set.pisos) + " floors, " +
                 std::to_string(set.vanos) + " bays");
    const std::optional<std::string> file = completedFile(set.answers);
    if (!file) continue;
    ++completed;
    const std::optional<datos::Datos> d = readBack(*file);
    ASSERT_TRUE(d.has_value());
    checkFrame(*d, set.pisos, set.vanos);
  }
  // Most answer sets complete their file; the rest end in a run-time error.
  EXPECT_GT(completed, 100);
}

// Frames past 32767 nodes, whose counts and node numbers wrap, and the
// negative counts: a few, for they are large.
TEST(DatosProperty, FramesWhoseCountsWrapOrAreNegative) {
  struct Size {
    int pisos, vanos;
  };
  for (const Size size : {Size{180, 181}, Size{200, 200}, Size{4, 16382}, Size{16382, 4}, Size{-1, 5}, Size{3, -1}}) {
    SCOPED_TRACE(std::to_string(size.pisos) + " floors, " + std::to_string(size.vanos) + " bays");
    std::vector<std::string> answers = {"GRANDE", std::to_string(size.pisos), std::to_string(size.vanos), "1", "2100000"};
    for (int f = 0; f < size.pisos; ++f) answers.push_back(f == 0 ? "3" : "0");  // 0 repeats the height before
    for (int k = 0; k < size.vanos; ++k) answers.push_back(k == 0 ? "5" : "0");
    answers.push_back("2");
    answers.push_back("1.5");
    const std::optional<std::string> file = completedFile(answers);
    ASSERT_TRUE(file.has_value()) << "the run did not complete its file";
    const std::optional<datos::Datos> d = readBack(*file);
    ASSERT_TRUE(d.has_value());
    checkFrame(*d, size.pisos, size.vanos);
  }
}

}  // namespace
}  // namespace portico
