/*
 * Pins down how HeadParser reads the request line and header fields of an RTSP or HTTP head. Bytes
 * go in through feed, in one piece or many; each call returns a status and the number of bytes
 * consumed, and the parser keeps its state between calls. Once the status is Complete, head()
 * holds the parsed parts; after Error, error() tells why. The parser stops at the end of the head
 * and leaves the body alone.
 */
#include "proto/head_parser.hpp"

#include <gtest/gtest.h>

#include "support/tools.hpp"

namespace tidewheel::proto {
namespace {

struct Outcome {
  HeadParser::Status status;
  std::string error;
};

// Feeds everything in one call to a fresh parser. The error text is copied into a string because
// the parser is gone once this returns.
Outcome parse(const std::string& text) {
  HeadParser parser;
  const auto bytes = tw_test::bytes_of(text);
  const auto step = parser.feed(bytes);
  return {step.status, std::string(parser.error())};
}

TEST(HeadParser, ParsesRequestLineAndFields) {
  HeadParser parser;
  const auto bytes = tw_test::bytes_of("OPTIONS * RTSP/1.0\r\nCSeq: 1\r\nX-Empty:\r\nUser-Agent:  A B \t\r\n\r\nBODY");
  const auto step = parser.feed(bytes);
  ASSERT_EQ(step.status, HeadParser::Status::Complete);
  // The four bytes of BODY stay unconsumed for whoever reads the body.
  EXPECT_EQ(step.consumed, bytes.size() - 4);
  EXPECT_EQ(parser.head().method, "OPTIONS");
  EXPECT_EQ(parser.head().target, "*");
  EXPECT_EQ(parser.head().version, "RTSP/1.0");
  ASSERT_EQ(parser.head().headers.size(), 3u);
  EXPECT_EQ(parser.head().headers[1].name, "X-Empty");
  EXPECT_EQ(parser.head().headers[1].value, "");
  // Spaces and tabs around a value are trimmed, those inside are kept.
  EXPECT_EQ(parser.head().headers[2].value, "A B");
}

TEST(HeadParser, AcceptsExactlyThreeVersions) {
  EXPECT_EQ(parse("GET /info HTTP/1.0\r\n\r\n").status, HeadParser::Status::Complete);
  EXPECT_EQ(parse("GET /info HTTP/1.1\r\n\r\n").status, HeadParser::Status::Complete);
  EXPECT_EQ(parse("GET /info RTSP/1.0\r\n\r\n").status, HeadParser::Status::Complete);
  // Matching is exact: wrong case, an extra digit and a missing one are all refused.
  for (const char* bad : {"RTSP/1.1", "HTTP/2.0", "http/1.1", "HTTP/1.10", "RTSP/1."}) {
    const auto outcome = parse(std::string("GET /info ") + bad + "\r\n\r\n");
    EXPECT_EQ(outcome.status, HeadParser::Status::Error) << bad;
    EXPECT_EQ(outcome.error, "invalid protocol version") << bad;
  }
}

TEST(HeadParser, ErrorTexts) {
  EXPECT_EQ(parse("GE(T / RTSP/1.0\r\n\r\n").error, "invalid method token");
  // A leading space makes the method empty, and the double space below does the same to the
  // target.
  EXPECT_EQ(parse(" GET / RTSP/1.0\r\n\r\n").error, "invalid method token");
  EXPECT_EQ(parse("GET  / RTSP/1.0\r\n\r\n").error, "invalid request target");
  EXPECT_EQ(parse("GET /a\x01 RTSP/1.0\r\n\r\n").error, "invalid request target");
  EXPECT_EQ(parse("GET / RTSP/1.0\rX: y\r\n\r\n").error, "invalid line ending");
  EXPECT_EQ(parse("GET / RTSP/1.0\r\nBad Name: y\r\n\r\n").error, "invalid header name");
  EXPECT_EQ(parse("GET / RTSP/1.0\r\n: y\r\n\r\n").error, "invalid header name");
  // Folded continuation lines are not supported: the leading space is taken as part of a name.
  EXPECT_EQ(parse("GET / RTSP/1.0\r\nA: b\r\n folded\r\n\r\n").error, "invalid header name");
  EXPECT_EQ(parse("GET / RTSP/1.0\r\nA: b\x7f\r\n\r\n").error, "invalid header value");
  EXPECT_EQ(parse("GET / RTSP/1.0\r\nA: b\rC: d\r\n\r\n").error, "invalid line ending");
  EXPECT_EQ(parse("GET / RTSP/1.0\r\n\rX").error, "invalid line ending");
}

// Bare LF ends a line as it does for common HTTP parsers; CR LF and LF may mix.
TEST(HeadParser, AcceptsBareLineFeeds) {
  for (const char* text : {"GET /info RTSP/1.0\nCSeq: 3\nX-Two: a b \n\n", "GET /info RTSP/1.0\r\nCSeq: 3\nX-Two: a b\r\n\n",
                           "\nGET /info RTSP/1.0\nCSeq: 3\r\nX-Two:  a b\n\r\n"}) {
    HeadParser parser;
    const auto bytes = tw_test::bytes_of(std::string(text) + "body");
    const auto step = parser.feed(bytes);
    ASSERT_EQ(step.status, HeadParser::Status::Complete) << text;
    EXPECT_EQ(bytes.size() - step.consumed, 4u) << text;
    EXPECT_EQ(parser.head().version, "RTSP/1.0");
    ASSERT_EQ(parser.head().headers.size(), 2u) << text;
    EXPECT_EQ(parser.head().headers[0].value, "3");
    EXPECT_EQ(parser.head().headers[1].value, "a b") << text;
  }
}

TEST(HeadParser, HeaderCountLimit) {
  std::string head = "GET / RTSP/1.0\r\n";
  // 64 fields are the most accepted; the 65th is an error even though the head is otherwise well
  // formed.
  for (int i = 0; i < 64; ++i) head += "H" + std::to_string(i) + ": v\r\n";
  EXPECT_EQ(parse(head + "\r\n").status, HeadParser::Status::Complete);
  const auto outcome = parse(head + "One-More: v\r\n\r\n");
  EXPECT_EQ(outcome.status, HeadParser::Status::Error);
  EXPECT_EQ(outcome.error, "too many headers");
}

TEST(HeadParser, SkipsEmptyLinesBeforeTheRequestLine) {
  EXPECT_EQ(parse("\r\n\r\nGET / RTSP/1.0\r\n\r\n").status, HeadParser::Status::Complete);
}

TEST(HeadParser, ErrorIsFoundBeforeTheHeadEnds) {
  // The control byte fails at once, before any line end has arrived.
  EXPECT_EQ(parse("GARBAGE\x01").status, HeadParser::Status::Error);
  EXPECT_EQ(parse("GET / RTSP/1.0\r\nHost: x").status, HeadParser::Status::Incomplete);
}

TEST(HeadParser, ByteByByteEqualsWhole) {
  const std::string text = "SETUP rtsp://10.0.0.1/1 RTSP/1.0\r\nCSeq: 3\r\nTransport: RTP/AVP/UDP;unicast\r\n\r\n";
  HeadParser parser;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint8_t b = static_cast<std::uint8_t>(text[i]);
    // Only the byte that completes the final CR LF may change the status.
    const auto step = parser.feed(std::span(&b, 1));
    EXPECT_EQ(step.status, i + 1 == text.size() ? HeadParser::Status::Complete : HeadParser::Status::Incomplete);
  }
  EXPECT_EQ(parser.head().target, "rtsp://10.0.0.1/1");
  EXPECT_EQ(parser.head_length(), text.size());
}

}  // namespace
}  // namespace tidewheel::proto
