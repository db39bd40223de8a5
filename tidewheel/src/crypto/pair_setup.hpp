// SrpServer: the receiver's side of one pair-setup (M1 to M6) on one connection,
// normal or transient, over the SRP-6a server of srp.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "crypto/srp.hpp"
#include "tidewheel/bytes.hpp"
#include "tidewheel/result.hpp"

namespace tidewheel::crypto {

class SrpServer {
 public:
  // The password is the PIN when one is configured, else the library's default
  // PIN; transient pair-setup is allowed only without a configured PIN.
  static Result<SrpServer> create(const std::optional<std::string>& pin);
  // Over an SRP server already made for this exchange.
  SrpServer(srp::Server srp, bool transient_allowed);

  Result<void> process_m1(ByteSpan body);
  Bytes build_m2() const;
  // Whether the sender's proof matched; an error for a malformed M3.
  Result<bool> process_m3(ByteSpan body);
  Result<Bytes> build_m4() const;

  struct SenderKey {
    std::string identifier;
    std::array<std::uint8_t, 32> public_key{};
  };
  Result<SenderKey> process_m5(ByteSpan body) const;
  Result<Bytes> build_m6(ByteSpan receiver_identifier, std::span<const std::uint8_t, 32> identity_seed) const;

  bool transient() const noexcept { return transient_; }
  bool verified() const noexcept { return verified_; }
  // K, 64 bytes once an M3 was processed.
  const SecretBytes& session_key() const noexcept { return session_key_; }

 private:
  srp::Server srp_;
  SecretBytes session_key_;
  Bytes server_proof_;
  bool transient_ = false;
  bool transient_allowed_ = false;
  bool verified_ = false;
};

}  // namespace tidewheel::crypto
