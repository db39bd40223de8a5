// HKDF (RFC 5869) with the digest as a parameter.
#pragma once

#include <cstddef>

#include "crypto/hash.hpp"
#include "tidewheel/bytes.hpp"
#include "tidewheel/result.hpp"

namespace tidewheel::crypto {

// Extract with `salt`, then expand with `info` to `length` bytes. Fails with the
// pairing handshake error "HKDF expand failed" (e.g. a length over 255 hashes).
Result<SecretBytes> hkdf(Digest digest, ByteSpan salt, ByteSpan key_material, ByteSpan info, std::size_t length);

}  // namespace tidewheel::crypto
