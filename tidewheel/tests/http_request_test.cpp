/*
 * Exercises HttpRequest, which collects a whole request from data arriving in arbitrary pieces.
 * add_data first gathers the head, then takes as many body bytes as Content-Length asks for;
 * complete() turns true with the last of them, and take_remaining() hands over what follows, which
 * belongs to the next request. Several tests cut a request at every position to show that piece
 * boundaries do not matter, and others probe the limits on head size, field count and body size.
 */
#include <gtest/gtest.h>

#include "proto/http.hpp"
#include "support/tools.hpp"

namespace tidewheel::proto {
namespace {

using tw_test::bytes_of;

// Gives "ok" for accepted data, even if the request is still incomplete, since add_data succeeds
// until a rule is broken.
std::string error_of(const std::string& text) {
  HttpRequest request;
  auto result = request.add_data(bytes_of(text));
  return result ? std::string("ok") : result.error().to_string();
}

// Keeps an absent body distinct from an empty one, which would read as "".
std::string body_text(const HttpRequest& r) {
  return r.body() ? std::string(r.body()->begin(), r.body()->end()) : std::string("<none>");
}

TEST(HttpRequest, FreshRequest) {
  HttpRequest request;
  EXPECT_FALSE(request.complete());
  EXPECT_FALSE(request.headers_complete());
  EXPECT_FALSE(request.method());
  EXPECT_FALSE(request.url());
  EXPECT_FALSE(request.body());
  EXPECT_FALSE(request.content_length());
  EXPECT_TRUE(request.headers().empty());
}

TEST(HttpRequest, BodySplitAtEveryPositionGivesTheSameRequest) {
  const std::string text =
      "POST /pair-setup RTSP/1.0\r\nCSeq: 4\r\nContent-Type: application/octet-stream\r\nContent-Length: 11\r\n\r\n"
      "hello world";
  // The end points count too: cut 0 feeds an empty piece first, and the last cut feeds one after
  // the request is complete. Both must succeed.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    HttpRequest request;
    ASSERT_TRUE(request.add_data(bytes_of(text.substr(0, cut)))) << cut;
    EXPECT_EQ(request.complete(), cut == text.size()) << cut;
    ASSERT_TRUE(request.add_data(bytes_of(text.substr(cut)))) << cut;
    ASSERT_TRUE(request.complete()) << cut;
    EXPECT_EQ(request.method(), "POST");
    EXPECT_EQ(request.url(), "/pair-setup");
    EXPECT_EQ(request.header("cseq"), "4");
    EXPECT_EQ(body_text(request), "hello world") << cut;
  }
}

TEST(HttpRequest, ThreePieceSplitsEverywhere) {
  const std::string text = "POST /a RTSP/1.0\r\nContent-Length: 3\r\n\r\nxyz";
  for (std::size_t a = 0; a <= text.size(); ++a) {
    // b starts at a, so the middle piece can be empty.
    for (std::size_t b = a; b <= text.size(); ++b) {
      HttpRequest request;
      ASSERT_TRUE(request.add_data(bytes_of(text.substr(0, a))));
      ASSERT_TRUE(request.add_data(bytes_of(text.substr(a, b - a))));
      ASSERT_TRUE(request.add_data(bytes_of(text.substr(b))));
      ASSERT_TRUE(request.complete());
      EXPECT_EQ(body_text(request), "xyz");
    }
  }
}

TEST(HttpRequest, CompleteExactlyWithTheLastBodyByte) {
  const std::string text = "POST /a RTSP/1.0\r\nContent-Length: 5\r\n\r\n12345";
  HttpRequest request;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Checked before each byte, so completing one byte early fails here.
    EXPECT_FALSE(request.complete());
    ASSERT_TRUE(request.add_data(bytes_of(text.substr(i, 1))));
  }
  EXPECT_TRUE(request.complete());
  EXPECT_EQ(body_text(request), "12345");
}

TEST(HttpRequest, BytesBeyondTheBodyStayForTheNextRequest) {
  HttpRequest request;
  ASSERT_TRUE(request.add_data(bytes_of("POST /a RTSP/1.0\r\nContent-Length: 2\r\n\r\nabGET /b RTSP/1.0\r\n")));
  ASSERT_TRUE(request.complete());
  EXPECT_EQ(body_text(request), "ab");
  // The second request is itself unfinished, yet comes back untouched: surplus is passed on, not
  // parsed.
  EXPECT_EQ(tw_test::text_of(request.take_remaining()), "GET /b RTSP/1.0\r\n");
  // Bytes given after completion are ignored.
  ASSERT_TRUE(request.add_data(bytes_of("more")));
  EXPECT_EQ(body_text(request), "ab");
}

