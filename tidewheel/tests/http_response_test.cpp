/*
 * Checks the bytes an HttpResponse builds in its buffer, without a socket. The status line is
 * there from construction, add_header appends after it, and finish closes the head with a blank
 * line, putting Content-Length before it when a body is given. The plist test has libplist read
 * the encoded body back, so key order is judged by a parser.
 */
#include <gtest/gtest.h>

#include <plist/plist.h>

#include "proto/http.hpp"
#include "support/tools.hpp"

namespace tidewheel::proto {
namespace {

std::string text(const HttpResponse& r) { return {r.bytes().begin(), r.bytes().end()}; }

TEST(HttpResponse, StatusLineHeadersAndBody) {
  HttpResponse notfound("RTSP/1.0", 404, "Not Found");
  EXPECT_EQ(text(notfound), "RTSP/1.0 404 Not Found\r\n");
  EXPECT_GE(notfound.bytes().capacity(), 1024u);
  EXPECT_FALSE(notfound.close_after_write());

  HttpResponse empty("RTSP/1.0", 200, "OK");
  empty.add_header("CSeq", "1");
  empty.finish();
  EXPECT_EQ(text(empty), "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n");
  EXPECT_TRUE(empty.finished());

  HttpResponse body("RTSP/1.0", 200, "OK");
  const Bytes three{'a', 'b', 'c'};
  body.finish(three);
  EXPECT_EQ(text(body), "RTSP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc");
}

TEST(HttpResponse, BadRequestIs47Bytes) {
  HttpResponse bad("RTSP/1.0", 400, "Bad Request");
  bad.add_header("Connection", "close");
  bad.finish();
  EXPECT_EQ(text(bad), "RTSP/1.0 400 Bad Request\r\nConnection: close\r\n\r\n");
  // 26 bytes of status line, 19 of header and 2 for the blank line.
  EXPECT_EQ(bad.bytes().size(), 47u);
}

TEST(HttpResponse, BinaryPlistBody) {
  plist_t dict = plist_new_dict();
  // The keys go in against the alphabet, so an encoder that sorted them would put alpha first and
  // fail below.
  plist_dict_set_item(dict, "zeta", plist_new_uint(1));
  plist_dict_set_item(dict, "alpha", plist_new_string("x"));
  HttpResponse response("RTSP/1.0", 200, "OK");
  auto body = response.set_plist_body(dict);
  // Freed before finish, so the encoded body must own its bytes.
  plist_free(dict);
  ASSERT_TRUE(body);
  response.finish(body);
  const std::string out = text(response);
  EXPECT_NE(out.find("Content-Type: application/x-apple-binary-plist\r\nContent-Length: "), std::string::npos);
  ASSERT_GE(body->size(), 8u);
  EXPECT_EQ(std::string(body->begin(), body->begin() + 6), "bplist");
  // It reads back with the same keys, in insertion order.
  plist_t back = nullptr;
  plist_from_bin(reinterpret_cast<const char*>(body->data()), static_cast<std::uint32_t>(body->size()), &back);
  ASSERT_NE(back, nullptr);
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(back, &it);
  char* key = nullptr;
  plist_t value = nullptr;
  plist_dict_next_item(back, it, &key, &value);
  ASSERT_NE(key, nullptr);
  EXPECT_STREQ(key, "zeta");
  // The caller owns the key and the iterator; the value belongs to the dictionary and goes with
  // it.
  free(key);
  free(it);
  plist_free(back);
}

TEST(HttpResponse, PlistFailureAddsNothing) {
  HttpResponse response("RTSP/1.0", 200, "OK");
  // A failed encoding must not leave a Content-Type header behind.
  EXPECT_FALSE(response.set_plist_body(nullptr));
  EXPECT_EQ(text(response), "RTSP/1.0 200 OK\r\n");
}

}  // namespace
}  // namespace tidewheel::proto
