#include "textio/number_text.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "runframe/stop.hpp"
#include "textio/bit_copy.hpp"

namespace portico {
namespace {

// A natural number of up to 84 limbs of 32 bits: enough for the largest exact
// expansion a double needs, the 53-bit significand of the smallest subnormal
// times 5^1074 (about 2547 bits). It lives on the stack; nothing is allocated.
class BigNat {
 public:
  explicit BigNat(std::uint64_t value) {
    limbs_[0] = static_cast<std::uint32_t>(value);
    limbs_[1] = static_cast<std::uint32_t>(value >> 32);
    size_ = limbs_[1] != 0 ? 2 : (limbs_[0] != 0 ? 1 : 0);
  }

  bool isZero() const { return size_ == 0; }

  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < size_; ++i) {
      const std::uint64_t product = std::uint64_t{limbs_[i]} * factor + carry;
      limbs_[i] = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs_[size_++] = static_cast<std::uint32_t>(carry);
  }

  void shiftLeft(int bits) {
    const int whole = bits / 32;
    const int part = bits % 32;
    if (part != 0) {
      std::uint32_t carry = 0;
      for (int i = 0; i < size_; ++i) {
        const std::uint32_t limb = limbs_[i];
        limbs_[i] = (limb << part) | carry;
        carry = limb >> (32 - part);
      }
      if (carry != 0) limbs_[size_++] = carry;
    }
    if (whole != 0 && size_ != 0) {
      for (int i = size_ - 1; i >= 0; --i) limbs_[i + whole] = limbs_[i];
      for (int i = 0; i < whole; ++i) limbs_[i] = 0;
      size_ += whole;
    }
  }

  // Divides in place and returns the remainder.
  std::uint32_t divide(std::uint32_t divisor) {
    std::uint64_t remainder = 0;
    for (int i = size_ - 1; i >= 0; --i) {
      const std::uint64_t current = (remainder << 32) | limbs_[i];
      limbs_[i] = static_cast<std::uint32_t>(current / divisor);
      remainder = current % divisor;
    }
    while (size_ > 0 && limbs_[size_ - 1] == 0) --size_;
    return static_cast<std::uint32_t>(remainder);
  }

