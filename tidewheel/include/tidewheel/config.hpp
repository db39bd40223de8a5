// Process-wide settings of the receiver library: the same for every receiver of
// the process. Neither value is ever logged.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "tidewheel/result.hpp"

namespace tidewheel {

namespace crypto {
class RsaKey;
}

namespace config {

// The receiver's RSA private key as PEM text (PKCS#1 or PKCS#8). Takes effect only
// before the key is first used; returns false once it has been.
bool set_rsa_private_key_pem(std::string pem);
// Same, read from a file when the key is first used.
bool set_rsa_private_key_file(std::filesystem::path path);

// The process's RSA key: parsed from the configured text or file on first use, or,
// when none is configured, a 2048-bit key generated once for the process. A parse
// failure is CryptoError::RsaKey and is returned again on every later call.
Result<std::shared_ptr<const crypto::RsaKey>> receiver_rsa_key();

// The default pair-setup PIN (four decimal digits; "3939" unless set). Returns
// false and keeps the old value when the text is not four decimal digits.
bool set_default_pin(std::string pin);
std::string default_pin();

}  // namespace config
}  // namespace tidewheel
