#include "tidewheel/error.hpp"

#include <gtest/gtest.h>

#include "tidewheel/result.hpp"

namespace tidewheel {
namespace {

TEST(TidewheelError, ServerTexts) {
  EXPECT_EQ(TidewheelError(ServerError{ServerError::MaxClients{0}}).to_string(), "server error: max clients reached (0)");
  EXPECT_EQ(TidewheelError(ServerError{ServerError::InvalidHardwareAddress{5}}).to_string(),
            "server error: invalid hardware address length: 5");
  EXPECT_EQ(TidewheelError(ServerError{ServerError::InvalidPasswordLength{65}}).to_string(),
            "server error: invalid password length: 65");
  EXPECT_EQ(TidewheelError(ServerError{ServerError::InvalidConfig{"AP1 codec advertisement cannot be empty"}}).to_string(),
            "server error: invalid server configuration: AP1 codec advertisement cannot be empty");
}

TEST(TidewheelError, CryptoTextsAndDebugForms) {
  const CryptoError handshake{CryptoError::PairingHandshake{"TLV data truncated"}};
  EXPECT_EQ(TidewheelError(handshake).to_string(), "crypto error: pairing handshake failed: TLV data truncated");
  EXPECT_EQ(handshake.debug_string(), "PairingHandshake(\"TLV data truncated\")");
  EXPECT_EQ(TidewheelError(CryptoError{CryptoError::RsaKey{"no start line"}}).to_string(),
            "crypto error: RSA key error: no start line");
  EXPECT_EQ(TidewheelError(CryptoError{CryptoError::RsaDecrypt{}}).to_string(), "crypto error: RSA decryption failed");
  EXPECT_EQ(CryptoError{CryptoError::RsaDecrypt{}}.debug_string(), "RsaDecrypt");
  EXPECT_EQ(TidewheelError(CryptoError{CryptoError::PairingVerify{}}).to_string(),
            "crypto error: pairing verification failed");
  EXPECT_EQ(TidewheelError(CryptoError{CryptoError::Aes{"x"}}).to_string(), "crypto error: AES error: x");
}

TEST(TidewheelError, NetworkTexts) {
  const auto io = TidewheelError(NetworkError{NetworkError::Io{std::make_error_code(std::errc::address_in_use)}});
  EXPECT_EQ(io.to_string(), "network error: I/O error: " + std::make_error_code(std::errc::address_in_use).message());
  EXPECT_EQ(TidewheelError(NetworkError{NetworkError::Mdns{"ServiceNotRunning"}}).to_string(),
            "network error: mDNS registration failed: ServiceNotRunning");
  EXPECT_EQ(TidewheelError(NetworkError{NetworkError::Bind{5000}}).to_string(),
            "network error: bind failed on port 5000");
}

TEST(TidewheelError, ProtocolAndCodecTexts) {
  EXPECT_EQ(TidewheelError(ProtocolError{ProtocolError::IncompleteRequest{}}).to_string(),
            "protocol error: incomplete request");
  EXPECT_EQ(invalid_request_error("invalid method token").to_string(),
            "protocol error: invalid RTSP request: invalid method token");
  EXPECT_EQ(TidewheelError(ProtocolError{ProtocolError::Sdp{"no m= line"}}).to_string(),
            "protocol error: SDP parse error: no m= line");
  EXPECT_EQ(TidewheelError(ProtocolError{ProtocolError::Plist{"bad"}}).to_string(),
            "protocol error: plist parse error: bad");
  EXPECT_EQ(TidewheelError(CodecError{CodecError::UnsupportedFormat{"type 42"}}).to_string(),
            "codec error: unsupported format: type 42");
}

TEST(TidewheelError, CaseQueries) {
  const TidewheelError e = CryptoError{CryptoError::RsaDecrypt{}};
  EXPECT_TRUE(e.is<CryptoError::RsaDecrypt>());
  EXPECT_FALSE(e.is<CryptoError::RsaKey>());
  EXPECT_FALSE(e.is<ServerError::MaxClients>());
  ASSERT_NE(e.as<CryptoError>(), nullptr);
  EXPECT_EQ(e.as<ServerError>(), nullptr);
}

Result<int> half(int n) {
  if (n % 2 != 0) return Err{ServerError{ServerError::InvalidConfig{"odd"}}};
  return n / 2;
}

TEST(Result, ValueAndError) {
  auto good = half(8);
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, 4);
  auto bad = half(3);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "server error: invalid server configuration: odd");
  Result<void> fine = ok();
  EXPECT_TRUE(fine.ok());
  Result<void> failed = Err{io_error(std::make_error_code(std::errc::timed_out))};
  EXPECT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().is<NetworkError::Io>());
}

}  // namespace
}  // namespace tidewheel
