// The request router over loopback, and its rules for FLUSH and TEARDOWN.
#include "raop/rtsp.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "crypto/chacha_transport.hpp"
#include "net/server.hpp"
#include "proto/digest.hpp"
#include "raop/connection.hpp"
#include "support/loopback.hpp"
#include "support/receiver_state.hpp"
#include "support/tools.hpp"
#include "util/base64.hpp"

namespace tidewheel::raop {
namespace {

using namespace tw_test;

// Carried by the successful replies. The 401 and 404 replies expected below have the Server line
// alone, so they are written out in full there.
const std::string kCommon = "Server: AirTunes/105.1\r\nApple-Jack-Status: connected; type=analog\r\n";
// What OPTIONS adds to the common headers.
const std::string kPublic =
    "Public: ANNOUNCE, SETUP, RECORD, PAUSE, FLUSH, FLUSHBUFFERED, TEARDOWN, OPTIONS, POST, GET, PUT\r\n";

// A complete receiver on loopback. The runtime is declared first and so destroyed last, after the
// server and the state that use its executor. Tests that change the routes or the connection limit
// do so before start().
struct Router {
  explicit Router(const std::string& password = "") : state(make_receiver_state(password)), server(state) {
    state->executor = runtime.executor();
    server.bind_addrs = {asio::ip::make_address("127.0.0.1")};
    // Port 0 lets the system pick a free port, which start() returns.
    server.port = 0;
  }
  // Uses EXPECT because a fatal assertion cannot be used in a function that returns a value. A
  // failed bind is recorded, and 0 is returned in place of a port.
  std::uint16_t start() {
    auto bound = server.start_on(runtime.executor());
    EXPECT_TRUE(bound);
    return bound ? *bound : 0;
  }
  Runtime runtime;
  std::shared_ptr<RaopShared> state;
  net::HttpServer server;
};

// The search includes the preceding line break, so a name cannot match in the middle of a line.
// The comparison is case-sensitive, and a missing header gives an empty string.
std::string header_value(const std::string& reply, const std::string& name) {
  const auto at = reply.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  // The 4 covers the line break before the name and the colon and space after it: for CSeq the
  // value starts 9 characters after the match.
  const auto start = at + name.size() + 4;
  return reply.substr(start, reply.find("\r\n", start) - start);
}

TEST(RtspRouter, AnswersWithCommonHeadersAndRoutesByPath) {
  Router r;
  Client client(r.start());
  struct Case {
    std::string request;
    std::string reply;
  };
  // Rules shown here: a missing CSeq is answered as 0, the query is not part of the route, methods
  // are case-sensitive, an Apple-Challenge gets no answer on a 404, and FLUSH is accepted with no
  // stream running.
  const Case cases[] = {
      {"OPTIONS * RTSP/1.0\r\nCSeq: 7\r\n\r\n", "RTSP/1.0 200 OK\r\nCSeq: 7\r\n" + kCommon + kPublic + "\r\n"},
      {"OPTIONS rtsp://127.0.0.1/123 RTSP/1.0\r\n\r\n", "RTSP/1.0 200 OK\r\nCSeq: 0\r\n" + kCommon + kPublic + "\r\n"},
      // Only the head: the body is the device information.
      {"GET /info?x=1 RTSP/1.0\r\nCSeq: 8\r\n\r\n",
       "RTSP/1.0 200 OK\r\nCSeq: 8\r\n" + kCommon + "Content-Type: application/x-apple-binary-plist\r\n"},
      {"get /info RTSP/1.0\r\nCSeq: 9\r\n\r\n", "RTSP/1.0 404 Not Found\r\nCSeq: 9\r\nServer: AirTunes/105.1\r\n\r\n"},
      {"GET /nothing RTSP/1.0\r\nCSeq: 10\r\nApple-Challenge: AAAAAAAAAAAAAAAAAAAAAA\r\n\r\n",
       "RTSP/1.0 404 Not Found\r\nCSeq: 10\r\nServer: AirTunes/105.1\r\n\r\n"},
      {"FLUSH rtsp://x/1 RTSP/1.0\r\nCSeq: 11\r\nRTP-Info: seq=5\r\n\r\n",
       "RTSP/1.0 200 OK\r\nCSeq: 11\r\n" + kCommon + "\r\n"},
  };
  // The requests share one connection, so each reply after a 404 also shows that the refusal left
  // the connection usable.
  for (const auto& c : cases) {
    ASSERT_TRUE(client.send(c.request));
    const std::string reply = client.read_reply();
    // The /info body depends on the receiver's state, so the start of the reply is compared
    // instead of the whole.
    if (c.request.rfind("GET /info", 0) == 0) {
      EXPECT_EQ(reply.substr(0, c.reply.size()), c.reply) << c.request;
    } else {
      EXPECT_EQ(reply, c.reply) << c.request;
    }
  }
}

// Checks the signature with openssl instead of the project's own RSA code, so a mistake shared by
// signing and verifying could not hide.
TEST(RtspRouter, AppleResponseVerifiesWithThePublicKey) {
  Router r;
  Client client(r.start());
  const std::string challenge = "AAECAwQFBgcICQoLDA0ODw==";  // bytes 0..15
  ASSERT_TRUE(client.send("OPTIONS * RTSP/1.0\r\nCSeq: 1\r\nApple-Challenge: " + challenge + "\r\n\r\n"));
  const std::string reply = client.read_reply();
  ASSERT_NE(reply.find(kCommon + "Apple-Response: "), std::string::npos) << reply;
  const auto signature = util::base64_decode(header_value(reply, "Apple-Response"));
  ASSERT_TRUE(signature);

  TempDir dir;
  const auto pub = dir.write("pub.pem", r.state->rsa_key->public_key_pem());
  const auto sig = dir.write("sig.bin", *signature);
  // verifyrecover undoes the signature with the public key and strips the PKCS#1 padding, giving
  // back the signed bytes themselves. od then prints them as hexadecimal.
  const auto recovered = run_command("openssl pkeyutl -verifyrecover -pubin -inkey " + pub.string() +
                                     " -pkeyopt rsa_padding_mode:pkcs1 -in " + sig.string() + " | od -An -tx1 -v");
  ASSERT_EQ(recovered.status, 0);
  // od puts spaces and line breaks between the bytes; dropping them leaves 64 digits for 16 + 4 +
  // 6 + 6 = 32 bytes.
  std::string hex_digits;
  for (char c : recovered.output) {
    if (std::isxdigit(static_cast<unsigned char>(c))) hex_digits += c;
  }
  // Challenge, the address the client reached, the hardware address, zero-filled to 32.
  EXPECT_EQ(hex_digits, "000102030405060708090a0b0c0d0e0f" "7f000001" "021a2b3c4d5e" "000000000000");
}

TEST(RtspRouter, PasswordGuardsSetupOnceAndThenLetsItPass) {
  Router r("secret");
  Client client(r.start());
  ASSERT_TRUE(client.send("SETUP rtsp://127.0.0.1/1 RTSP/1.0\r\nCSeq: 2\r\n\r\n"));
  const std::string denied = client.read_reply();
  // The text up to the opening quote of the nonce, Digest realm="airplay", nonce=", is 31
  // characters long, and the nonce itself has 32.
  const std::string nonce = header_value(denied, "WWW-Authenticate").substr(31, 32);
  ASSERT_EQ(nonce.size(), 32u);
  EXPECT_EQ(denied, "RTSP/1.0 401 Unauthorized\r\nCSeq: 2\r\nServer: AirTunes/105.1\r\n"
                    "WWW-Authenticate: Digest realm=\"airplay\", nonce=\"" + nonce + "\"\r\n\r\n");

  // OPTIONS is never challenged.
  ASSERT_TRUE(client.send("OPTIONS * RTSP/1.0\r\nCSeq: 3\r\n\r\n"));
  EXPECT_EQ(client.read_reply(), "RTSP/1.0 200 OK\r\nCSeq: 3\r\n" + kCommon + kPublic + "\r\n");

  const std::string uri = "rtsp://127.0.0.1/1";
  // The digest covers the method and the URI as well as the nonce, so this value fits a SETUP of
  // this URI and no other request.
  const std::string response = proto::digest::get_response("iTunes", "airplay", "secret", nonce, "SETUP", uri);
  const std::string wrong = proto::digest::get_response("iTunes", "airplay", "wrong", nonce, "SETUP", uri);
  // An empty digest leaves the Authorization header out altogether, which is how the last call
  // below tests a request without credentials.
  auto setup = [&](const std::string& cseq, const std::string& digest) {
    std::string request = "SETUP " + uri + " RTSP/1.0\r\nCSeq: " + cseq + "\r\n";
    if (!digest.empty()) {
      request += "Authorization: Digest username=\"iTunes\", realm=\"airplay\", nonce=\"" + nonce + "\", uri=\"" +
                 uri + "\", response=\"" + digest + "\"\r\n";
    }
    EXPECT_TRUE(client.send(request + "\r\n"));
    return client.read_reply();
  };
  EXPECT_NE(setup("4", wrong).find("RTSP/1.0 401 Unauthorized"), std::string::npos);
  // The nonce from the first 401 still works after a failed attempt: both digests were computed
  // from it before either was sent.
  EXPECT_EQ(setup("5", response), "RTSP/1.0 200 OK\r\nCSeq: 5\r\n" + kCommon + "\r\n");
  // One correct answer is enough for the connection; later requests need no Authorization header.
  EXPECT_EQ(setup("6", ""), "RTSP/1.0 200 OK\r\nCSeq: 6\r\n" + kCommon + "\r\n");
}

// A body on its way to the 401 or the 404 is not waited for: the refusal
// comes from the head, and the connection reads on after the dropped body.
TEST(RtspRouter, UnknownRouteAndRefusedPasswordAreAnsweredBeforeTheBody) {
  Router r("secret");
  Client client(r.start());
  // 33554432 is 32 * 1024 * 1024, a body large enough that waiting for it would be noticed.
  const std::string body_of_limit = "Content-Length: 33554432\r\n\r\n";
  ASSERT_TRUE(client.send("GET /nowhere RTSP/1.0\r\nCSeq: 2\r\n" + body_of_limit));
  // No byte of the body has been sent yet, so a server that waited for it would leave this read
  // without a reply.
  EXPECT_EQ(client.read_reply(), "RTSP/1.0 404 Not Found\r\nCSeq: 2\r\nServer: AirTunes/105.1\r\n\r\n");
  // The announced body still has to follow. The server must drop exactly this many bytes, or it
  // would take part of the next request for body, or the reverse.
  ASSERT_TRUE(client.send(std::string(33554432, 'x')));
  ASSERT_TRUE(client.send("SETUP rtsp://127.0.0.1/1 RTSP/1.0\r\nCSeq: 3\r\nContent-Length: 10\r\n\r\n"));
  EXPECT_NE(client.read_reply().find("RTSP/1.0 401 Unauthorized\r\nCSeq: 3\r\n"), std::string::npos);
  // The first ten characters are the body announced by the refused SETUP. OPTIONS follows in the
  // same write, so the server must find the boundary inside one chunk of input.
  ASSERT_TRUE(client.send("bplist0000OPTIONS * RTSP/1.0\r\nCSeq: 4\r\n\r\n"));
  EXPECT_EQ(client.read_reply(), "RTSP/1.0 200 OK\r\nCSeq: 4\r\n" + kCommon + kPublic + "\r\n");
  // A routed request waits for its body as before.
  ASSERT_TRUE(client.send("POST /feedback RTSP/1.0\r\nCSeq: 5\r\nContent-Length: 4\r\n\r\n"));
  // Silence for 200 ms shows that the head alone does not trigger the reply to a known route.
  EXPECT_EQ(client.read_available(200ms), "");
  ASSERT_TRUE(client.send("abcd"));
  // 24 characters cover the status line with its line break, 17, and CSeq: 5, another 7.
  EXPECT_EQ(client.read_reply().substr(0, 24), "RTSP/1.0 200 OK\r\nCSeq: 5");
}

TEST(RtspRouter, TeardownClosesAfterItsReply) {
  Router r;
  Client client(r.start());
  ASSERT_TRUE(client.send("TEARDOWN rtsp://127.0.0.1/1 RTSP/1.0\r\nCSeq: 4\r\n\r\n"));
  bool closed = false;
  // The reply has to arrive whole before the close: the read collects what comes until the
  // connection ends.
  EXPECT_EQ(client.read_until_closed(5s, &closed),
            "RTSP/1.0 200 OK\r\nCSeq: 4\r\n" + kCommon + "Connection: close\r\n\r\n");
  EXPECT_TRUE(closed);
}

TEST(RtspRouter, SwitchesToEncryptionAfterTheReplyThatStoredTheSecret) {
  Router r;
  Bytes secret(32);
  // The bytes run from 0xA0 to 0xBF, all different, so a shifted or shortened key would not go
  // unnoticed.
  for (std::size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<std::uint8_t>(0xA0 + i);
  // Stands in for a pairing handler: stores the secret as pairing does.
  r.state->routes.insert(r.state->routes.begin(),
                         Route{"POST", "/test-secret", [secret](RaopConnection& c, const proto::HttpRequest&,
                                                                 proto::HttpResponse&) -> std::optional<Bytes> {
                                 // Storing the secret during the request is what makes the
                                 // connection change over, though not before this request's own
                                 // reply has gone out.
                                 c.secret = SecretBytes(secret.begin(), secret.end());
                                 c.airplay2 = true;
                                 return Bytes{'o', 'k'};
                               }});
  Client client(r.start());
  ASSERT_TRUE(client.send("POST /test-secret RTSP/1.0\r\nCSeq: 1\r\n\r\n"));
  // Read as plain text although the secret is already stored. Encrypting this reply would lock out
  // a sender that switches only after receiving it.
  EXPECT_EQ(client.read_reply(), "RTSP/1.0 200 OK\r\nCSeq: 1\r\n" + kCommon + "Content-Length: 2\r\n\r\nok");

  // The client's end of the channel: it writes with the Control-Write key and reads with the
  // Control-Read key, so the server must use the two the other way round.
  auto sender = crypto::EncryptedChannel::create(secret, "Control-Salt", "Control-Write-Encryption-Key",
                                                 "Control-Salt", "Control-Read-Encryption-Key");
  ASSERT_TRUE(sender);
  auto request = sender->write.encrypt(bytes_of("OPTIONS * RTSP/1.0\r\nCSeq: 2\r\n\r\n"));
  ASSERT_TRUE(request);
  ASSERT_TRUE(client.send(*request));
  const std::string head = client.read_exact(2);
  ASSERT_EQ(head.size(), 2u);
  // The frame starts with its length as two bytes, low one first: 0x02 0x01 means 258. The casts
  // keep bytes above 0x7F from turning negative.
  const std::size_t n = static_cast<std::uint8_t>(head[0]) | (static_cast<std::uint8_t>(head[1]) << 8);
  // 16 bytes of authentication tag follow the n bytes of ciphertext and are not counted in the
  // length. decrypt takes the frame with its length prefix.
  const std::string frame = head + client.read_exact(n + 16);
  auto reply = sender->read.decrypt(bytes_of(frame));
  ASSERT_TRUE(reply);
  EXPECT_EQ(text_of(reply->plaintext), "RTSP/1.0 200 OK\r\nCSeq: 2\r\n" + kCommon + kPublic + "\r\n");

}

// Stands in for the audio stream and writes down the calls it gets. Its destructor logs nothing,
// so a stop entry can only come from an explicit stop().
struct FakeRtp final : RaopRtp {
  explicit FakeRtp(std::vector<std::string>& log) : log(log) {}
  void flush(std::int32_t seq) override { log.push_back("flush " + std::to_string(seq)); }
  void stop() override { log.push_back("stop"); }
  // A reference to the test's own vector, so the entries remain readable after the connection has
  // dropped the stream.
  std::vector<std::string>& log;
};

// Parses text with the server's own request parser, so the dispatch tests start from the same kind
// of object as a request from a socket.
proto::HttpRequest request_of(const std::string& text) {
  proto::HttpRequest request;
  EXPECT_TRUE(request.add_data(bytes_of(text)));
  return request;
}

// The value has to be a whole 32-bit signed number and nothing more: a trailing ;rtptime, an empty
// value and 2147483648, one above the maximum, reach the stream as no flush at all.
TEST(RtspRouter, FlushTakesOnlyAPlainSequenceNumber) {
  const std::pair<const char*, const char*> cases[] = {
      {"RTP-Info: seq=1234\r\n", "flush 1234"},
      {"RTP-Info: seq=-7\r\n", "flush -7"},
      {"RTP-Info: seq=1234;rtptime=99\r\n", ""},
      {"RTP-Info: seq=\r\n", ""},
      {"RTP-Info: seq=2147483648\r\n", ""},
      {"", ""},
  };
  for (const auto& [header, expected] : cases) {
    auto state = make_receiver_state();
    RaopConnection connection(state, state->legacy_identity);
    std::vector<std::string> log;
    connection.rtp = std::make_unique<FakeRtp>(log);
    // Calls the router directly, without a socket, so that the fake stream can be put into the
    // connection beforehand.
    const auto reply = rtsp::dispatch(connection, request_of(std::string("FLUSH rtsp://x/1 RTSP/1.0\r\n") + header +
                                                             "CSeq: 3\r\n\r\n"));
    // A value that is not understood is still answered with 200; the sender cannot tell that
    // nothing was flushed.
    EXPECT_EQ(reply.status(), 200);
    EXPECT_EQ(log.empty() ? std::string() : log.front(), expected) << header;
  }
}

TEST(RtspRouter, TeardownStopsTheStreamsOfTheConnection) {
  asio::io_context io;
  auto state = make_receiver_state();
  RaopConnection connection(state, state->legacy_identity);
  std::vector<std::string> log;
  connection.rtp = std::make_unique<FakeRtp>(log);
  // The context is not run. The Stop command is queued by the dispatch itself and can be taken out
  // with try_receive.
  auto [sender, receiver] = util::make_unbounded_channel<PlayoutCommand>(io.get_executor());
  connection.playout = sender;
  const auto reply = rtsp::dispatch(connection, request_of("TEARDOWN rtsp://x/1 RTSP/1.0\r\nCSeq: 3\r\n\r\n"));
  // The dispatch does not close anything itself; it marks the reply, and the close comes after the
  // reply is written.
  EXPECT_TRUE(reply.close_after_write());
  EXPECT_EQ(log, std::vector<std::string>{"stop"});
  // The stream is stopped first and then released, so a later request on the connection finds
  // none.
  EXPECT_EQ(connection.rtp, nullptr);
  auto command = receiver.try_receive();
  ASSERT_TRUE(command);
  EXPECT_TRUE(std::holds_alternative<PlayoutCommand::Stop>(command->value));
  // Playout is told to stop, but its channel stays with the connection, unlike the RTP stream.
  EXPECT_TRUE(connection.playout.has_value());
}


// What keeps an AirPlay 1 connection's place when the only one is wanted by a
// newcomer: a session that plays (RECORD after the SETUP that started its
// stream), also once paused; an announcement or a SETUP that never played
// gives way.
TEST(RtspRouter, OnlyASessionThatPlayedKeepsItsPlaceAgainstANewcomer) {
  const std::string sdp =
      "v=0\r\no=sender 1 0 IN IP4 127.0.0.1\r\ns=sender\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
      "m=audio 0 RTP/AVP 96\r\na=rtpmap:96 AppleLossless\r\na=fmtp:96 352 0 16 40 10 14 2 255 0 0 44100\r\n";
  const std::string options = "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n";
  // The length is computed from the text, so the SDP can be edited without touching the header.
  const std::string announce = "ANNOUNCE rtsp://127.0.0.1/1 RTSP/1.0\r\nCSeq: 2\r\nContent-Type: application/sdp\r\n"
                               "Content-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
  const std::string setup =
      "SETUP rtsp://127.0.0.1/1 RTSP/1.0\r\nCSeq: 3\r\n"
      "Transport: RTP/AVP/UDP;unicast;mode=record;control_port=0;timing_port=0\r\n\r\n";
  const std::string record = "RECORD rtsp://127.0.0.1/1 RTSP/1.0\r\nCSeq: 4\r\nRTP-Info: seq=1;rtptime=0\r\n\r\n";
  const std::string flush = "FLUSH rtsp://127.0.0.1/1 RTSP/1.0\r\nCSeq: 5\r\nRTP-Info: seq=2\r\n\r\n";
  struct Case {
    const char* what;
    std::vector<std::string> requests;
    bool keeps_place;
  };
  // The last two rows differ in what follows the same playing session: a FLUSH, which is how a
  // pause arrives here, keeps the place, while a fresh ANNOUNCE gives it up until something plays
  // again.
  const Case cases[] = {
      {"OPTIONS and ANNOUNCE", {options, announce}, false},
      {"a SETUP that never played", {announce, setup}, false},
      {"RECORD without a started stream", {announce, record}, false},
      {"a session that plays", {announce, setup, record}, true},
      {"a session that played and is paused", {announce, setup, record, flush}, true},
      {"a new announcement after playing", {announce, setup, record, announce}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Router r;
    // With room for a single connection, the newcomer forces the choice. It has to be set before
    // start().
    r.server.max_connections = 1;
    const auto port = r.start();
    Client first(port);
    for (const auto& request : c.requests) {
      ASSERT_TRUE(first.send(request));
      // Reading each reply before the next request makes sure that the first connection's state is
      // settled when the newcomer arrives.
      ASSERT_NE(first.read_reply().find("RTSP/1.0 200 OK\r\n"), std::string::npos);
    }
    Client newcomer(port);
    ASSERT_TRUE(newcomer.send("OPTIONS * RTSP/1.0\r\nCSeq: 9\r\n\r\n"));
    bool closed = false;
    if (c.keeps_place) {
      // The refused newcomer is closed without a single byte of reply, even though its request was
      // sent.
      EXPECT_EQ(newcomer.read_until_closed(5s, &closed), "");
      EXPECT_TRUE(closed);
      ASSERT_TRUE(first.send("OPTIONS * RTSP/1.0\r\nCSeq: 10\r\n\r\n"));
      // The holder must also still be served, not merely left open.
      EXPECT_NE(first.read_reply().find("CSeq: 10\r\n"), std::string::npos);
    } else {
      EXPECT_NE(newcomer.read_reply().find("CSeq: 9\r\n"), std::string::npos);
      // The earlier replies have been read, so an empty result means that the displaced connection
      // is closed without a farewell message.
      EXPECT_EQ(first.read_until_closed(5s, &closed), "");
      EXPECT_TRUE(closed);
    }
  }
}

}  // namespace
}  // namespace tidewheel::raop
