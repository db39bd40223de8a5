/*
 * Makes Ed25519 keys from seeds, signs and verifies through OpenSSL, and checks by hand whether 32
 * bytes encode a curve point. A key object is only handed out by from_seed, which generate also
 * goes through, so seed, public key and loaded OpenSSL key belong together. The point check solves
 * the curve equation for x^2 with big-number arithmetic and asks whether a root exists.
 */
#include "crypto/ed25519.hpp"

#include <algorithm>

#include "crypto/openssl_util.hpp"
#include "util/random.hpp"

namespace tidewheel::crypto {

Result<Ed25519Key> Ed25519Key::from_seed(std::span<const std::uint8_t, 32> seed) {
  Ed25519Key key;
  std::copy(seed.begin(), seed.end(), key.seed_.bytes.begin());
  ossl::PkeyPtr pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  std::size_t len = key.public_key_.size();
  if (!pkey || EVP_PKEY_get_raw_public_key(pkey.get(), key.public_key_.data(), &len) != 1 || len != 32) {
    return Err{pairing_handshake_error(ossl::take_error("Ed25519 key creation failed"))};
  }
  // The deleter is named because shared_ptr would otherwise call delete on an object that OpenSSL
  // must free.
  key.pkey_ = std::shared_ptr<EVP_PKEY>(pkey.release(), EVP_PKEY_free);
  return key;
}

Result<Ed25519Key> Ed25519Key::generate() {
  SecretArray<32> seed;
  util::random_fill(seed.bytes);
  return from_seed(seed.span());
}

Result<Ed25519Signature> Ed25519Key::sign(ByteSpan message) const {
  const auto failed = [] { return Err{pairing_handshake_error(ossl::take_error("Ed25519 signing failed"))}; };
  ossl::MdCtxPtr ctx(EVP_MD_CTX_new());
  // No digest is named, since Ed25519 does its own hashing; it also needs the whole message in one
  // call. The pkey_ test covers a key that has been moved from.
  if (!pkey_ || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey_.get()) != 1) return failed();
  Ed25519Signature signature{};
  std::size_t len = signature.size();
  if (EVP_DigestSign(ctx.get(), signature.data(), &len, message.data(), message.size()) != 1 || len != 64) {
    return failed();
  }
  return signature;
}

bool ed25519_public_key_valid(std::span<const std::uint8_t, 32> public_key) {
  // y is the little-endian number with the top bit cleared; that bit is x's sign.
  std::array<std::uint8_t, 32> y_le{};
  std::copy(public_key.begin(), public_key.end(), y_le.begin());
  // A last byte of 0x85 means sign bit 1 and a top byte of 0x05 for y.
  const bool x_sign = (y_le[31] & 0x80) != 0;
  y_le[31] &= 0x7F;

  ossl::BnCtxPtr ctx(BN_CTX_new());
  ossl::BignumPtr p(BN_new()), y(BN_lebin2bn(y_le.data(), 32, nullptr)), d(BN_new()), t(BN_new()), u(BN_new()),
      v(BN_new()), x(BN_new());
  if (!ctx || !p || !y || !d || !t || !u || !v || !x) return false;
  // p = 2^255 - 19
  BN_set_bit(p.get(), 255);
  BN_sub_word(p.get(), 19);
  // Values of p or more would be second encodings of a smaller y, so they are refused.
  if (BN_cmp(y.get(), p.get()) >= 0) return false;
  // d = -121665 / 121666 mod p
  BN_set_word(d.get(), 121666);
  if (!BN_mod_inverse(d.get(), d.get(), p.get(), ctx.get())) return false;
  BN_set_word(t.get(), 121665);
  BN_mod_mul(d.get(), d.get(), t.get(), p.get(), ctx.get());
  // p - d modulo p turns the quotient into its negative.
  BN_mod_sub(d.get(), p.get(), d.get(), p.get(), ctx.get());
  // x^2 = (y^2 - 1) / (d y^2 + 1)
  BN_mod_sqr(t.get(), y.get(), p.get(), ctx.get());
  BN_mod_sub(u.get(), t.get(), BN_value_one(), p.get(), ctx.get());
  BN_mod_mul(v.get(), d.get(), t.get(), p.get(), ctx.get());
  BN_mod_add(v.get(), v.get(), BN_value_one(), p.get(), ctx.get());
  // Division is multiplication by the inverse; a denominator without one means no point.
  if (!BN_mod_inverse(v.get(), v.get(), p.get(), ctx.get())) return false;
  BN_mod_mul(t.get(), u.get(), v.get(), p.get(), ctx.get());
  // Happens when y^2 = 1. For y = 1 the encoding with a clear sign bit is accepted and the one
  // with the top bit set is refused.
  if (BN_is_zero(t.get())) {
    ossl::clear_errors();
    return !x_sign;  // x = 0 has no negative form
  }
  // BN_mod_sqrt returns null when no root exists and queues an error, which is cleared so that a
  // later take_error does not report it.
  const bool square = BN_mod_sqrt(x.get(), t.get(), p.get(), ctx.get()) != nullptr;
  ossl::clear_errors();
  return square;
}

bool ed25519_verify(std::span<const std::uint8_t, 32> public_key, ByteSpan message,
                    std::span<const std::uint8_t, 64> signature) {
  ossl::PkeyPtr pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
  ossl::MdCtxPtr ctx(EVP_MD_CTX_new());
  const bool ok = pkey && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
                  EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
  // A rejected signature or key may leave queued errors; they are an ordinary outcome here and
  // must not show up in a later message.
  ossl::clear_errors();
  return ok;
}

}  // namespace tidewheel::crypto
