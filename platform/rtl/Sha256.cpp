/*
 * Computes SHA-256 digests of byte strings held wholly in memory. Run does the work common to both
 * forms: it sets the starting state, passes the whole 64-byte blocks to a compression function,
 * then pads the rest and passes that too. The compression function is either portable C++ or one
 * built on the x86 SHA instructions, and both must turn the same state and blocks into the same
 * result. The processor is asked once which form it can run, and the public functions follow that
 * answer.
 */
#include "Sha256.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
// Says that the instruction form is compiled in, not that the processor can run it;
// ShaInstructionsPresent decides that at run time.
#define TERROVA_SHA_X86 1
#endif

namespace terrova {

namespace {

// The 16-byte alignment is needed by _mm_load_si128 in CompressInstructions, which faults on an
// unaligned address.
alignas(16) constexpr uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

using Compress = void (*)(uint32_t state[8], const uint8_t* blocks, size_t count);

// n must lie from 1 to 31: with 0 the left shift would be by 32, which is undefined for a 32-bit
// value.
inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void CompressPortable(uint32_t state[8], const uint8_t* p, size_t count) {
  for (; count; --count, p += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
      w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 | p[4 * i + 3];
    // Stretches the 16 big-endian message words to 64; the sums wrap modulo 2^32, as the algorithm
    // requires.
    for (int i = 16; i < 64; ++i) {
      uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
      uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
      uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    }
    state[0] += a, state[1] += b, state[2] += c, state[3] += d;
    state[4] += e, state[5] += f, state[6] += g, state[7] += h;
  }
}

#ifdef TERROVA_SHA_X86
// The state as the instructions keep it: ABEF and CDGH; two rounds per
// sha256rnds2, the message schedule by sha256msg1 and sha256msg2.
__attribute__((target("sha,sse4.1,ssse3"))) void CompressInstructions(uint32_t state[8], const uint8_t* p,
                                                                       size_t count) {
  // Reverses the bytes within each 32-bit lane, as message words are big-endian and x86 loads are
  // little-endian.
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  // Names give the lanes from high to low. Swapping pairs gives cdab and reversing gives efgh; the
  // alignr then joins ab with ef, and the blend joins cd with gh.
  __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  for (; count; --count, p += 64) {
    const __m128i abefStart = abef, cdghStart = cdgh;
    __m128i w[4];
    for (int g = 0; g < 16; ++g) {
      __m128i m;
      if (g < 4) {
        m = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * g)), byteSwap);
      } else {
        // w[t] = s1(w[t-2]) + w[t-7] + s0(w[t-15]) + w[t-16], four words at a time.
        const __m128i w4 = w[g & 3], w3 = w[(g + 1) & 3], w2 = w[(g + 2) & 3], w1 = w[(g + 3) & 3];
        // The alignr picks the w[t-7] words across two vectors: for t = 16 to 19 these are words 9
        // to 12.
        m = _mm_add_epi32(_mm_sha256msg1_epu32(w4, w3), _mm_alignr_epi8(w1, w2, 4));
        m = _mm_sha256msg2_epu32(m, w1);
      }
      w[g & 3] = m;
      __m128i wk = _mm_add_epi32(m, _mm_load_si128(reinterpret_cast<const __m128i*>(K + 4 * g)));
      // Two rounds return the new ABEF, while the old ABEF becomes the new CDGH. So the variables
      // trade roles here, and the second call, fed the upper two words of wk, trades them back.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0E));
    }
    abef = _mm_add_epi32(abef, abefStart);
    cdgh = _mm_add_epi32(cdgh, cdghStart);
  }
  // Undoes the shuffles from before the loop, so that state is again a to h in memory order.
  __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}
#endif

TSha256Digest Run(std::string_view data, Compress compress) {
  uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  const uint8_t* p = reinterpret_cast<const uint8_t*>(data.data());
  const size_t n = data.size(), full = n / 64, rest = n % 64;
  if (full) compress(state, p, full);
  // The padding: 0x80, zeros, and the length in bits, big-endian, in one or two blocks.
  uint8_t tail[128] = {};
  // The test also keeps memcpy from getting the null pointer that an empty string_view may hold.
  if (rest) std::memcpy(tail, p + full * 64, rest);
  tail[rest] = 0x80;
  // The rest needs 9 more bytes, 0x80 and the 8-byte length: 55 bytes still fit one block (64), 56
  // need a second (65).
  const size_t tailBlocks = rest + 9 <= 64 ? 1 : 2;
  const uint64_t bits = uint64_t(n) * 8;
  // Fills the last 8 bytes from the end backwards: 3 bytes of data are 24 bits, so the last byte
  // is 0x18 and the seven before it are 0.
  for (int i = 0; i < 8; ++i) tail[tailBlocks * 64 - 1 - size_t(i)] = uint8_t(bits >> (8 * i));
  compress(state, tail, tailBlocks);
  TSha256Digest out;
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 4; ++k) out[size_t(4 * i + k)] = uint8_t(state[i] >> (24 - 8 * k));
  return out;
}

}  // namespace

namespace detail {
bool ShaInstructionsPresent() {
#ifdef TERROVA_SHA_X86
  // A static local is initialized once, even with several threads calling, so later calls cost no
  // CPUID.
  static const bool present = [] {
    unsigned a, b, c, d;
    // SSSE3 and SSE4.1 are tested as well, because CompressInstructions uses their shuffles and
    // blends besides the SHA instructions.
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1) || !(c & bit_SSSE3)) return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_SHA);
  }();
  return present;
#else
  return false;
#endif
}

TSha256Digest Sha256Portable(std::string_view data) { return Run(data, CompressPortable); }

// Falls back to the portable form without telling the caller, so a test comparing the two forms
// must first ask ShaInstructionsPresent.
TSha256Digest Sha256Instructions(std::string_view data) {
#ifdef TERROVA_SHA_X86
  if (ShaInstructionsPresent()) return Run(data, CompressInstructions);
#endif
  return Sha256Portable(data);
}
}  // namespace detail

TSha256Digest Sha256(std::string_view data) { return detail::Sha256Instructions(data); }

std::string Sha256Hex(std::string_view data) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(64);
  for (uint8_t b : Sha256(data)) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

}  // namespace terrova
