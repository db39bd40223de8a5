// One pair-verify as the receiver runs it (M1 in, M2 out, M3 in, M4 out, with the signing key
// made from the identity seed), against the same steps written directly on OpenSSL in the same
// run. Only the receiver's work is timed, in CPU time of the thread (steady on a busy machine);
// the sender's answers are made between the timings.
// The ratio is printed after the table.
//
//   build/bench/bench/pair_verify_bench
#include "crypto/ed25519.hpp"
#include "crypto/pair_verify.hpp"
#include "crypto/pairing_homekit.hpp"
#include "crypto/tlv.hpp"
#include "crypto/x25519.hpp"
#include "util/log.hpp"

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

using namespace tidewheel;
// CPU time of this thread, in seconds.
double thread_seconds() {
  // This clock stands still while the thread is off the CPU, and only differences between two
  // readings mean anything. A tv_sec of 2 with a tv_nsec of 500000000 gives 2.5.
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
namespace tlv = crypto::tlv_type;

// Both the server under test and DirectVerify sign these 17 bytes in M2, so the two paths handle
// messages of the same size.
const std::string kReceiverId = "02:1a:2b:3c:4d:5e";
const std::string kSenderId = "5C4F2D1A-0000-4000-8000-00000000AB12";

Bytes bytes_of(std::span<const std::uint8_t> s) { return Bytes(s.begin(), s.end()); }

// The sender: a long-term identity the receiver knows, and a fresh ephemeral key per verify.
struct Sender {
  // Kept for the whole benchmark, because the public half is read once as the stored key that M3
  // signatures are checked against.
  crypto::Ed25519Key identity = *crypto::Ed25519Key::generate();
  crypto::X25519KeyPair ephemeral = *crypto::X25519KeyPair::generate();

  // Call before m1(), and not again until m3() is done: m1() sends the public half and m3() needs
  // the matching private half to reach the same shared secret.
  void renew() { ephemeral = *crypto::X25519KeyPair::generate(); }
  Bytes m1() const {
    crypto::TlvValues v;
    v.add(tlv::kState, Bytes{1});
    v.add(tlv::kPublicKey, ephemeral.public_key());
    return v.encode();
  }
  // Answers M2 using only its public key: the shared secret gives the encryption key, and the
  // signed identity travels encrypted under it.
  Bytes m3(const Bytes& m2) const {
    const auto values = crypto::TlvValues::decode(m2);
    std::array<std::uint8_t, 32> peer{};
    const auto pk = *values->get(tlv::kPublicKey);
    std::copy(pk.begin(), pk.end(), peer.begin());
    const auto shared = *ephemeral.diffie_hellman(peer);
    const auto key = *crypto::derive_pairing_key(crypto::label::kVerifyEncryptSalt, shared.span(), crypto::label::kVerifyEncryptInfo);
    // The signature covers own ephemeral key, identifier, peer key: 32 + 36 + 32 = 100 bytes. The
    // receiver rebuilds the same bytes in the same order, so a change here must be matched in
    // m3_to_m4.
    Bytes material = bytes_of(ephemeral.public_key());
    material.insert(material.end(), kSenderId.begin(), kSenderId.end());
    material.insert(material.end(), peer.begin(), peer.end());
    const auto signature = *identity.sign(material);
    crypto::TlvValues inner;
    inner.add(tlv::kIdentifier, ByteSpan(reinterpret_cast<const std::uint8_t*>(kSenderId.data()), kSenderId.size()));
    inner.add(tlv::kSignature, signature);
    crypto::TlvValues m3;
    m3.add(tlv::kState, Bytes{3});
    // M2 and M3 are encrypted under the same derived key, so they need different nonce labels.
    m3.add(tlv::kEncryptedData, *crypto::encrypt_chacha(key.span(), crypto::pairing_nonce(crypto::label::kNonceVerifyM3), inner.encode()));
    return m3.encode();
  }
};

// A fixed seed gives both benchmarks the same signing key. The bytes run 1, 8, 15 up to 7 * 31 + 1
// = 218, so none overflows.
std::array<std::uint8_t, 32> identity_seed() {
  std::array<std::uint8_t, 32> seed{};
  for (int i = 0; i < 32; ++i) seed[i] = static_cast<std::uint8_t>(7 * i + 1);
  return seed;
}

double seconds_since(double start) { return thread_seconds() - start; }

// Each iteration is a full verify with a new sender key. Two timed stretches are added up, and
// building M3 falls between them.
void BM_PairVerifyReceiver(benchmark::State& state) {
  Sender sender;
  const auto seed = identity_seed();
  const auto stored = sender.identity.public_key();
  // Captures stored by reference, so it must not outlive this function. An identifier other than
  // kSenderId gets no key.
  const crypto::PairVerifyServer::KeyLookup lookup = [&](const std::string& id) -> std::optional<std::array<std::uint8_t, 32>> {
    if (id == kSenderId) return stored;
    return std::nullopt;
  };
  const ByteSpan id(reinterpret_cast<const std::uint8_t*>(kReceiverId.data()), kReceiverId.size());
  for (auto _ : state) {
    sender.renew();
    const Bytes m1 = sender.m1();
    auto start = thread_seconds();
    // Creation is inside the timing because it takes the identity seed; the direct path likewise
    // makes its signing key inside m1_to_m2.
    auto server = crypto::PairVerifyServer::create(id, seed);
    const auto m2 = server->process_m1_build_m2(m1);
    double elapsed = seconds_since(start);
    const Bytes m3 = sender.m3(*m2);
    start = thread_seconds();
    const auto m4 = server->process_m3_build_m4(m3, lookup);
    elapsed += seconds_since(start);
    // Checked after the clock is read. A refused verify stops the run instead of counting as a
    // fast one.
    if (!m4) std::abort();
    state.SetIterationTime(elapsed);
  }
}

// ---- the same steps on OpenSSL ------------------------------------------------

struct Pkey {
  // Owns the key and frees it once, so a Pkey must not be copied. EVP_PKEY_free accepts null,
  // which covers a key that was not set.
  EVP_PKEY* p = nullptr;
  ~Pkey() { EVP_PKEY_free(p); }
};

// HKDF with SHA-512, using the salt and info labels that Sender::m3 passes to derive_pairing_key,
// so both ends reach the same 32-byte key.
std::array<std::uint8_t, 32> hkdf(std::span<const std::uint8_t> shared) {
  std::array<std::uint8_t, 32> out{};
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  const std::string_view salt = crypto::label::kVerifyEncryptSalt;
  const std::string_view info = crypto::label::kVerifyEncryptInfo;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA512"), 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(shared.data()), shared.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.data()), salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), info.size()),
      OSSL_PARAM_construct_end()};
  if (EVP_KDF_derive(ctx, out.data(), out.size(), params) != 1) std::abort();
  EVP_KDF_CTX_free(ctx);
  EVP_KDF_free(kdf);
  return out;
}

