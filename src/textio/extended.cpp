#include "textio/extended.hpp"

#include <array>
#include <bit>
#include <stdexcept>
#include <vector>

#include "textio/bit_copy.hpp"

namespace portico {

namespace {

__extension__ typedef unsigned __int128 u128;

int bitLength(u128 v) {
  const auto high = static_cast<std::uint64_t>(v >> 64);
  if (high != 0) return 128 - std::countl_zero(high);
  return 64 - std::countl_zero(static_cast<std::uint64_t>(v));
}

// Whether a value whose bits below the kept part are `dropped` (out of a range
// whose half is `half`), with more nonzero bits below those when `sticky`, rounds
// its kept part up: to nearest, ties to even.
bool roundsUp(u128 dropped, u128 half, bool sticky, bool keptIsOdd) {
  if (dropped != half) return dropped > half;
  return sticky || keptIsOdd;
}

// m * 2^e, with further nonzero bits below m when sticky, rounded to nearest
// even with a 64-bit significand. m is not zero.
Extended round64(bool negative, u128 m, int e, bool sticky) {
  const int length = bitLength(m);
  if (length <= 64) {
    // Exact (sticky is never set with so short an m).
    const int shift = 64 - length;
    return {negative, static_cast<std::uint64_t>(m) << shift, e - shift};
  }
  const int shift = length - 64;
  auto kept = static_cast<std::uint64_t>(m >> shift);
  const u128 dropped = m & ((u128{1} << shift) - 1);
  if (roundsUp(dropped, u128{1} << (shift - 1), sticky, (kept & 1) != 0)) {
    ++kept;
    if (kept == 0) {  // carried out of the top bit: 2^64
      return {negative, std::uint64_t{1} << 63, e + shift + 1};
    }
  }
  return {negative, kept, e + shift};
}

// a / d rounded to nearest even with a 64-bit significand; a and d not zero.
// The numerator is shifted so that the quotient has exactly 64 bits; then the
// remainder decides: above half of d rounds up, exactly half is a tie to even.
Extended divide64(bool negative, std::uint64_t a, std::uint64_t d, int e) {
  int shift = 63 + bitLength(d) - bitLength(a);  // >= 0 for a < 2^64
  u128 n = u128{a} << shift;
  if (n / d < (u128{1} << 63)) {
    ++shift;
    n <<= 1;  // n < 2^(64 + bitLength(d)) <= 2^128
  }
  auto q = static_cast<std::uint64_t>(n / d);
  const u128 r = n % d;
  if (roundsUp(2 * r, u128{d}, false, (q & 1) != 0)) {
    ++q;
    if (q == 0) return {negative, std::uint64_t{1} << 63, e - shift + 1};
  }
  return {negative, q, e - shift};
}

// A power of ten as a 64-bit significand and an exponent.
struct Power {
  std::uint64_t significand;
  int exponent;
};

// A multiword integer (little-endian words) cut to its top 128 bits: the value
// is bits * 2^exponent plus something below, nonzero when sticky.
struct Top {
  u128 bits;
  int exponent;
  bool sticky;
};

Top topBits(const std::vector<std::uint64_t>& words) {
  const int length = static_cast<int>(words.size() - 1) * 64 + bitLength(words.back());
  if (length <= 128) {
    u128 v = 0;
    for (std::size_t i = words.size(); i-- > 0;) v = (v << 64) | words[i];
    return {v, 0, false};
  }
  const int shift = length - 128;
  const auto wordShift = static_cast<std::size_t>(shift / 64);
  const int bitShift = shift % 64;
  auto word = [&](std::size_t i) { return i < words.size() ? words[i] : std::uint64_t{0}; };
  auto shifted = [&](std::size_t i) {  // the 64 bits from bit (i * 64 + shift) on
    const std::uint64_t low = word(i + wordShift) >> bitShift;
    return bitShift == 0 ? low : low | (word(i + wordShift + 1) << (64 - bitShift));
  };
  bool sticky = bitShift != 0 && (words[wordShift] << (64 - bitShift)) != 0;
  for (std::size_t i = 0; i < wordShift; ++i) sticky = sticky || words[i] != 0;
  return {(u128{shifted(1)} << 64) | shifted(0), shift, sticky};
}

// 10^n for n = 0 .. kMaxDecimalScale, each the exact power correctly rounded
// (nearest, ties to even) to 64 bits, worked out once in multiword integers.
const std::array<Power, kMaxDecimalScale + 1>& powersOfTen() {
  static const auto table = [] {
    std::array<Power, kMaxDecimalScale + 1> powers{};
    std::vector<std::uint64_t> words{1};  // little-endian, exact 10^n
    for (int n = 0; n <= kMaxDecimalScale; ++n) {
      if (n > 0) {
        std::uint64_t carry = 0;
        for (auto& w : words) {
          const u128 p = u128{w} * 10 + carry;
          w = static_cast<std::uint64_t>(p);
          carry = static_cast<std::uint64_t>(p >> 64);
        }
        if (carry != 0) words.push_back(carry);
      }
      const Top top = topBits(words);
      const Extended rounded = round64(false, top.bits, top.exponent, top.sticky);
      powers[static_cast<std::size_t>(n)] = {rounded.significand, rounded.exponent};
    }
    return powers;
  }();
  return table;
}

constexpr std::uint64_t exactPowerOfTen(int n) {
  std::uint64_t p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

}  // namespace

Extended decimalToExtended(bool negative, std::uint64_t digits, int scale) {
  if (scale < -kMaxDecimalScale || scale > kMaxDecimalScale) {
    throw std::invalid_argument("decimalToExtended: scale out of range");
  }
  if (digits == 0) return {negative, 0, 0};
  const int n = scale < 0 ? -scale : scale;
  if (n <= 18) {
    // 10^n is exact: the product or quotient is rounded once.
    const std::uint64_t power = exactPowerOfTen(n);
    if (scale >= 0) return round64(negative, u128{digits} * power, 0, false);
    return divide64(negative, digits, power, 0);
  }
  // Above 10^18 the power comes from a table of 10^n correctly rounded to a
  // 64-bit significand (nearest, ties to even; exact up to 10^27, while 5^n still
  // fits in 64 bits), and the digits are multiplied or divided by it with a
  // second rounding. This is the choice for forming 10^n in extended precision:
  // the best power that precision can hold, rather than one worked out as
  // 2^(n log2 10) with its own errors. The result is that of two rounded
  // extended steps, which is not always the correctly rounded decimal value.
  const Power& p = powersOfTen()[static_cast<std::size_t>(n)];
  if (scale > 0) return round64(negative, u128{digits} * p.significand, p.exponent, false);
  return divide64(negative, digits, p.significand, -p.exponent);
}

Extended extendedFromInteger(std::int64_t value) {
  const bool negative = value < 0;
  // The magnitude in unsigned arithmetic, so that the most negative value is fine.
  const std::uint64_t magnitude =
      negative ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
  if (magnitude == 0) return {};
  return round64(negative, magnitude, 0, false);
}

std::optional<float> roundToSingle(const Extended& value) {
  const std::uint32_t sign = value.negative ? 0x80000000u : 0u;
  if (value.isZero()) return bitCopy<float>(sign);
  // The value lies in [2^top, 2^(top+1)); a single keeps 24 bits, and nothing
  // below 2^-149 (the subnormals).
  const int top = value.exponent + 63;
  const int quantum = top - 23 > -149 ? top - 23 : -149;
  const int shift = quantum - value.exponent;  // at least 40
  std::uint64_t m = 0;
  if (shift <= 64) {
    const u128 s = value.significand;
    m = static_cast<std::uint64_t>(s >> shift);
    const u128 dropped = s & ((u128{1} << shift) - 1);
    if (roundsUp(dropped, u128{1} << (shift - 1), false, (m & 1) != 0)) ++m;
  }  // else: below half of the smallest subnormal, so it rounds to zero
  if (m == 0) return bitCopy<float>(sign);
  int q = quantum;
  if (m == (std::uint64_t{1} << 24)) {  // rounded up to the next power of two
    m >>= 1;
    ++q;
  }
  std::uint32_t bits;
  if (m >= (std::uint64_t{1} << 23)) {
    const int biased = q + 23 + 127;
    if (biased >= 255) return std::nullopt;
    bits = (static_cast<std::uint32_t>(biased) << 23) | (static_cast<std::uint32_t>(m) & 0x7FFFFFu);
  } else {
    bits = static_cast<std::uint32_t>(m);  // a subnormal: q is -149
  }
  return bitCopy<float>(sign | bits);
}

std::optional<std::int16_t> roundToInt16(const Extended& value) {
  if (value.isZero()) return std::int16_t{0};
  // 2^16 or more in magnitude cannot fit, however it rounds.
  if (value.exponent + 63 >= 16) return std::nullopt;
  const int shift = -value.exponent;  // at least 49
  std::uint64_t n = 0;
  if (shift <= 64) {
    const u128 s = value.significand;
    n = static_cast<std::uint64_t>(s >> shift);
    const u128 dropped = s & ((u128{1} << shift) - 1);
    if (roundsUp(dropped, u128{1} << (shift - 1), false, (n & 1) != 0)) ++n;
  }  // else: below one half, so it rounds to zero
  if (value.negative) {
    if (n > 32768) return std::nullopt;
    return static_cast<std::int16_t>(-static_cast<std::int32_t>(n));
  }
  if (n > 32767) return std::nullopt;
  return static_cast<std::int16_t>(n);
}

}  // namespace portico
