/*
 * Runs extract and expand in one call to OpenSSL's HKDF, passing digest, key, salt and info as a
 * parameter list. The fetched algorithm and its context live only for the call, and failures empty
 * the error queue and return one fixed message.
 */
#include "crypto/hkdf.hpp"

#include <openssl/core_names.h>
#include <openssl/params.h>

#include "crypto/openssl_util.hpp"

namespace tidewheel::crypto {
namespace {

const char* digest_name(Digest digest) {
  switch (digest) {
    case Digest::Md5:
      return "MD5";
    case Digest::Sha1:
      return "SHA1";
    case Digest::Sha256:
      return "SHA256";
    case Digest::Sha512:
      return "SHA512";
  }
  // Reached only by a value outside the enumerators.
  return "SHA512";
}

}  // namespace

Result<SecretBytes> hkdf(Digest digest, ByteSpan salt, ByteSpan key_material, ByteSpan info, std::size_t length) {
  const auto failed = [] {
    ossl::clear_errors();
    return Err{pairing_handshake_error("HKDF expand failed")};
  };
  ossl::KdfPtr kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  if (!kdf) return failed();
  ossl::KdfCtxPtr ctx(EVP_KDF_CTX_new(kdf.get()));
  if (!ctx) return failed();

  // OpenSSL reads these buffers only; the parameter API wants non-const pointers.
  auto* salt_ptr = const_cast<std::uint8_t*>(salt.data());
  auto* key_ptr = const_cast<std::uint8_t*>(key_material.data());
  auto* info_ptr = const_cast<std::uint8_t*>(info.data());
  // An empty span may have a null data pointer. This byte gives OpenSSL a real address instead;
  // the length passed with it is still 0, so it adds nothing to the input.
  static std::uint8_t empty = 0;
  // The size 0 given for the digest name makes OpenSSL measure the string itself.
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>(digest_name(digest)), 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, key_ptr ? key_ptr : &empty, key_material.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt_ptr ? salt_ptr : &empty, salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info_ptr ? info_ptr : &empty, info.size()),
      OSSL_PARAM_construct_end(),
  };
  SecretBytes out(length);
  // A zero length is refused before OpenSSL is called.
  if (length == 0 || EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) return failed();
  return out;
}

}  // namespace tidewheel::crypto