// Sealed data is the ciphertext followed by a 16-byte tag. Sealing 100 bytes returns 116, and
// opening those 116 has a body of 100 and returns 100.
Bytes chacha(bool seal, const std::array<std::uint8_t, 32>& key, std::string_view label, ByteSpan in) {
  const auto nonce = crypto::pairing_nonce(label);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const std::size_t body = seal ? in.size() : in.size() - 16;
  Bytes out(body + (seal ? 16 : 0));
  int n = 0;
  if (EVP_CipherInit_ex(ctx, EVP_chacha20_poly1305(), nullptr, key.data(), nonce.data(), seal ? 1 : 0) != 1) std::abort();
  // When opening, the tag has to be set before the final call, which compares it and fails on a
  // mismatch.
  if (!seal) EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, 16, const_cast<std::uint8_t*>(in.data() + body));
  EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(body));
  if (EVP_CipherFinal_ex(ctx, out.data() + n, &n) != 1) std::abort();
  // The tag exists only once the final call has run, so it is fetched last and placed right behind
  // the ciphertext.
  if (seal) EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, out.data() + body);
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

// M1 to M2 and M3 to M4 with each OpenSSL object made once.
struct DirectVerify {
  // Filled by m1_to_m2 and read again by m3_to_m4, so the two must run in that order on the same
  // object.
  std::array<std::uint8_t, 32> own{}, sender{}, shared{};
  Pkey ephemeral;
  Pkey signing;

