// Byte order: integers and floats stored little- or big-endian, from bytes and
// from a stream (the readers of foreign file formats).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "ClassesCore.h"

namespace terrova {

template <class T>
concept ByteOrderValue =
    (std::is_integral_v<T> && !std::is_same_v<T, bool>) || std::is_same_v<T, float> || std::is_same_v<T, double>;

namespace detail {
template <size_t N> struct UIntOfSize;
template <> struct UIntOfSize<1> { using type = uint8_t; };
template <> struct UIntOfSize<2> { using type = uint16_t; };
template <> struct UIntOfSize<4> { using type = uint32_t; };
template <> struct UIntOfSize<8> { using type = uint64_t; };

template <ByteOrderValue T, bool Big> T Load(const void* p) {
  using U = typename UIntOfSize<sizeof(T)>::type;
  const auto* b = static_cast<const uint8_t*>(p);
  U u = 0;
  for (size_t i = 0; i < sizeof(T); ++i) u |= U(b[Big ? i : sizeof(T) - 1 - i]) << (8 * (sizeof(T) - 1 - i));
  return std::bit_cast<T>(u);
}

template <ByteOrderValue T, bool Big> void Store(void* p, T v) {
  using U = typename UIntOfSize<sizeof(T)>::type;
  auto* b = static_cast<uint8_t*>(p);
  U u = std::bit_cast<U>(v);
  for (size_t i = 0; i < sizeof(T); ++i) b[Big ? i : sizeof(T) - 1 - i] = uint8_t(u >> (8 * (sizeof(T) - 1 - i)));
}
}  // namespace detail

// The value stored at p (sizeof(T) bytes).
template <ByteOrderValue T> T LoadLE(const void* p) { return detail::Load<T, false>(p); }
template <ByteOrderValue T> T LoadBE(const void* p) { return detail::Load<T, true>(p); }
template <ByteOrderValue T> void StoreLE(void* p, T v) { detail::Store<T, false>(p, v); }
template <ByteOrderValue T> void StoreBE(void* p, T v) { detail::Store<T, true>(p, v); }

// The next value of a stream; a short read raises EReadError "Stream read error".
template <ByteOrderValue T> T ReadLE(TStream& s) {
  uint8_t b[sizeof(T)];
  s.ReadBuffer(b, LongInt(sizeof b));
  return LoadLE<T>(b);
}
template <ByteOrderValue T> T ReadBE(TStream& s) {
  uint8_t b[sizeof(T)];
  s.ReadBuffer(b, LongInt(sizeof b));
  return LoadBE<T>(b);
}
template <ByteOrderValue T> void WriteLE(TStream& s, T v) {
  uint8_t b[sizeof(T)];
  StoreLE(b, v);
  s.WriteBuffer(b, LongInt(sizeof b));
}
template <ByteOrderValue T> void WriteBE(TStream& s, T v) {
  uint8_t b[sizeof(T)];
  StoreBE(b, v);
  s.WriteBuffer(b, LongInt(sizeof b));
}

}  // namespace terrova
