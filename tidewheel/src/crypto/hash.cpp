/*
 * Computes one-shot digests through a single template that the public functions call with an
 * algorithm and its output size. Callers get a plain array and no error path, because a failure
 * ends the process.
 */
#include "crypto/hash.hpp"

#include <cstdio>
#include <cstdlib>

#include "crypto/openssl_util.hpp"

namespace tidewheel::crypto {
namespace {

// Digesting cannot fail short of memory exhaustion; treat failure as fatal.
template <std::size_t N>
std::array<std::uint8_t, N> digest(const EVP_MD* md, std::initializer_list<ByteSpan> parts) {
  // N must equal the digest's own size; the check of len after the final call aborts on a
  // mismatch.
  std::array<std::uint8_t, N> out{};
  ossl::MdCtxPtr ctx(EVP_MD_CTX_new());
  unsigned int len = 0;
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), md, nullptr) == 1;
  // Once ok is false the remaining updates are skipped. Parts are hashed without separators, so
  // {"ab", "c"} and {"a", "bc"} give the same digest.
  for (const auto& part : parts) ok = ok && EVP_DigestUpdate(ctx.get(), part.data(), part.size()) == 1;
  ok = ok && EVP_DigestFinal_ex(ctx.get(), out.data(), &len) == 1 && len == N;
  if (!ok) {
    std::fputs("tidewheel: message digest failed\n", stderr);
    std::abort();
  }
  return out;
}

}  // namespace

std::array<std::uint8_t, 16> md5(ByteSpan data) { return digest<16>(EVP_md5(), {data}); }
std::array<std::uint8_t, 20> sha1(ByteSpan data) { return digest<20>(EVP_sha1(), {data}); }
std::array<std::uint8_t, 32> sha256(ByteSpan data) { return digest<32>(EVP_sha256(), {data}); }
std::array<std::uint8_t, 64> sha512(ByteSpan data) { return digest<64>(EVP_sha512(), {data}); }
std::array<std::uint8_t, 64> sha512(std::initializer_list<ByteSpan> parts) { return digest<64>(EVP_sha512(), parts); }

}  // namespace tidewheel::crypto
