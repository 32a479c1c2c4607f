// SHA-256 (FIPS 180-4), with the processor's SHA instructions where it has them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace terrova {

using TSha256Digest = std::array<uint8_t, 32>;

TSha256Digest Sha256(std::string_view data);
// The digest in lower-case hexadecimal (64 characters).
std::string Sha256Hex(std::string_view data);

namespace detail {
// The two forms, for tests: the portable one always, the one of the SHA
// instructions where ShaInstructionsPresent().
TSha256Digest Sha256Portable(std::string_view data);
TSha256Digest Sha256Instructions(std::string_view data);
bool ShaInstructionsPresent();
}  // namespace detail

}  // namespace terrova