 private:
  static constexpr int kLimbs = 84;
  std::array<std::uint32_t, kLimbs> limbs_;  // only the first size_ are meaningful
  int size_ = 0;
};

// The exact decimal expansion of a positive value: digits × 10^lastPower, the
// first digit not zero. A double has at most 767 significant digits.
struct ExactDecimal {
  std::array<char, 780> digits;  // only the first count are meaningful
  int count = 0;
  int lastPower = 0;
};

// Writes the digits of a natural number (not zero) into out, most significant first.
void putDigits(std::uint64_t value, ExactDecimal& out) {
  char reversed[20];
  int n = 0;
  while (value != 0) {
    reversed[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.count = n;
  for (int i = 0; i < n; ++i) out.digits[i] = reversed[n - 1 - i];
}

void putDigits(BigNat value, ExactDecimal& out) {
  // Groups of nine digits from the least significant end, then reversed.
  std::array<std::uint32_t, 90> groups;
  int n = 0;
  while (!value.isZero()) groups[n++] = value.divide(1'000'000'000);
  int count = 0;
  for (int g = n - 1; g >= 0; --g) {
    char nine[9];
    std::uint32_t group = groups[g];
    for (int k = 8; k >= 0; --k) {
      nine[k] = static_cast<char>('0' + group % 10);
      group /= 10;
    }
    int first = 0;
    if (g == n - 1) {
      while (first < 8 && nine[first] == '0') ++first;
    }
    for (int k = first; k < 9; ++k) out.digits[count++] = nine[k];
  }
  out.count = count;
}

// The exact decimal expansion of a positive finite double m × 2^e: for e ≥ 0 the
// digits of the whole number, for e < 0 the digits of m × 5^-e with the point
// moved -e places (m / 2^s = m × 5^s / 10^s).
ExactDecimal exactDecimal(double magnitude) {
  const auto bits = bitCopy<std::uint64_t>(magnitude);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  int e = -1074;
  if (biased != 0) {
    m |= std::uint64_t{1} << 52;
    e = biased - 1075;
  }
  const int zeros = std::countr_zero(m);
  m >>= zeros;
  e += zeros;

  ExactDecimal out;
  if (e >= 0) {
    if (std::bit_width(m) + e <= 64) {
      putDigits(m << e, out);
    } else {
      BigNat n(m);
      n.shiftLeft(e);
      putDigits(n, out);
    }
    out.lastPower = 0;
    return out;
  }

  const int s = -e;
  int done = 0;
  std::uint64_t small = m;
  while (done < s && small <= std::numeric_limits<std::uint64_t>::max() / 5) {
    small *= 5;
    ++done;
  }
  if (done == s) {
    putDigits(small, out);
  } else {
    BigNat n(m);
    int left = s;
    while (left >= 13) {
      n.multiply(1'220'703'125);  // 5^13
      left -= 13;
    }
    std::uint32_t rest = 1;
    while (left-- > 0) rest *= 5;
    n.multiply(rest);
    putDigits(n, out);
  }
  out.lastPower = -s;
  return out;
}

constexpr double kTwoPow52 = 4503599627370496.0;

}  // namespace

NumberTextChars numberTextChars(double value) {
  if (!std::isfinite(value)) raiseError(6, Location::NumberText);

  NumberTextChars text;
  auto put = [&text](char c) { text.chars[text.size++] = c; };

  if (value == 0.0) {
    put(' ');
    put('0');
    put(' ');
    return text;
  }
  put(std::signbit(value) ? '-' : ' ');
  const double magnitude = std::fabs(value);

  // A whole number below 2^52 has at most 16 digits and is written as it is.
  if (magnitude < kTwoPow52 && std::trunc(magnitude) == magnitude) {
    char reversed[16];
    int count = 0;
    for (auto whole = static_cast<std::uint64_t>(magnitude); whole != 0; whole /= 10) {
      reversed[count++] = static_cast<char>('0' + whole % 10);
    }
    while (count > 0) put(reversed[--count]);
    put(' ');
    return text;
  }

  const ExactDecimal exact = exactDecimal(magnitude);

  // Sixteen significant digits of the exact value, rounded to nearest, ties to
  // even; j is the decimal exponent of the first digit.
  char n[16];
  int j = exact.count - 1 + exact.lastPower;
  for (int i = 0; i < 16; ++i) n[i] = i < exact.count ? exact.digits[i] : '0';
  if (exact.count > 16) {
    const char next = exact.digits[16];
    bool beyond = false;
    for (int i = 17; i < exact.count && !beyond; ++i) beyond = exact.digits[i] != '0';
    const bool lastOdd = ((n[15] - '0') & 1) != 0;
    const bool up = next > '5' || (next == '5' && (beyond || lastOdd));
    if (up) {
      int i = 15;
      while (i >= 0 && n[i] == '9') n[i--] = '0';
      if (i >= 0) {
        ++n[i];
      } else {
        n[0] = '1';  // all nines: 10^16, one more decimal place
        ++j;
      }
    }
  }

  // The digits after the point lose their trailing zeros, and the point with them.
  auto putFraction = [&](int from) {
    int last = 15;
    while (last >= from && n[last] == '0') --last;
    if (last < from) return;
    put('.');
    for (int i = from; i <= last; ++i) put(n[i]);
  };

  if (j >= 0 && j <= 14) {
    for (int i = 0; i <= j; ++i) put(n[i]);
    putFraction(j + 1);
  } else if (j == 15) {
    for (int i = 0; i < 16; ++i) put(n[i]);
  } else if (j == -1) {
    putFraction(0);
  } else {
    put(n[0]);
    putFraction(1);
    put('E');
    put(j >= 16 ? '+' : '-');
    const int power = j < 0 ? -j : j;
    put(static_cast<char>('0' + power / 100));
    put(static_cast<char>('0' + power / 10 % 10));
    put(static_cast<char>('0' + power % 10));
  }
  put(' ');
  return text;
}

std::string numberText(double value) {
  return std::string(numberTextChars(value).view());
}

}  // namespace portico
