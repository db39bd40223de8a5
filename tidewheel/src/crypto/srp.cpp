/*
 * Runs the server's half of an SRP-6a password exchange on OpenSSL big numbers. Server::create
 * turns salt, user and password into the verifier and the public value B. Once the client's A
 * arrives, premaster yields S, session_key hashes it to K, and the two proofs are hashed over K.
 * The form given to session_key must also be given to both proofs, or the values will not match
 * the other side's. Group keeps its parameters behind a shared const pointer, so copies cannot
 * drift apart.
 */
#include "crypto/srp.hpp"

#include <cstdio>
#include <cstdlib>

#include <openssl/evp.h>

#include "util/random.hpp"

namespace tidewheel::crypto::srp {

const std::string_view kPrime3072Hex =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74"
    "020BBEA63B139B22514A08798E3404DDEF9519B3CD3A431B302B0A6DF25F1437"
    "4FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF05"
    "98DA48361C55D39A69163FA8FD24CF5F83655D23DCA3AD961C62F356208552BB"
    "9ED529077096966D670C354E4ABC9804F1746C08CA18217C32905E462E36CE3B"
    "E39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF695581718"
    "3995497CEA956AE515D2261898FA051015728E5A8AAAC42DAD33170D04507A33"
    "A85521ABDF1CBA64ECFB850458DBEF0A8AEA71575D060C7DB3970F85A6E1E4C7"
    "ABF5AE8CDB0933D71E8C94E04A25619DCEE3D2261AD2EE6BF12FFA06D98A0864"
    "D87602733EC86A64521F2B18177B200CBBE117577A615D6C770988C0BAD946E2"
    "08E24FA074E5AB3143DB5BFCE0FD108E4B82D120A93AD2CAFFFFFFFFFFFFFFFF";

namespace {

constexpr std::string_view kPairSetupUser = "Pair-Setup";
constexpr unsigned kPairSetupGenerator = 5;
// The 3072-bit prime fills 3072 / 8 = 384 bytes, so a number reduced mod N never needs more than
// this.
constexpr std::size_t kPairSetupPadLength = 384;
constexpr std::size_t kSaltLength = 16;
constexpr std::size_t kPrivateValueLength = 32;

TidewheelError arithmetic_error() { return pairing_handshake_error(ossl::take_error("SRP arithmetic failed")); }

const EVP_MD* md_of(Digest digest) {
  switch (digest) {
    case Digest::Md5: return EVP_md5();
    case Digest::Sha1: return EVP_sha1();
    case Digest::Sha256: return EVP_sha256();
    case Digest::Sha512: return EVP_sha512();
  }
  return EVP_sha512();
}

ossl::BignumPtr from_bytes(ByteSpan bytes) {
  return ossl::BignumPtr(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

// base^exponent mod m in constant time: the exponents here are secrets (x, b) or
// meet a secret base (v^u), and the modulus is an odd prime.
bool mod_exp(BIGNUM* result, const BIGNUM* base, const BIGNUM* exponent, const BIGNUM* modulus, BN_CTX* ctx) {
  // The base is brought into 0..m-1 first. The constant-time flag goes on a copy of the exponent,
  // because the caller's number is const and must stay unchanged.
  ossl::BignumPtr reduced(BN_new());
  ossl::BignumPtr secret_exponent(BN_dup(exponent));
  if (!reduced || !secret_exponent || BN_nnmod(reduced.get(), base, modulus, ctx) != 1) return false;
  BN_set_flags(secret_exponent.get(), BN_FLG_CONSTTIME);
  return BN_mod_exp_mont_consttime(result, reduced.get(), secret_exponent.get(), modulus, ctx, nullptr) == 1;
}

}  // namespace

Result<Group> Group::create(std::string_view prime_hex, unsigned generator, Digest digest, std::size_t pad_length) {
  const std::string digits(prime_hex);
  BIGNUM* parsed = nullptr;
  const int used = BN_hex2bn(&parsed, digits.c_str());
  // Ownership is taken before the checks, so each return below frees the number. BN_hex2bn stops
  // at the first non-hex character and reports how many it used: "FFxy" gives 2 of 4 and is
  // refused, as is an empty string with 0.
  ossl::BignumPtr prime(parsed);
  if (!prime || used <= 0 || static_cast<std::size_t>(used) != digits.size() || !BN_is_odd(prime.get())) {
    ossl::clear_errors();
    return Err{pairing_handshake_error("Failed to parse N")};
  }
  auto data = std::make_shared<Data>();
  data->generator.reset(BN_new());
  if (!data->generator || BN_set_word(data->generator.get(), generator) != 1 ||
      BN_cmp(data->generator.get(), prime.get()) >= 0) {
    return Err{arithmetic_error()};
  }
  data->prime = std::move(prime);
  data->digest = digest;
  data->pad_length = pad_length;
  return Group(std::move(data));
}

Bytes Group::hash(std::initializer_list<ByteSpan> parts) const {
  const EVP_MD* md = md_of(digest());
  Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
  ossl::MdCtxPtr ctx(EVP_MD_CTX_new());
  unsigned int len = 0;
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), md, nullptr) == 1;
  for (const auto& part : parts) ok = ok && EVP_DigestUpdate(ctx.get(), part.data(), part.size()) == 1;
  ok = ok && EVP_DigestFinal_ex(ctx.get(), out.data(), &len) == 1 && len == out.size();
  if (!ok) {
    // Only memory exhaustion makes a digest fail; nothing sensible can go on.
    std::fputs("tidewheel: message digest failed\n", stderr);
    std::abort();
  }
  return out;
}

Bytes Group::pad(const BIGNUM* n) const {
  const auto length = static_cast<std::size_t>(BN_num_bytes(n));
  // With a pad length of 384, a 383-byte number gets one zero byte in front and zero becomes 384
  // zero bytes; at 384 bytes or more nothing is cut.
  if (length >= pad_length()) return unpadded(n);
  Bytes out(pad_length());
  BN_bn2binpad(n, out.data(), static_cast<int>(out.size()));
  return out;
}

Bytes unpadded(const BIGNUM* n) {
  // BN_num_bytes gives 0 for zero, so without this case the result would be empty and add nothing
  // to a hash.
  if (BN_is_zero(n)) return Bytes{0};
  Bytes out(static_cast<std::size_t>(BN_num_bytes(n)));
  BN_bn2bin(n, out.data());
  return out;
}

Server::Server(Group group, ByteSpan salt, std::string_view user)
    : group_(std::move(group)), salt_(salt.begin(), salt.end()), user_(user) {}

// B needs v and k, and v needs x, which fixes the order of the steps. With small numbers, N = 23,
// g = 5, x = 4, b = 6 and k = 3: v = 5^4 mod 23 = 4, k·v = 12, g^b mod 23 = 8, so B = 20.
Result<Server> Server::create(Group group, ByteSpan salt, std::string_view user, std::string_view password,
                              const BIGNUM* private_value) {
  Server server(std::move(group), salt, user);
  const Group& g = server.group_;
  ossl::BnCtxPtr ctx(BN_CTX_secure_new());
  if (!ctx) return Err{arithmetic_error()};

  // The password only ever meets the hash; the inner digest and x are wiped.
  SecretBytes identity(user.begin(), user.end());
  identity.push_back(':');
  identity.insert(identity.end(), password.begin(), password.end());
  const Bytes inner = g.hash({ByteSpan(identity.data(), identity.size())});
  Bytes outer = g.hash({server.salt_, inner});
  ossl::BignumPtr x = from_bytes(outer);
  secure_wipe(outer.data(), outer.size());

  server.verifier_.reset(BN_new());
  server.private_value_.reset(BN_dup(private_value));
  server.public_value_.reset(BN_new());
  const Bytes padded_prime = g.pad(g.prime());
  const Bytes padded_generator = g.pad(g.generator());
  server.multiplier_ = from_bytes(g.hash({padded_prime, padded_generator}));
  ossl::BignumPtr kv(BN_new());
  ossl::BignumPtr gb(BN_new());
  // The allocations above are tested together here, before the arithmetic first uses them.
  if (!x || !server.verifier_ || !server.private_value_ || !server.public_value_ || !server.multiplier_ || !kv ||
      !gb) {
    return Err{arithmetic_error()};
  }
  BN_set_flags(server.private_value_.get(), BN_FLG_CONSTTIME);
  const bool ok = mod_exp(server.verifier_.get(), g.generator(), x.get(), g.prime(), ctx.get()) &&
                  BN_mod_mul(kv.get(), server.multiplier_.get(), server.verifier_.get(), g.prime(), ctx.get()) == 1 &&
                  mod_exp(gb.get(), g.generator(), server.private_value_.get(), g.prime(), ctx.get()) &&
                  BN_mod_add(server.public_value_.get(), kv.get(), gb.get(), g.prime(), ctx.get()) == 1;
  if (!ok) return Err{arithmetic_error()};
  return server;
}

ossl::BignumPtr Server::scrambler(const BIGNUM* client_public) const {
  const Bytes a = group_.pad(client_public);
  const Bytes b = group_.pad(public_value_.get());
  return from_bytes(group_.hash({a, b}));
}

// Continuing the small example at create with A = 10 and u = 3: v^u = 64 mod 23 = 18, A·18 = 180
// mod 23 = 19, and 19^6 mod 23 = 2, so S = 2. A client with a = 3 and the same x also gets 2, from
// (B - k·g^x)^(a + u·x) = 8^15 mod 23.
Result<ossl::BignumPtr> Server::premaster(const BIGNUM* client_public) const {
  ossl::BnCtxPtr ctx(BN_CTX_secure_new());
  ossl::BignumPtr reduced(BN_new());
  if (!ctx || !reduced || BN_nnmod(reduced.get(), client_public, group_.prime(), ctx.get()) != 1) {
    return Err{arithmetic_error()};
  }
  // 0, N and 2N all reduce to zero; S would then be 0 whatever the password is.
  if (BN_is_zero(reduced.get())) return Err{pairing_handshake_error("A mod N is zero")};
  // u is hashed from A as it was passed in, while the arithmetic below uses the reduced A.
  const ossl::BignumPtr u = scrambler(client_public);
  ossl::BignumPtr vu(BN_new());
  ossl::BignumPtr base(BN_new());
  ossl::BignumPtr premaster(BN_new());
  if (!u || !vu || !base || !premaster) return Err{arithmetic_error()};
  const bool ok = mod_exp(vu.get(), verifier_.get(), u.get(), group_.prime(), ctx.get()) &&
                  BN_mod_mul(base.get(), reduced.get(), vu.get(), group_.prime(), ctx.get()) == 1 &&
                  mod_exp(premaster.get(), base.get(), private_value_.get(), group_.prime(), ctx.get());
  if (!ok) return Err{arithmetic_error()};
  return premaster;
}

Bytes Server::in_form(const BIGNUM* n, NumberForm form) const {
  return form == NumberForm::ZeroFilled ? group_.pad(n) : unpadded(n);
}

// Padding changes only numbers shorter than the pad length, so comparing lengths is enough: a
// single A of 383 bytes against 384 makes this true. When it is false, the second form gives the
// same key and proofs as the first.
bool Server::forms_differ(const BIGNUM* client_public, const BIGNUM* premaster) const {
  const auto short_of_pad = [this](const BIGNUM* n) {
    return static_cast<std::size_t>(BN_num_bytes(n)) < group_.pad_length();
  };
  return short_of_pad(client_public) || short_of_pad(public_value_.get()) || short_of_pad(premaster);
}

// S and the first copy of K sit in plain Bytes, so both are wiped by hand once K is in the
// returned SecretBytes.
SecretBytes Server::session_key(const BIGNUM* premaster, NumberForm form) const {
  Bytes s = in_form(premaster, form);
  Bytes key = group_.hash({s});
  SecretBytes out(key.begin(), key.end());
  secure_wipe(s.data(), s.size());
  secure_wipe(key.data(), key.size());
  return out;
}

// N and g are hashed without leading zeros in either form, so g = 5 goes in as the single byte 05;
// the form applies to A and B only.
Bytes Server::client_proof(const BIGNUM* client_public, ByteSpan session_key, NumberForm form) const {
  Bytes mixed = group_.hash({unpadded(group_.prime())});
  const Bytes hg = group_.hash({unpadded(group_.generator())});
  for (std::size_t i = 0; i < mixed.size(); ++i) mixed[i] ^= hg[i];
  const Bytes hu = group_.hash({as_bytes(user_)});
  const Bytes a = in_form(client_public, form);
  const Bytes b = in_form(public_value_.get(), form);
  return group_.hash({mixed, hu, salt_, a, b, session_key});
}

// Nothing is compared here: the caller has to check the client's proof before it sends this one.
Bytes Server::server_proof(const BIGNUM* client_public, ByteSpan client_proof, ByteSpan session_key,
                           NumberForm form) const {
  const Bytes a = in_form(client_public, form);
  return group_.hash({a, client_proof, session_key});
}

Result<Group> pair_setup_group() {
  return Group::create(kPrime3072Hex, kPairSetupGenerator, Digest::Sha512, kPairSetupPadLength);
}

// b need only live until create returns, because create keeps its own duplicate. With a fresh salt
// and b, two calls with the same password give different verifiers and public values.
Result<Server> pair_setup_server(std::string_view password) {
  auto group = pair_setup_group();
  if (!group) return Err{std::move(group).error()};
  const auto salt = util::random_array<kSaltLength>();
  SecretArray<kPrivateValueLength> b_bytes(util::random_array<kPrivateValueLength>());
  const ossl::BignumPtr b = from_bytes(b_bytes.span());
  if (!b) return Err{arithmetic_error()};
  return Server::create(std::move(*group), salt, kPairSetupUser, password, b.get());
}

}  // namespace tidewheel::crypto::srp
