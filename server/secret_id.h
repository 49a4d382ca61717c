// User ids (LUIDs) and message ids (MIDs). A LUID is the user's secret: the server stores
// only its SHA-256 and prints only a short tag derived from that hash.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace bsv {

// Fills the buffer from the kernel's CSPRNG (getrandom); false when that fails.
bool RandomBytes(void* buffer, std::size_t size);

std::string NewLuid();  // 32 lower-case hex digits (128 random bits); empty on failure
std::string NewMid();   // 16 lower-case hex digits (64 random bits); empty on failure

// A well-formed LUID as this server issues it: 1-64 bytes of ASCII letters and digits.
bool LooksLikeLuid(std::string_view luid);

std::array<std::uint8_t, 32> Sha256(std::string_view data);
std::string LuidHash(std::string_view luid);  // hex SHA-256, the stored form
std::string LuidTag(std::string_view luid);   // "user#" + 8 hex digits of the hash, for logs

}  // namespace bsv