  Bytes m1_to_m2(const std::array<std::uint8_t, 32>& seed, const Bytes& m1) {
    // Overwrites the pointer without freeing an earlier key, so use a new DirectVerify for each
    // verify.
    signing.p = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size());
    std::array<std::uint8_t, 32> secret{};
    // Any 32 random bytes will do as a private key, since X25519 fixes the required bits itself.
    RAND_bytes(secret.data(), 32);
    ephemeral.p = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, secret.data(), secret.size());
    std::size_t len = 32;
    EVP_PKEY_get_raw_public_key(ephemeral.p, own.data(), &len);
    const auto values = crypto::TlvValues::decode(m1);
    const auto pk = *values->get(tlv::kPublicKey);
    std::copy(pk.begin(), pk.end(), sender.begin());
    Pkey peer{EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, sender.data(), sender.size())};
    EVP_PKEY_CTX* dh = EVP_PKEY_CTX_new(ephemeral.p, nullptr);
    // The length is both input and output: it states the buffer's capacity before the call and the
    // written size after it.
    len = 32;
    if (EVP_PKEY_derive_init(dh) != 1 || EVP_PKEY_derive_set_peer(dh, peer.p) != 1 ||
        EVP_PKEY_derive(dh, shared.data(), &len) != 1) {
      std::abort();
    }
    EVP_PKEY_CTX_free(dh);
    // Mirror image of the sender's order: own key, receiver identifier, sender key, 32 + 17 + 32 =
    // 81 bytes.
    Bytes material(own.begin(), own.end());
    material.insert(material.end(), kReceiverId.begin(), kReceiverId.end());
    material.insert(material.end(), sender.begin(), sender.end());
    std::array<std::uint8_t, 64> signature{};
    std::size_t sig_len = 64;
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // No digest is named because Ed25519 hashes internally. It also has to sign in one call, not
    // in updates.
    if (EVP_DigestSignInit(md, nullptr, nullptr, nullptr, signing.p) != 1 ||
        EVP_DigestSign(md, signature.data(), &sig_len, material.data(), material.size()) != 1) {
      std::abort();
    }
    EVP_MD_CTX_free(md);
    crypto::TlvValues inner;
    inner.add(tlv::kIdentifier, ByteSpan(reinterpret_cast<const std::uint8_t*>(kReceiverId.data()), kReceiverId.size()));
    inner.add(tlv::kSignature, signature);
    crypto::TlvValues m2;
    m2.add(tlv::kState, Bytes{2});
    m2.add(tlv::kPublicKey, own);
    m2.add(tlv::kEncryptedData, chacha(true, hkdf(shared), crypto::label::kNonceVerifyM2, inner.encode()));
    return m2.encode();
  }

  Bytes m3_to_m4(const Bytes& m3, const std::array<std::uint8_t, 32>& stored) {
    const auto values = crypto::TlvValues::decode(m3);
    // Derives the key again from the shared secret kept since M1. A wrong tag aborts inside
    // chacha.
    const Bytes plain = chacha(false, hkdf(shared), crypto::label::kNonceVerifyM3, *values->get(tlv::kEncryptedData));
    const auto inner = crypto::TlvValues::decode(plain);
    const auto identifier = *inner->get(tlv::kIdentifier);
    const auto signature = *inner->get(tlv::kSignature);
    // Sender key first, then the identifier as received, then own key: the order in which
    // Sender::m3 signed them.
    Bytes material(sender.begin(), sender.end());
    material.insert(material.end(), identifier.begin(), identifier.end());
    material.insert(material.end(), own.begin(), own.end());
    Pkey key{EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, stored.data(), stored.size())};
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    const bool ok = EVP_DigestVerifyInit(md, nullptr, nullptr, nullptr, key.p) == 1 &&
                    EVP_DigestVerify(md, signature.data(), signature.size(), material.data(), material.size()) == 1;
    EVP_MD_CTX_free(md);
    if (!ok) std::abort();
    crypto::TlvValues m4;
    m4.add(tlv::kState, Bytes{4});
    return m4.encode();
  }
};

void BM_PairVerifyDirectOpenSsl(benchmark::State& state) {
  Sender sender;
  const auto seed = identity_seed();
  const auto stored = sender.identity.public_key();
  for (auto _ : state) {
    sender.renew();
    const Bytes m1 = sender.m1();
    // Built before the clock starts and destroyed after it is read for the last time, so freeing
    // its two member keys is not timed.
    DirectVerify direct;
    auto start = thread_seconds();
    const Bytes m2 = direct.m1_to_m2(seed, m1);
    double elapsed = seconds_since(start);
    const Bytes m3 = sender.m3(m2);
    start = thread_seconds();
    // Keeps the compiler from dropping the unused M4.
    benchmark::DoNotOptimize(direct.m3_to_m4(m3, stored));
    elapsed += seconds_since(start);
    state.SetIterationTime(elapsed);
  }
}

// Prints the usual console table and remembers one time per benchmark, so that Finalize can divide
// them once the runs are over.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      // Skips aggregate rows such as mean and median. With repetitions, the last one overwrites
      // those before it.
      if (run.run_type == Run::RT_Iteration) times_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // These names must match the benchmark functions, or the ratio is silently left out. The same
    // happens when a filter runs only one of them.
    const auto ours = times_.find("BM_PairVerifyReceiver");
    const auto base = times_.find("BM_PairVerifyDirectOpenSsl");
    if (ours != times_.end() && base != times_.end() && base->second > 0) {
      // Both times are in microseconds, so the unit cancels: 120 against 100 prints 1.200.
      std::printf("pair-verify: receiver / direct OpenSSL = %.3f\n", ours->second / base->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

// Manual time makes the library use the values given to SetIterationTime, leaving out the sender's
// work inside the loop.
BENCHMARK(BM_PairVerifyReceiver)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PairVerifyDirectOpenSsl)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Set before the runs so that log lines below warning level are not written during the timed
  // steps.
  tidewheel::log::get("tidewheel::crypto::pairing_homekit")->set_level(spdlog::level::warn);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
