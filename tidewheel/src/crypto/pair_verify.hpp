// PairVerifyServer: the receiver's side of one pair-verify (M1 to M4) on one
// connection: a fresh X25519 secret, both long-term Ed25519 identities proven.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "crypto/ed25519.hpp"
#include "crypto/x25519.hpp"
#include "tidewheel/bytes.hpp"
#include "tidewheel/result.hpp"

namespace tidewheel::crypto {

class PairVerifyServer {
 public:
  // A sender identifier's stored long-term key, if any.
  using KeyLookup = std::function<std::optional<std::array<std::uint8_t, 32>>(const std::string&)>;

  static Result<PairVerifyServer> create(ByteSpan receiver_identifier, std::span<const std::uint8_t, 32> identity_seed);

  Result<Bytes> process_m1_build_m2(ByteSpan body);
  Result<Bytes> process_m3_build_m4(ByteSpan body, const KeyLookup& lookup);

  // The X25519 shared secret; zero before M1.
  const SecretArray<32>& shared_secret() const noexcept { return shared_secret_; }
  bool verified() const noexcept { return verified_; }

 private:
  PairVerifyServer(Bytes receiver_identifier, Ed25519Key signing_key, X25519KeyPair ephemeral)
      : receiver_identifier_(std::move(receiver_identifier)),
        signing_key_(std::move(signing_key)),
        ephemeral_(std::move(ephemeral)) {}

  Bytes receiver_identifier_;
  Ed25519Key signing_key_;
  X25519KeyPair ephemeral_;
  std::array<std::uint8_t, 32> sender_ephemeral_{};
  SecretArray<32> shared_secret_;
  bool verified_ = false;
};

}  // namespace tidewheel::crypto
