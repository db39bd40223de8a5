#include "proto/digest.hpp"

#include <gtest/gtest.h>

#include <set>

#include "crypto/hash.hpp"

namespace tidewheel::proto::digest {
namespace {

const std::string kNonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";

TEST(Digest, Rfc2069Example) {
  // RFC 2069's example (the value as corrected in its errata).
  EXPECT_EQ(get_response("Mufasa", "testrealm@host.com", "CircleOfLife", kNonce, "GET", "/dir/index.html"),
            "1949323746fe6a43ef61f9606e7febea");
}

TEST(Digest, Rfc2617Ha1) {
  EXPECT_EQ(md5_to_hex(crypto::md5(crypto::as_bytes("Mufasa:testrealm@host.com:Circle Of Life"))),
            "939e7578ed9e3c518a452acee763bce9");
}

std::string header_for(const std::string& nonce, const std::string& uri, const std::string& password = "secret") {
  return "Digest username=\"iTunes\", realm=\"airplay\", nonce=\"" + nonce + "\", uri=\"" + uri + "\", response=\"" +
         get_response("iTunes", "airplay", password, nonce, "SETUP", uri) + "\"";
}

TEST(Digest, ValidHeader) {
  const std::string nonce = generate_nonce(32);
  const std::string uri = "rtsp://192.168.1.10/3413821438";
  EXPECT_TRUE(is_valid("airplay", "secret", nonce, "SETUP", uri, header_for(nonce, uri)));
  // Plain commas without blanks read the same.
  std::string tight = header_for(nonce, uri);
  for (std::size_t p; (p = tight.find(", ")) != std::string::npos;) tight.erase(p + 1, 1);
  EXPECT_TRUE(is_valid("airplay", "secret", nonce, "SETUP", uri, tight));
  // Another field order, and ignored extra fields.
  const std::string reordered = "Digest response=\"" + get_response("iTunes", "airplay", "secret", nonce, "SETUP", uri) +
                                "\",uri=\"" + uri + "\", algorithm=\"MD5\", nonce=\"" + nonce +
                                "\",realm=\"airplay\",username=\"iTunes\"";
  EXPECT_TRUE(is_valid("airplay", "secret", nonce, "SETUP", uri, reordered));
}

TEST(Digest, InvalidHeaders) {
  const std::string nonce = generate_nonce(32);
  const std::string uri = "rtsp://h/1";
  EXPECT_FALSE(is_valid("airplay", "secret", nonce, "SETUP", uri, "Digest"));
  EXPECT_FALSE(is_valid("airplay", "secret", nonce, "SETUP", uri, ""));
  EXPECT_FALSE(is_valid("airplay", "secret", nonce, "SETUP", uri,
                        "Digest username=\"a\", realm=\"airplay\", nonce=\"" + nonce + "\", uri=\"" + uri + "\""));
  std::string lower = header_for(nonce, uri);
  lower[0] = 'd';
  EXPECT_FALSE(is_valid("airplay", "secret", nonce, "SETUP", uri, lower));
  EXPECT_FALSE(is_valid("airplay", "wrong", nonce, "SETUP", uri, header_for(nonce, uri)));
  // The correct response for the nonce of an earlier connection.
  const std::string old_nonce = generate_nonce(32);
  EXPECT_FALSE(is_valid("airplay", "secret", nonce, "SETUP", uri, header_for(old_nonce, uri)));
  EXPECT_FALSE(is_valid("airplay", "secret", nonce, "SETUP", "rtsp://h/2", header_for(nonce, uri)));
  EXPECT_FALSE(is_valid("other", "secret", nonce, "SETUP", uri, header_for(nonce, uri)));
}

TEST(Digest, ExtractQuoted) {
  EXPECT_EQ(extract_quoted("nonce=\"abc\"", "nonce"), "abc");
  EXPECT_EQ(extract_quoted("nonce=\"\"", "nonce"), "");
  EXPECT_EQ(extract_quoted("nonce=\"a\"b\"", "nonce"), "a\"b");
  EXPECT_FALSE(extract_quoted("nonce=\"", "nonce"));
  EXPECT_FALSE(extract_quoted("nonce=abc", "nonce"));
  EXPECT_FALSE(extract_quoted("nonce=\"abc", "nonce"));
  EXPECT_FALSE(extract_quoted("cnonce=\"abc\"", "nonce"));
}

TEST(Digest, NonceAndChallenge) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const auto nonce = generate_nonce(32);
    EXPECT_EQ(nonce.size(), 32u);
    EXPECT_EQ(nonce.find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(nonce);
  }
  EXPECT_EQ(seen.size(), 50u);
  EXPECT_EQ(generate_nonce(8).size(), 8u);
  EXPECT_EQ(generate_nonce(100).size(), 32u);
  EXPECT_EQ(challenge_header(kRealm, "abc"), "Digest realm=\"airplay\", nonce=\"abc\"");
}

}  // namespace
}  // namespace tidewheel::proto::digest