TEST(HttpRequest, NoBodyWithoutOrWithZeroContentLength) {
  for (const char* text : {"GET /info RTSP/1.0\r\nCSeq: 1\r\n\r\n", "GET /info RTSP/1.0\r\nContent-Length: 0\r\n\r\n"}) {
    HttpRequest request;
    ASSERT_TRUE(request.add_data(bytes_of(text)));
    EXPECT_TRUE(request.complete());
    // A length of 0 means no body at all, not an empty one.
    EXPECT_FALSE(request.body());
  }
  HttpRequest request;
  // Without a length no body is expected, so the second request is left over in full.
  ASSERT_TRUE(request.add_data(bytes_of("GET /info RTSP/1.0\r\n\r\nOPTIONS * RTSP/1.0\r\n\r\n")));
  EXPECT_EQ(tw_test::text_of(request.take_remaining()), "OPTIONS * RTSP/1.0\r\n\r\n");
}

// Read on after a length that does not parse, or past one of two lengths, and
// the body's bytes would be taken for the next request.
TEST(HttpRequest, UnparsableOrRepeatedContentLengthIsRefused) {
  // 18446744073709551616 is 2^64, one more than 64 bits hold. Two lengths are refused even when
  // they agree, and their names match whatever the case.
  const struct {
    const char* fields;
    const char* error;
  } cases[] = {
      {"Content-Length: abc\r\n", "invalid Content-Length"},
      {"Content-Length: -1\r\n", "invalid Content-Length"},
      {"Content-Length:\r\n", "invalid Content-Length"},
      {"Content-Length: 1 2\r\n", "invalid Content-Length"},
      {"Content-Length: 0x10\r\n", "invalid Content-Length"},
      {"Content-Length: 18446744073709551616\r\n", "invalid Content-Length"},
      {"Content-Length: 4\r\ncontent-length: 4\r\n", "duplicate Content-Length"},
      {"Content-Length: 4\r\nCSeq: 1\r\nCONTENT-LENGTH: 0\r\n", "duplicate Content-Length"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(std::string("POST /a RTSP/1.0\r\n") + c.fields + "\r\nrest"),
              std::string("protocol error: invalid RTSP request: ") + c.error)
        << c.fields;
  }
  // A plus sign is accepted where a minus is not: +2 reads two bytes.
  HttpRequest plus;
  ASSERT_TRUE(plus.add_data(bytes_of("POST /a RTSP/1.0\r\nContent-Length: +2\r\n\r\nok")));
  EXPECT_EQ(body_text(plus), "ok");
}

TEST(HttpRequest, BodyStillToComeIsCounted) {
  HttpRequest request;
  ASSERT_TRUE(request.add_data(bytes_of("POST /a RTSP/1.0\r\nContent-Length: 10\r\n")));
  // Nothing is counted until the blank line ends the head, though the length field is already in.
  EXPECT_EQ(request.body_bytes_missing(), 0u);
  ASSERT_TRUE(request.add_data(bytes_of("\r\n123")));
  EXPECT_EQ(request.body_bytes_missing(), 7u);
  // Seven bytes fill the body up to 10; GET is surplus and must not push the count below zero.
  ASSERT_TRUE(request.add_data(bytes_of("4567890GET")));
  EXPECT_EQ(request.body_bytes_missing(), 0u);
  EXPECT_EQ(body_text(request), "1234567890");
  EXPECT_EQ(tw_test::text_of(request.take_remaining()), "GET");
}

TEST(HttpRequest, ContentLengthParser) {
  EXPECT_EQ(parse_content_length("0"), 0u);
  EXPECT_EQ(parse_content_length("+7"), 7u);
  // The largest 64-bit value still parses; one more overflows and is refused rather than wrapped
  // to 0.
  EXPECT_EQ(parse_content_length("18446744073709551615"), 18446744073709551615ull);
  EXPECT_FALSE(parse_content_length("18446744073709551616"));
  EXPECT_FALSE(parse_content_length("+"));
  EXPECT_FALSE(parse_content_length("++1"));
  EXPECT_FALSE(parse_content_length(" 1"));
}

TEST(HttpRequest, BodyLimit) {
  HttpRequest at_limit;
  // 33554432 is 32 * 1024 * 1024. The announced length is judged as soon as the head is complete,
  // so one byte more is refused before any body arrives.
  EXPECT_TRUE(at_limit.add_data(bytes_of("POST /a RTSP/1.0\r\nContent-Length: 33554432\r\n\r\n")));
  EXPECT_FALSE(at_limit.complete());
  EXPECT_EQ(error_of("POST /a RTSP/1.0\r\nContent-Length: 33554433\r\n\r\n"),
            "protocol error: invalid RTSP request: request body exceeds 32 MiB");
}

