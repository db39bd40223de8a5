#pragma once
// Signatures of update downloads, in the two-line text format that minisign writes.
//
// Public key file:  "untrusted comment: ..." / Base64("Ed" + key id (8) + Ed25519 key (32))
// Signature file:   "untrusted comment: ..." / Base64(algorithm (2) + key id (8) + signature (64))
//                   "trusted comment: <text>" / Base64(global signature (64))
// The algorithm "ED" signs the BLAKE2b-512 hash of the file, "Ed" the file itself. The global
// signature covers the 64 signature bytes followed by the trusted comment text, so the comment
// cannot be swapped. Only the two comment lines marked untrusted may say anything.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct UpdatePublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

struct UpdateSignature {
  bool prehashed = true;  // "ED"
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};
};

// `configured` is the form the application configuration holds: Base64 of the whole key file.
// Empty, with `error` set, when it is not a key.
std::optional<UpdatePublicKey> parse_update_public_key(std::string_view configured, std::string* error);
// `text` is the signature file itself.
std::optional<UpdateSignature> parse_update_signature(std::string_view text, std::string* error);

struct SignatureCheck {
  bool valid = false;
  std::string reason;  // why not, when not valid
};

// Takes the signed file in pieces as it arrives, so a prehashed signature never needs the whole
// file in memory.
class SignedFileCheck {
 public:
  SignedFileCheck(const UpdatePublicKey& key, UpdateSignature signature);
  ~SignedFileCheck();
  SignedFileCheck(SignedFileCheck&&) noexcept;
  SignedFileCheck& operator=(SignedFileCheck&&) noexcept;

  void update(const unsigned char* data, std::size_t size);
  // Key id, signature, then global signature. Call once, after the last piece.
  SignatureCheck finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

SignatureCheck verify_update_signature(const UpdatePublicKey& key, const UpdateSignature& signature,
                                       std::string_view file);

}  // namespace shell
