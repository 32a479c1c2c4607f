/*
 * Checks SHA-256 against published digests and checks two implementations against each other.
 * Known inputs go through the hex front end, the portable form and the instruction form, so an
 * error shared by the two forms still shows. Random data is then compared between the forms alone,
 * which covers lengths with no published digest.
 */
#include "Sha256.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

// The high half of each byte comes first, so 0xBA gives "ba", matching the lower-case digests in
// the table.
std::string Hex(const terrova::TSha256Digest& d) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : d) s += {kHex[b >> 4], kHex[b & 15]};
  return s;
}

// FIPS 180-4 examples and lengths at the padding's edges (55, 56 and 64 bytes
// need one, two and two final blocks).
TEST(Sha256, KnownDigests) {
  struct Case {
    std::string data;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data.size());
    EXPECT_EQ(terrova::Sha256Hex(c.data), c.digest);
    EXPECT_EQ(Hex(terrova::detail::Sha256Portable(c.data)), c.digest);
    EXPECT_EQ(Hex(terrova::detail::Sha256Instructions(c.data)), c.digest);
  }
}

// The processor's instructions give the portable digest at every length of a
// few blocks and at a large one.
TEST(Sha256, InstructionsAgreeWithThePortableForm) {
  if (!terrova::detail::ShaInstructionsPresent()) GTEST_SKIP() << "no SHA instructions here";
  // A fixed seed gives the same bytes on each run, so a failure at some length can be repeated.
  std::mt19937 random(7);
  std::string data;
  for (size_t n = 0; n <= 300; ++n) {
    // The comparison comes before the append, so n is the length hashed: from 0 up to 300, which
    // is four 64-byte blocks and 44 bytes.
    EXPECT_EQ(terrova::detail::Sha256Instructions(data), terrova::detail::Sha256Portable(data)) << n;
    data += char(random());
  }
  data.resize(1 << 20);
  for (char& c : data) c = char(random());
  EXPECT_EQ(terrova::detail::Sha256Instructions(data), terrova::detail::Sha256Portable(data));
}

}  // namespace
