/*
 * Parses public keys and signature files in the minisign format and checks update files against
 * them with OpenSSL. The two parse functions split the text into lines, decode the Base64 fields
 * and require exact lengths, so the copies at fixed offsets stay in range. SignedFileCheck takes
 * the parsed values, collects the file through update, either into a running hash or into a
 * buffer, and gives its verdict in finish. Hashing errors are remembered along the way and
 * reported only there. verify_update_signature does the same in one call for a file already in
 * memory.
 */
#include "shell/update_signature.h"

#include <QByteArray>

#include <openssl/evp.h>

#include <cctype>
#include <cstring>
#include <vector>

namespace shell {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// 17 bytes with the final space; what follows on the line is the signed comment text, so the
// prefix length must be exact.
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr unsigned char kAlgEd[2] = {'E', 'd'};
constexpr unsigned char kAlgPrehashed[2] = {'E', 'D'};

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct MdFree {
  void operator()(EVP_MD* m) const { EVP_MD_free(m); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Lines without their terminators; trailing empty lines (a final newline) do not count.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into text, so its buffer must outlive them. "a\r\nb\n\n" gives "a" and "b"; an
  // empty line in the middle is kept and counts.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::optional<QByteArray> base64(std::string_view text) {
  // Strict decoding: one stray character, even a space, fails the whole text, which is why callers
  // trim first. Empty text decodes to zero bytes without an error, so callers must check what they
  // get.
  auto result = QByteArray::fromBase64Encoding(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                               QByteArray::AbortOnBase64DecodingErrors);
  if (!result) return std::nullopt;
  return std::move(result.decoded);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Copies N bytes without a bounds check; callers compare the size of from beforehand.
template <std::size_t N>
void copy_into(std::array<unsigned char, N>& out, const QByteArray& from, qsizetype offset) {
  std::memcpy(out.data(), from.constData() + offset, N);
}

bool ed25519_verify(const std::array<unsigned char, 32>& key, const unsigned char* signature, const unsigned char* message,
                    std::size_t size) {
  Pkey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  MdCtx ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  // No digest is named because Ed25519 does its own hashing and OpenSSL rejects one here.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature, 64, message, size) == 1;
}

}  // namespace

std::optional<UpdatePublicKey> parse_update_public_key(std::string_view configured, std::string* error) {
  auto fail = [&](const char* why) -> std::optional<UpdatePublicKey> {
    if (error) *error = std::string("the update key is not valid: ") + why;
    return std::nullopt;
  };
  // There are two layers of Base64: the outer one holds the key file, whose second line holds the
  // key. The lines below refer to the bytes in file, so it must stay in scope.
  const auto file = base64(trim(configured));
  if (!file) return fail("it is not Base64 text");
  const std::string_view text(file->constData(), static_cast<std::size_t>(file->size()));
  const auto lines = lines_of(text);
  if (lines.size() != 2 || lines[0].substr(0, kUntrusted.size()) != kUntrusted) {
    return fail("it is not a two-line key file");
  }
  const auto raw = base64(trim(lines[1]));
  if (!raw || raw->size() != 2 + 8 + 32) return fail("the key line has the wrong length");
  if (std::memcmp(raw->constData(), kAlgEd, 2) != 0) return fail("the key is not an Ed25519 key");
  UpdatePublicKey key;
  // Bytes 0 to 1 are the algorithm, 2 to 9 the key id and 10 to 41 the key, 42 in all.
  copy_into(key.key_id, *raw, 2);
  copy_into(key.key, *raw, 10);
  return key;
}

std::optional<UpdateSignature> parse_update_signature(std::string_view text, std::string* error) {
  auto fail = [&](const char* why) -> std::optional<UpdateSignature> {
    if (error) *error = std::string("the update signature is not valid: ") + why;
    return std::nullopt;
  };
  const auto lines = lines_of(text);
  if (lines.size() != 4 || lines[0].substr(0, kUntrusted.size()) != kUntrusted ||
      lines[2].substr(0, kTrusted.size()) != kTrusted) {
    return fail("it is not a four-line signature file");
  }
  const auto raw = base64(trim(lines[1]));
  if (!raw || raw->size() != 2 + 8 + 64) return fail("the signature line has the wrong length");
  UpdateSignature sig;
  if (std::memcmp(raw->constData(), kAlgPrehashed, 2) == 0) {
    sig.prehashed = true;
  } else if (std::memcmp(raw->constData(), kAlgEd, 2) == 0) {
    sig.prehashed = false;
  } else {
    return fail("unknown signature algorithm");
  }
  copy_into(sig.key_id, *raw, 2);
  copy_into(sig.signature, *raw, 10);
  // Not trimmed, because the global signature covers the comment's bytes as they stand.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  const auto global = base64(trim(lines[3]));
  if (!global || global->size() != 64) return fail("the global signature has the wrong length");
  copy_into(sig.global_signature, *global, 0);
  return sig;
}

struct SignedFileCheck::State {
  UpdatePublicKey key;
  UpdateSignature signature;
  MdCtx hash;                        // prehashed: BLAKE2b-512 of what has arrived so far
  std::vector<unsigned char> whole;  // otherwise: the file itself
  bool broken = false;               // the hash could not be set up
};

SignedFileCheck::SignedFileCheck(const UpdatePublicKey& key, UpdateSignature signature)
    : state_(std::make_unique<State>()) {
  state_->key = key;
  state_->signature = std::move(signature);
  if (state_->signature.prehashed) {
    // md may go at the end of this block: the context keeps its own reference to the digest.
    std::unique_ptr<EVP_MD, MdFree> md(EVP_MD_fetch(nullptr, "BLAKE2B-512", nullptr));
    state_->hash.reset(EVP_MD_CTX_new());
    state_->broken = !md || !state_->hash || EVP_DigestInit_ex(state_->hash.get(), md.get(), nullptr) != 1;
  }
}

// Defaulted here and not in the header because unique_ptr needs the complete State to delete it. A
// moved-from check has no state left and must not be updated or finished.
SignedFileCheck::~SignedFileCheck() = default;
SignedFileCheck::SignedFileCheck(SignedFileCheck&&) noexcept = default;
SignedFileCheck& SignedFileCheck::operator=(SignedFileCheck&&) noexcept = default;

void SignedFileCheck::update(const unsigned char* data, std::size_t size) {
  // A failed step sticks: later pieces are ignored and finish reports it.
  if (state_->broken || size == 0) return;
  if (state_->signature.prehashed) {
    state_->broken = EVP_DigestUpdate(state_->hash.get(), data, size) != 1;
  } else {
    state_->whole.insert(state_->whole.end(), data, data + size);
  }
}

SignatureCheck SignedFileCheck::finish() {
  const auto& s = *state_;
  if (s.broken) return {false, "the update could not be hashed"};
  // Compared first so that a wrong key gets its own reason instead of a plain mismatch.
  if (s.key.key_id != s.signature.key_id) return {false, "the update was signed with another key"};

  bool file_ok = false;
  if (s.signature.prehashed) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(s.hash.get(), digest, &length) != 1 || length != 64) {
      return {false, "the update could not be hashed"};
    }
    // For a prehashed signature the signed message is the 64-byte digest, not the file.
    file_ok = ed25519_verify(s.key.key, s.signature.signature.data(), digest, length);
  } else {
    file_ok = ed25519_verify(s.key.key, s.signature.signature.data(), s.whole.data(), s.whole.size());
  }
  if (!file_ok) return {false, "the update does not match its signature"};

  // The message is the 64 signature bytes followed by the comment, so a 20-byte comment makes 84
  // bytes.
  std::vector<unsigned char> global(s.signature.signature.begin(), s.signature.signature.end());
  global.insert(global.end(), s.signature.trusted_comment.begin(), s.signature.trusted_comment.end());
  if (!ed25519_verify(s.key.key, s.signature.global_signature.data(), global.data(), global.size())) {
    return {false, "the update signature's trusted comment does not match its global signature"};
  }
  return {true, {}};
}

SignatureCheck verify_update_signature(const UpdatePublicKey& key, const UpdateSignature& signature,
                                       std::string_view file) {
  SignedFileCheck check(key, signature);
  check.update(reinterpret_cast<const unsigned char*>(file.data()), file.size());
  return check.finish();
}

}  // namespace shell
