// SRP-6a, the server's side, over OpenSSL's BIGNUM. The group, its hash and the
// length that numbers are zero-filled to are parameters, so the same code runs
// against the published test vectors and, through `pair_setup_server`, with the
// 3072-bit group, g = 5 and SHA-512 that pair-setup uses.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include <openssl/bn.h>

#include "crypto/hash.hpp"
#include "crypto/openssl_util.hpp"
#include "tidewheel/bytes.hpp"
#include "tidewheel/result.hpp"

namespace tidewheel::crypto::srp {

// Hexadecimal digits of the 3072-bit prime of pair-setup.
extern const std::string_view kPrime3072Hex;

class Group {
 public:
  // "Failed to parse N" when the digits are not a number; the prime must be odd
  // (Montgomery arithmetic) and larger than the generator.
  static Result<Group> create(std::string_view prime_hex, unsigned generator, Digest digest, std::size_t pad_length);

  const BIGNUM* prime() const noexcept { return data_->prime.get(); }
  const BIGNUM* generator() const noexcept { return data_->generator.get(); }
  Digest digest() const noexcept { return data_->digest; }
  std::size_t pad_length() const noexcept { return data_->pad_length; }

  // The group's hash over the concatenation of the parts.
  Bytes hash(std::initializer_list<ByteSpan> parts) const;
  // The number zero-filled on the left to the pad length; longer numbers stay whole.
  Bytes pad(const BIGNUM* n) const;

 private:
  struct Data {
    ossl::BignumPtr prime;
    ossl::BignumPtr generator;
    Digest digest = Digest::Sha512;
    std::size_t pad_length = 0;
  };
  explicit Group(std::shared_ptr<const Data> data) : data_(std::move(data)) {}
  std::shared_ptr<const Data> data_;
};

// Big-endian bytes without leading zeros; zero is the single byte 0.
Bytes unpadded(const BIGNUM* n);

// How A, B and S enter the session key and both proofs. Pair-setup hashes them
// without leading zeros; some senders zero-fill them to the pad length. The two
// differ only when one of the three has a leading zero byte.
enum class NumberForm { Unpadded, ZeroFilled };

// One exchange on the server's side. Numbers travel in the given form into the
// session key and both proofs (K = H(S), M1 = H(H(N) xor H(g) | H(I) | s | A | B | K),
// M2 = H(A | M1 | K)); k and u always hash zero-filled numbers, N and g never.
class Server {
 public:
  // x = H(s | H(I ":" P)), v = g^x, k = H(PAD(N) | PAD(g)), B = k·v + g^b (mod N).
  // Exponents that are secret (x, b) are raised in constant time.
  static Result<Server> create(Group group, ByteSpan salt, std::string_view user, std::string_view password,
                               const BIGNUM* private_value);

  const Group& group() const noexcept { return group_; }
  ByteSpan salt() const noexcept { return salt_; }
  const BIGNUM* verifier() const noexcept { return verifier_.get(); }
  const BIGNUM* multiplier() const noexcept { return multiplier_.get(); }
  const BIGNUM* public_value() const noexcept { return public_value_.get(); }

  // u = H(PAD(A) | PAD(B)).
  ossl::BignumPtr scrambler(const BIGNUM* client_public) const;
  // S = (A · v^u)^b mod N; "A mod N is zero" for an A that would force S.
  Result<ossl::BignumPtr> premaster(const BIGNUM* client_public) const;

  SecretBytes session_key(const BIGNUM* premaster, NumberForm form = NumberForm::Unpadded) const;
  Bytes client_proof(const BIGNUM* client_public, ByteSpan session_key,
                     NumberForm form = NumberForm::Unpadded) const;
  Bytes server_proof(const BIGNUM* client_public, ByteSpan client_proof, ByteSpan session_key,
                     NumberForm form = NumberForm::Unpadded) const;
  // Whether the zero-filled form differs from the unpadded one for this A and S.
  bool forms_differ(const BIGNUM* client_public, const BIGNUM* premaster) const;

 private:
  Server(Group group, ByteSpan salt, std::string_view user);
  Bytes in_form(const BIGNUM* n, NumberForm form) const;
  Group group_;
  Bytes salt_;
  std::string user_;
  ossl::BignumPtr verifier_;
  ossl::BignumPtr multiplier_;
  ossl::BignumPtr private_value_;
  ossl::BignumPtr public_value_;
};

// The pair-setup group: the 3072-bit prime, g = 5, SHA-512, 384-byte padding.
Result<Group> pair_setup_group();

// A server for one pair-setup: user "Pair-Setup", 16 fresh salt bytes and a
// private value from 32 fresh bytes.
Result<Server> pair_setup_server(std::string_view password);

}  // namespace tidewheel::crypto::srp