TEST(HttpRequest, HeadLimitAppliesToAnIncompleteHead) {
  // Each line is 4,009 bytes, so 16 of them fit after the 16-byte request line, far below the
  // 64-field limit: the size limit is what trips. Filler without a line end then brings the head
  // to the exact size while keeping it incomplete.
  const std::string line = "X-Pad: " + std::string(4000, 'a') + "\r\n";
  std::string head = "GET / RTSP/1.0\r\n";
  while (head.size() + line.size() <= 65536) head += line;
  // Exactly 65,536 bytes of an incomplete head are still accepted...
  head += std::string(65536 - head.size(), 'b');
  HttpRequest request;
  ASSERT_EQ(head.size(), 65536u);
  EXPECT_TRUE(request.add_data(bytes_of(head)));
  // ...one more byte is not.
  auto over = request.add_data(bytes_of("b"));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().to_string(), "protocol error: invalid RTSP request: request headers exceed 64 KiB");
}

TEST(HttpRequest, SmallHeadWithLargeBodyInOneCallIsAccepted) {
  // The body alone is larger than the 64 KiB head limit, so the limit may count only head bytes,
  // not all the data in the call.
  const std::string body(200000, 'z');
  HttpRequest request;
  ASSERT_TRUE(request.add_data(bytes_of("POST /a RTSP/1.0\r\nContent-Length: 200000\r\n\r\n" + body)));
  ASSERT_TRUE(request.complete());
  EXPECT_EQ(request.body()->size(), 200000u);
}

TEST(HttpRequest, HeaderCountLimitText) {
  std::string head = "GET / RTSP/1.0\r\n";
  for (int i = 0; i < 65; ++i) head += "H" + std::to_string(i) + ": v\r\n";
  HttpRequest request;
  auto result = request.add_data(bytes_of(head + "\r\n"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), "protocol error: invalid RTSP request: too many headers");
  // parse_error gives the bare reason; the error returned by add_data puts its prefix before it.
  EXPECT_EQ(request.parse_error(), "too many headers");
}

TEST(HttpRequest, RtspTokenElsewhereIsNotRewritten) {
  // A head arriving in pieces with "RTSP/1.0" inside a header value and the body.
  const std::string text =
      "POST /x RTSP/1.0\r\nX-Note: RTSP/1.0 stays\r\nContent-Length: 12\r\n\r\nRTSP/1.0 abc";
  // A cut can split the token in the request line, the header value or the body; each must come
  // out as sent.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    HttpRequest request;
    ASSERT_TRUE(request.add_data(bytes_of(text.substr(0, cut))));
    ASSERT_TRUE(request.add_data(bytes_of(text.substr(cut))));
    ASSERT_TRUE(request.complete());
    EXPECT_EQ(request.header("x-note"), "RTSP/1.0 stays") << cut;
    EXPECT_EQ(body_text(request), "RTSP/1.0 abc") << cut;
    EXPECT_EQ(request.version(), "RTSP/1.0");
  }
}

TEST(HttpRequest, HeaderLookupIsCaseInsensitiveAndLastWins) {
  HttpRequest request;
  ASSERT_TRUE(request.add_data(bytes_of("OPTIONS * RTSP/1.0\r\nCSeq: 1\r\ncseq: 2\r\n\r\n")));
  EXPECT_EQ(request.header("cseq"), "2");
  EXPECT_EQ(request.header("CSeq"), "2");
  EXPECT_EQ(request.header("CSEQ"), "2");
  EXPECT_EQ(request.url(), "*");
  EXPECT_FALSE(request.header("missing"));
}

TEST(HttpRequest, HeaderValuesAreDecodedLossily) {
  HttpRequest request;
  ASSERT_TRUE(request.add_data(bytes_of("GET / RTSP/1.0\r\nName: caf\xc3\xa9 \xff!\r\n\r\n")));
  // The valid two-byte sequence passes unchanged; the lone 0xff is not UTF-8 and becomes U+FFFD,
  // encoded as EF BF BD.
  EXPECT_EQ(request.header("name"), "caf\xc3\xa9 \xef\xbf\xbd!");
}

TEST(HttpRequest, MalformedRequestLineFails) {
  EXPECT_EQ(error_of("HELLO\x01\r\n\r\n"), "protocol error: invalid RTSP request: invalid method token");
  EXPECT_EQ(error_of("GET / RTSP/1.1\r\n\r\n"), "protocol error: invalid RTSP request: invalid protocol version");
}

}  // namespace
}  // namespace tidewheel::proto
