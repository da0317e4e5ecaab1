#pragma once
// The bits of a value as another type of the same size: std::bit_cast, which
// not every standard library this builds with provides yet.

#include <cstring>
#include <type_traits>

namespace portico {

template <typename To, typename From>
To bitCopy(const From& from) {
  static_assert(sizeof(To) == sizeof(From), "the two types have the same size");
  static_assert(std::is_trivially_copyable_v<To> && std::is_trivially_copyable_v<From>);
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}

}  // namespace portico
