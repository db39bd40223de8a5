/*
 * Computes and checks MD5 digest responses. generate_nonce makes the value that challenge_header
 * sends out; is_valid later takes the client's header apart with trim and extract_quoted, rebuilds
 * the expected answer through get_response and compares the two. The same realm and nonce must
 * therefore be passed to challenge_header and to is_valid. No state is kept here, so the caller
 * has to remember the nonce.
 */
#include "proto/digest.hpp"

#include <openssl/crypto.h>

#include "crypto/hash.hpp"
#include "util/random.hpp"

namespace tidewheel::proto::digest {
namespace {

std::string md5_hex_of(std::string_view text) { return md5_to_hex(crypto::md5(crypto::as_bytes(text))); }

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string md5_to_hex(const std::array<std::uint8_t, 16>& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (const std::uint8_t b : digest) {
    // High nibble first, so the byte 0x3A becomes "3a" and 16 bytes give 32 digits.
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string generate_nonce(std::size_t length) {
  const auto random = util::random_array<16>();
  std::string hex = md5_to_hex(crypto::md5(random));
  // The min keeps resize from padding with NUL characters: a length of 40 still gives 32 digits.
  hex.resize(std::min<std::size_t>(length, hex.size()));
  return hex;
}

std::optional<std::string> extract_quoted(std::string_view part, std::string_view key) {
  std::string prefix(key);
  prefix += "=\"";
  // The extra 1 demands a closing quote besides the opening one, so uri=" alone is refused while
  // uri="" yields an empty string.
  if (part.size() < prefix.size() + 1 || part.substr(0, prefix.size()) != prefix || part.back() != '"') {
    return std::nullopt;
  }
  return std::string(part.substr(prefix.size(), part.size() - prefix.size() - 1));
}

std::string get_response(std::string_view username, std::string_view realm, std::string_view password,
                         std::string_view nonce, std::string_view method, std::string_view uri) {
  const std::string ha1 = md5_hex_of(std::string(username) + ":" + std::string(realm) + ":" + std::string(password));
  const std::string ha2 = md5_hex_of(std::string(method) + ":" + std::string(uri));
  return md5_hex_of(ha1 + ":" + std::string(nonce) + ":" + ha2);
}

bool is_valid(std::string_view realm, std::string_view password, std::string_view nonce, std::string_view method,
              std::string_view uri, std::string_view authorization) {
  static constexpr std::string_view kScheme = "Digest";
  if (authorization.size() < kScheme.size() || authorization.substr(0, kScheme.size()) != kScheme) return false;

  static constexpr std::string_view kKeys[] = {"username", "realm", "nonce", "uri", "response"};
  std::optional<std::string> values[5];
  // Fields may come in any order, and unknown ones are skipped. The blank after the scheme and
  // those after commas are removed by trim.
  std::string_view rest = authorization.substr(kScheme.size());
  for (;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view part = trim(rest.substr(0, comma));
    for (std::size_t k = 0; k < 5; ++k) {
      if (auto value = extract_quoted(part, kKeys[k])) {
        // A repeated field replaces the earlier one.
        values[k] = std::move(value);
        break;
      }
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  for (const auto& value : values) {
    if (!value) return false;
  }
  if (*values[1] != realm || *values[2] != nonce || *values[3] != uri) return false;

  const std::string expected = get_response(*values[0], realm, password, nonce, method, uri);
  const std::string& given = *values[4];
  // CRYPTO_memcmp reads the same number of bytes from both sides, so the sizes must match first.
  return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

std::string challenge_header(std::string_view realm, std::string_view nonce) {
  return "Digest realm=\"" + std::string(realm) + "\", nonce=\"" + std::string(nonce) + "\"";
}

}  // namespace tidewheel::proto::digest
