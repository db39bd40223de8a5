// RAII owners for OpenSSL objects and the text of OpenSSL's error queue.
#pragma once

#include <memory>
#include <string>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

namespace tidewheel::crypto::ossl {

struct Deleter {
  void operator()(EVP_PKEY* p) const noexcept { EVP_PKEY_free(p); }
  void operator()(EVP_PKEY_CTX* p) const noexcept { EVP_PKEY_CTX_free(p); }
  void operator()(EVP_CIPHER_CTX* p) const noexcept { EVP_CIPHER_CTX_free(p); }
  void operator()(EVP_MD_CTX* p) const noexcept { EVP_MD_CTX_free(p); }
  void operator()(EVP_KDF* p) const noexcept { EVP_KDF_free(p); }
  void operator()(EVP_KDF_CTX* p) const noexcept { EVP_KDF_CTX_free(p); }
  void operator()(BIGNUM* p) const noexcept { BN_clear_free(p); }
  void operator()(BN_CTX* p) const noexcept { BN_CTX_free(p); }
  void operator()(BIO* p) const noexcept { BIO_free(p); }
};

using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, Deleter>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter>;
using KdfPtr = std::unique_ptr<EVP_KDF, Deleter>;
using KdfCtxPtr = std::unique_ptr<EVP_KDF_CTX, Deleter>;
using BignumPtr = std::unique_ptr<BIGNUM, Deleter>;
using BnCtxPtr = std::unique_ptr<BN_CTX, Deleter>;
using BioPtr = std::unique_ptr<BIO, Deleter>;

// Takes every entry of the thread's OpenSSL error queue and returns the text of
// the earliest (the most specific), or `fallback` when the queue is empty.
std::string take_error(const std::string& fallback);

// Empties the thread's error queue.
void clear_errors();

}  // namespace tidewheel::crypto::ossl
