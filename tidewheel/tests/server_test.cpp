/*
 * Runs an HttpServer on loopback and compares the exact bytes it writes, and whether it closes the
 * connection, with what each case expects. A Fixture joins a runtime, recording callbacks and a
 * server. Clients then connect to the started port, send raw RTSP text or toy cipher frames, and
 * read back within a time limit. The callbacks supply the replies, and their record lets a test
 * wait until the server has noticed a connect or disconnect before taking a step that depends on
 * it. Server settings have to be in place before the start call.
 */
#include "net/server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "support/loopback.hpp"
#include "support/tools.hpp"

namespace tidewheel::net {
namespace {

using namespace tw_test;

// Carries no CSeq, so the same text is expected whatever the request was. Its length is 26 bytes
// of status line, 19 of header and 2 of blank line, 47 in all, which the size checks below rely
// on.
const std::string kBadRequest = "RTSP/1.0 400 Bad Request\r\nConnection: close\r\n\r\n";

// The constructor only configures; nothing listens until start() or start_on(), so a test can
// still change fields of server in between. Port 0 makes the system choose a free port, which is
// why tests take the port from the start call.
struct Fixture {
  explicit Fixture(HandlerOptions options = {}, std::size_t max_connections = 10, ConnectionDeadlines deadlines = {})
      : callbacks(std::make_shared<TestCallbacks>(options)), server(callbacks) {
    server.bind_addrs = {asio::ip::make_address("127.0.0.1")};
    server.port = 0;
    server.max_connections = max_connections;
    server.deadlines = deadlines;
  }
  // A failed start marks the test as failed but does not end it: the caller gets port 0 and goes
  // on to its own checks.
  std::uint16_t start() {
    auto bound = server.start_on(runtime.executor());
    EXPECT_TRUE(bound) << (bound ? "" : bound.error().to_string());
    return bound ? *bound : 0;
  }
  // Members are destroyed in reverse order, so the server goes first and the runtime whose
  // executor it was started on goes last. Keep runtime declared above the other two.
  Runtime runtime;
  std::shared_ptr<TestCallbacks> callbacks;
  HttpServer server;
};

// A listening socket that holds a port (address reuse set, like the server's).
struct Squatter {
  // Stays or becomes -1 when the port could not be taken; tests assert on it before relying on the
  // port being held.
  int fd = -1;
  Squatter(const char* address, std::uint16_t port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &a.sin_addr);
    // Listening matters as much as binding: on Linux two sockets with address reuse set may bind
    // the same port as long as neither listens, so a merely bound socket would not keep the server
    // out.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~Squatter() {
    if (fd >= 0) ::close(fd);
  }
  // Needed because a vector of squatters moves its elements when it grows. The source must give up
  // its descriptor, or its destructor would close the socket that the new element still holds.
  Squatter(Squatter&& o) noexcept : fd(o.fd) { o.fd = -1; }
};

// The probe is closed on return, which frees the port so that the caller can take it or leave it
// to the server.
std::uint16_t free_port_with_room() {
  // A port the system hands out, low enough that port + 101 stays valid.
  for (;;) {
    Squatter probe("127.0.0.1", 0);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(probe.fd, reinterpret_cast<sockaddr*>(&a), &len);
    const std::uint16_t port = ntohs(a.sin_port);
    // Below 65000 the whole fallback range fits: 64999 + 100 is 65099, still under 65536. A higher
    // port is dropped and the system is asked again.
    if (port < 65000) return port;
  }
}

TEST(HttpServer, PipelinedRequestsAreAnsweredInOrder) {
  Fixture f;
  const auto port = f.start();
  Client client(port);
  ASSERT_TRUE(client.connected());
  // One write carries three requests, the second with a body, so the parser has to stop after
  // exactly 3 body bytes to find the start of the GET.
  ASSERT_TRUE(client.send("OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n"
                          "POST /a RTSP/1.0\r\nCSeq: 2\r\nContent-Length: 3\r\n\r\nabc"
                          "GET /info RTSP/1.0\r\nCSeq: 3\r\n\r\n"));
  EXPECT_EQ(client.read_reply(), expected_reply("1", "OPTIONS", "*"));
  EXPECT_EQ(client.read_reply(), expected_reply("2", "POST", "/a", "abc"));
  EXPECT_EQ(client.read_reply(), expected_reply("3", "GET", "/info"));
  // Silence after the third reply shows that no leftover bytes were taken for a further request.
  EXPECT_EQ(client.read_available(100ms), "");
}

TEST(HttpServer, RequestSentOneByteAtATimeIsAnsweredOnce) {
  Fixture f;
  const auto port = f.start();
  Client client(port);
  const std::string request = "POST /slow RTSP/1.0\r\nCSeq: 9\r\nContent-Length: 4\r\n\r\nbody";
  // Stops one byte short of the end, so that the request stays incomplete until the separate send
  // below.
  for (std::size_t i = 0; i + 1 < request.size(); ++i) {
    ASSERT_TRUE(client.send(request.substr(i, 1)));
    // The pauses give the server time to read in small pieces; without them the bytes could pile
    // up and arrive as one large read.
    if (i % 16 == 0) std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(client.read_available(50ms), "");
  ASSERT_TRUE(client.send(request.substr(request.size() - 1)));
  EXPECT_EQ(client.read_reply(), expected_reply("9", "POST", "/slow", "body"));
  EXPECT_EQ(client.read_available(100ms), "");
  // The callbacks run on the runtime's side, not on this thread, so the request list is read under
  // the record's mutex.
  std::lock_guard lock(f.callbacks->record().mutex);
  EXPECT_EQ(f.callbacks->record().requests.size(), 1u);
}

TEST(HttpServer, MalformedRequestLineGetsExactly400ThenClose) {
  Fixture f;
  const auto port = f.start();
  Client client(port);
  ASSERT_TRUE(client.send("GARBAGE\x01 LINE\r\n\r\n"));
  bool closed = false;
  const std::string reply = client.read_until_closed(3s, &closed);
  EXPECT_EQ(reply, kBadRequest);
  EXPECT_EQ(reply.size(), 47u);
  EXPECT_TRUE(closed);
}

TEST(HttpServer, LimitsGetThe400) {
  Fixture f;
  const auto port = f.start();
  {
    Client client(port);
    // 33554433 is 32 MiB plus one byte. No body is sent, so the 400 has to come from the declared
    // length alone.
    ASSERT_TRUE(client.send("POST /a RTSP/1.0\r\nContent-Length: 33554433\r\n\r\n"));
    bool closed = false;
    EXPECT_EQ(client.read_until_closed(3s, &closed), kBadRequest);
    EXPECT_TRUE(closed);
  }
  {
    Client client(port);
    // The header line never ends, so the refusal cannot wait for the blank line that would
    // complete the head.
    ASSERT_TRUE(client.send("GET / RTSP/1.0\r\nX: " + std::string(70000, 'a')));
    bool closed = false;
    EXPECT_EQ(client.read_until_closed(3s, &closed), kBadRequest);
    EXPECT_TRUE(closed);
  }
  {
    Client client(port);
    std::string head = "GET / RTSP/1.0\r\n";
    // H0 to H64 make 65 headers, yet the whole head is only 528 bytes, far less than the 70000
    // above: here the number of headers is refused, not the size.
    for (int i = 0; i < 65; ++i) head += "H" + std::to_string(i) + ": v\r\n";
    ASSERT_TRUE(client.send(head + "\r\n"));
    bool closed = false;
    EXPECT_EQ(client.read_until_closed(3s, &closed), kBadRequest);
    EXPECT_TRUE(closed);
  }
  for (const char* lengths : {"Content-Length: -1\r\n", "Content-Length: 2\r\nContent-Length: 2\r\n"}) {
    // The end of the body is unknown: its bytes must not be read as a request.
    Client client(port);
    // Two equal lengths are refused just like a negative one. If the trailing GET were read as a
    // request, its reply would follow the 400 and the comparison would fail.
    ASSERT_TRUE(client.send(std::string("POST /a RTSP/1.0\r\nCSeq: 5\r\n") + lengths + "\r\nGET /b RTSP/1.0\r\n\r\n"));
    bool closed = false;
    EXPECT_EQ(client.read_until_closed(3s, &closed), kBadRequest) << lengths;
    EXPECT_TRUE(closed);
  }
}

TEST(HttpServer, ParseErrorOfBytesAfterARequestGetsThe400) {
  Fixture f;
  const auto port = f.start();
  Client client(port);
  // The valid request must be answered before the error of the following bytes ends the
  // connection. The bad line is refused without a blank line after it.
  ASSERT_TRUE(client.send("OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\nBAD\x02\r\n"));
  EXPECT_EQ(client.read_reply(), expected_reply("1", "OPTIONS", "*"));
  bool closed = false;
  EXPECT_EQ(client.read_until_closed(3s, &closed), kBadRequest);
  EXPECT_TRUE(closed);
}

TEST(HttpServer, CloseAfterWriteWritesTheWholeReplyFirst) {
  Fixture f;
  const auto port = f.start();
  Client client(port);
  ASSERT_TRUE(client.send("TEARDOWN rtsp://x/1 RTSP/1.0\r\nCSeq: 7\r\n\r\n"));
  bool closed = false;
  // Reading up to the close and comparing the whole text catches both a reply cut short by the
  // close and extra bytes behind it.
  EXPECT_EQ(client.read_until_closed(3s, &closed), expected_reply("7", "TEARDOWN", "rtsp://x/1"));
  EXPECT_TRUE(closed);
}

TEST(HttpServer, ConnectionLimitRejectsWithNothingWrittenAndServesAgainLater) {
  Fixture f({}, 1);
  const auto port = f.start();
  // Paired (the toy pairing), the first connection keeps its place.
  auto first = std::make_unique<Client>(port);
  ASSERT_TRUE(first->send("POST /pair RTSP/1.0\r\nCSeq: 1\r\n\r\n"));
  EXPECT_EQ(first->read_reply(), expected_reply("1", "POST", "/pair"));

  Client second(port);
  ASSERT_TRUE(second.connected());  // accepted by the kernel, then closed by the server
  bool closed = false;
  EXPECT_EQ(second.read_until_closed(3s, &closed), "");
  EXPECT_TRUE(closed);

  // Destroying the client frees the only place, but the server learns of it later. Connecting
  // before the active count is back to 0 could get the third client turned away like the second.
  first.reset();
  ASSERT_TRUE(eventually([&] { return f.callbacks->record().active == 0; }));
  Client third(port);
  ASSERT_TRUE(third.send("OPTIONS * RTSP/1.0\r\nCSeq: 3\r\n\r\n"));
  EXPECT_EQ(third.read_reply(), expected_reply("3", "OPTIONS", "*"));
}

TEST(HttpServer, PortFallbackWhenThePortIsTaken) {
  const std::uint16_t base = free_port_with_room();
  Squatter taken("127.0.0.1", base);
  ASSERT_GE(taken.fd, 0);
  Fixture f;
  f.server.port = base;
  auto bound = f.server.start_on(f.runtime.executor());
  ASSERT_TRUE(bound) << bound.error().to_string();
  // The base port is held, so the result must lie in the retry range, from base + 1 to base + 100.
  EXPECT_GT(*bound, base);
  EXPECT_LE(*bound, base + 100);
  Client client(*bound);
  ASSERT_TRUE(client.send("OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n"));
  EXPECT_EQ(client.read_reply(), expected_reply("1", "OPTIONS", "*"));
}

TEST(HttpServer, NoFallbackWithoutRetryAndFailureWhenAllPortsAreTaken) {
  const std::uint16_t base = free_port_with_room();
  std::vector<Squatter> squatters;
  // Covers base and all 100 retry ports, 101 in total. A squatter that fails to bind is no problem
  // for the later ones, since then something else already holds that port.
  for (int i = 0; i <= 100; ++i) squatters.emplace_back("127.0.0.1", static_cast<std::uint16_t>(base + i));
  ASSERT_GE(squatters.front().fd, 0);

  Fixture f;
  f.server.port = base;
  auto bound = f.server.start_on(f.runtime.executor());
  ASSERT_FALSE(bound);
  EXPECT_TRUE(bound.error().is<NetworkError::Io>());
  EXPECT_FALSE(f.server.running());

  Fixture g;
  g.server.port = base;
  // With retries off, the taken base port alone is enough to make the start fail.
  g.server.try_next_ports = false;
  EXPECT_FALSE(g.server.start_on(g.runtime.executor()));
}

TEST(HttpServer, FurtherAddressesUseTheFirstPortWithoutRetry) {
  const std::uint16_t base = free_port_with_room();
  Squatter first_taken("127.0.0.1", base);
  // Held on the second address only. The first address moves from base to base + 1, and that is
  // exactly the port the second address then finds taken.
  Squatter second_taken("127.0.0.2", static_cast<std::uint16_t>(base + 1));
  ASSERT_GE(first_taken.fd, 0);
  ASSERT_GE(second_taken.fd, 0);
  Fixture f;
  f.server.bind_addrs = {asio::ip::make_address("127.0.0.1"), asio::ip::make_address("127.0.0.2")};
  f.server.port = base;
  auto bound = f.server.start_on(f.runtime.executor());
  ASSERT_TRUE(bound);
  EXPECT_EQ(*bound, base + 1);  // the second address was skipped, not moved on
  Client client(*bound);
  ASSERT_TRUE(client.send("OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n"));
  EXPECT_EQ(client.read_reply(), expected_reply("1", "OPTIONS", "*"));
}

TEST(HttpServer, StartWhileRunningReturnsTheSamePort) {
  Fixture f;
  const auto port = f.start();
  // The differing extra argument has no effect on a server that already runs: it reports the port
  // it has.
  auto again = f.server.start_on(f.runtime.executor(), 1);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, port);
}

TEST(HttpServer, StartsFromACoroutineOnItsExecutor) {
  Fixture f;
  std::promise<Result<std::uint16_t>> started;
  asio::co_spawn(
      f.runtime.executor(),
      [&]() -> asio::awaitable<void> { started.set_value(co_await f.server.start()); }, asio::detached);
  // Blocks this thread until the coroutine has set the value, so the executor has to be driven by
  // another thread. The wait also keeps the locals captured by reference alive until they have
  // been used.
  auto bound = started.get_future().get();
  ASSERT_TRUE(bound);
  Client client(*bound);
  ASSERT_TRUE(client.send("OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n"));
  EXPECT_EQ(client.read_reply(), expected_reply("1", "OPTIONS", "*"));
}

TEST(HttpServer, WildcardListenersShareOnePort) {
  Fixture f;
  // An empty list means the wildcard addresses, and one port number has to serve both IPv4 and
  // IPv6.
  f.server.bind_addrs = {};
  const auto port = f.start();
  Client v4(port, "127.0.0.1");
  ASSERT_TRUE(v4.send("OPTIONS * RTSP/1.0\r\nCSeq: 4\r\n\r\n"));
  EXPECT_EQ(v4.read_reply(), expected_reply("4", "OPTIONS", "*"));
  Client v6(port, "::1");
  // Only the IPv6 half is skipped; the IPv4 checks have already run by now.
  if (!v6.connected()) GTEST_SKIP() << "no IPv6 loopback on this machine";
  ASSERT_TRUE(v6.send("OPTIONS * RTSP/1.0\r\nCSeq: 6\r\n\r\n"));
  EXPECT_EQ(v6.read_reply(), expected_reply("6", "OPTIONS", "*"));
}

TEST(HttpServer, StopRefusesNewConnectionsAndKeepsOpenOnes) {
  Fixture f;
  const auto port = f.start();
  Client open(port);
  ASSERT_TRUE(open.send("OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n"));
  EXPECT_EQ(open.read_reply(), expected_reply("1", "OPTIONS", "*"));
  f.server.stop();
  EXPECT_FALSE(f.server.running());
  // running() turns false at once, but the listening socket may close a little later, so refusal
  // is polled for with a fresh client each time.
  EXPECT_TRUE(eventually([&] { return !Client(port).connected(); }));
  ASSERT_TRUE(open.send("OPTIONS * RTSP/1.0\r\nCSeq: 2\r\n\r\n"));
  EXPECT_EQ(open.read_reply(), expected_reply("2", "OPTIONS", "*"));
  f.server.stop();  // a second stop is harmless
}

TEST(HttpServer, PeerCloseReportsTheDisconnectAlsoWithoutARequest) {
  Fixture f;
  const auto port = f.start();
  {
    Client client(port);
    // Wait until the server has counted the connection before the client leaves scope and closes
    // it, so that the disconnect belongs to a connection the callbacks know.
    ASSERT_TRUE(eventually([&] { return f.callbacks->record().connected == 1; }));
  }
  EXPECT_TRUE(eventually([&] { return f.callbacks->record().disconnected == 1; }));
}

// Toy framing (4-byte length + XOR) stands in for the pairing cipher below.

TEST(HttpServer, EncryptedConnectionDecryptsRequestsAndEncryptsReplies) {
  Fixture f({.encrypted_from_start = true});
  const auto port = f.start();
  Client client(port);
  // The frame is 35 bytes, 4 of length and 31 of request, so the first 10 bytes hold the length
  // and only 6 bytes of payload.
  auto frame = toy_frame("OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n");
  // A read that completes no frame gives no reply and no error.
  ASSERT_TRUE(client.send(std::vector<std::uint8_t>(frame.begin(), frame.begin() + 10)));
  EXPECT_EQ(client.read_available(100ms), "");
  ASSERT_TRUE(client.send(std::vector<std::uint8_t>(frame.begin() + 10, frame.end())));
  const std::string expected = expected_reply("1", "OPTIONS", "*");
  const std::string wire = client.read_exact(4 + expected.size());
  EXPECT_EQ(toy_unframe(wire), expected);
}

TEST(HttpServer, MalformedRequestOnEncryptedConnectionGetsAnEncrypted400) {
  Fixture f({.encrypted_from_start = true});
  const auto port = f.start();
  Client client(port);
  ASSERT_TRUE(client.send(toy_frame("BAD\x01 LINE\r\n\r\n")));
  bool closed = false;
  const std::string wire = client.read_until_closed(3s, &closed);
  EXPECT_TRUE(closed);
  // The 400 is framed like any other reply: 4 length bytes and 47 of text, with nothing in clear
  // around it.
  EXPECT_EQ(wire.size(), 4 + 47u);
  EXPECT_EQ(toy_unframe(wire), kBadRequest);
}

TEST(HttpServer, DecryptionFailureClosesWithoutReply) {
  Fixture f({.encrypted_from_start = true});
  const auto port = f.start();
  Client client(port);
  // These bytes fail at the cipher, before there is any request text. Unlike a malformed request
  // inside a good frame, this gets no 400, just the close.
  ASSERT_TRUE(client.send(std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}));
  bool closed = false;
  EXPECT_EQ(client.read_until_closed(3s, &closed), "");
  EXPECT_TRUE(closed);
}

// The length header is part of the total, so its digit count and the body size depend on each
// other; each digit count is tried until the two agree. For a total of 200 the prefix takes 45
// bytes: with 3 digits the head is 52 and the body 148, which has 3 digits, so it fits.
std::string request_of_size(std::size_t total) {
  // A POST whose whole text is `total` bytes.
  const std::string prefix = "POST /big RTSP/1.0\r\nCSeq: 1\r\nContent-Length: ";
  for (std::size_t digits = 1; digits < 10; ++digits) {
    const std::size_t head = prefix.size() + digits + 4;
    // When the total is smaller than the head, the unsigned difference wraps to a huge number
    // whose digit count does not match, so no request is built from it.
    const std::size_t body = total - head;
    if (std::to_string(body).size() == digits) return prefix + std::to_string(body) + "\r\n\r\n" + std::string(body, 'q');
  }
  // Some totals cannot be met. For 151, two digits leave a body of 100 and three digits leave 99,
  // so neither agrees and the result is empty. Callers check the frame size, which catches this.
  return {};
}

TEST(HttpServer, PendingCiphertextOfExactly1MiBIsKept) {
  Fixture f({.encrypted_from_start = true});
  const auto port = f.start();
  Client client(port);
  // The 4 bytes taken off make room for the frame's length field, so the frame as a whole lands
  // exactly on the limit.
  const std::string request = request_of_size(kMaxPendingCiphertext - 4);
  const auto frame = toy_frame(request);
  ASSERT_EQ(frame.size(), kMaxPendingCiphertext);
  ASSERT_TRUE(client.send(frame));
  const std::string body(request.size() - request.find("\r\n\r\n") - 4, 'q');
  const std::string expected = expected_reply("1", "POST", "/big", body);
  EXPECT_EQ(toy_unframe(client.read_exact(4 + expected.size(), 10s)), expected);
}

TEST(HttpServer, PendingCiphertextOverOneMiBDropsTheConnection) {
  Fixture f({.encrypted_from_start = true});
  const auto port = f.start();
  Client client(port);
  // One byte more than in the test above, which puts the frame one byte over the limit.
  const auto frame = toy_frame(request_of_size(kMaxPendingCiphertext - 3));
  ASSERT_EQ(frame.size(), kMaxPendingCiphertext + 1);
  client.send(frame);  // the server may close before it has all of it
  bool closed = false;
  EXPECT_EQ(client.read_until_closed(10s, &closed), "");
  EXPECT_TRUE(closed);
}

TEST(HttpServer, BytesAfterTheRequestThatSwitchesEncryptionAreCiphertext) {
  Fixture f;
  const auto port = f.start();
  Client client(port);
  // One write: the request that completes pairing, in clear, and right behind it
  // the sender's first encrypted request.
  const std::string clear = "POST /pair RTSP/1.0\r\nCSeq: 1\r\n\r\n";
  const auto encrypted = toy_frame("GET /info RTSP/1.0\r\nCSeq: 2\r\n\r\n");
  ASSERT_TRUE(client.send(clear + std::string(encrypted.begin(), encrypted.end())));
  EXPECT_EQ(client.read_reply(), expected_reply("1", "POST", "/pair"));  // in clear
  const std::string expected = expected_reply("2", "GET", "/info");
  // The encrypted bytes came in behind the clear request, perhaps in the same read. They must go
  // through the cipher instead of the parser, and from here on replies are encrypted too.
  EXPECT_EQ(toy_unframe(client.read_exact(4 + expected.size())), expected);
  std::lock_guard lock(f.callbacks->record().mutex);
  EXPECT_EQ(f.callbacks->record().requests.size(), 2u);
}

// A newcomer at the limit takes the place of the connection that has waited
// longest for a complete request among those without a session.
TEST(HttpServer, NewcomerDisplacesTheLongestWaitingConnectionWithoutASession) {
  Fixture f({}, 2);
  const auto port = f.start();
  Client silent(port);
  // Makes sure the silent client is counted first and so has waited longest when the limit of 2 is
  // reached.
  ASSERT_TRUE(eventually([&] { return f.callbacks->record().connected == 1; }));
  Client answered(port);
  ASSERT_TRUE(answered.send("OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n"));
  EXPECT_EQ(answered.read_reply(), expected_reply("1", "OPTIONS", "*"));

  Client third(port);
  ASSERT_TRUE(third.send("OPTIONS * RTSP/1.0\r\nCSeq: 2\r\n\r\n"));
  EXPECT_EQ(third.read_reply(), expected_reply("2", "OPTIONS", "*"));
  bool closed = false;
  EXPECT_EQ(silent.read_until_closed(5s, &closed), "");
  EXPECT_TRUE(closed);

  // The next newcomer takes the place of one of the two that were answered; the
  // other is still served.
  // Until the server has finished with both earlier replies (the client may read
  // one before the server marks it answered) neither may give way, and the
  // newcomer is closed at once; like a real sender, it tries again.
  std::optional<Client> fourth;
  std::string reply;
  for (int attempt = 0; attempt < 100 && reply.empty(); ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(50ms);
    // Replaces the previous client, closing its socket, and connects anew. An empty reply means
    // this attempt was turned away; the retries pause for about 5 seconds in total.
    fourth.emplace(port);
    if (fourth->send("OPTIONS * RTSP/1.0\r\nCSeq: 3\r\n\r\n")) reply = fourth->read_reply();
  }
  EXPECT_EQ(reply, expected_reply("3", "OPTIONS", "*"));
  int still_served = 0;
  for (Client* client : {&answered, &third}) {
    // A send on a connection the server has closed can still succeed locally, so only a correct
    // reply counts as being served.
    if (client->send("OPTIONS * RTSP/1.0\r\nCSeq: 4\r\n\r\n") &&
        client->read_reply() == expected_reply("4", "OPTIONS", "*")) {
      ++still_served;
    }
  }
  EXPECT_EQ(still_served, 1);
}

// Short enough to let the deadlines run out within a test, with session the longest of the three.
constexpr ConnectionDeadlines kShort{.first_request = 300ms, .request = 300ms, .session = 900ms};

// Silence, a head or a body that never completes, and an unpaired connection
// that idles: each is closed with nothing written; a paired one may idle.
TEST(HttpServer, DeadlinesEndConnectionsThatHoldNoSession) {
  Fixture f({}, 10, kShort);
  const auto port = f.start();
  Client silent(port);
  Client slow_head(port);
  Client unfinished_body(port);
  Client idle_unpaired(port);
  Client paired(port);
  // These requests go out before the slow loop below, which can take 2 seconds; sent after it,
  // they would be far past the 300 ms deadlines.
  ASSERT_TRUE(unfinished_body.send("POST /a RTSP/1.0\r\nCSeq: 1\r\nContent-Length: 100\r\n\r\n0123456789"));
  ASSERT_TRUE(idle_unpaired.send("OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n"));
  EXPECT_EQ(idle_unpaired.read_reply(), expected_reply("1", "OPTIONS", "*"));
  ASSERT_TRUE(paired.send("POST /pair RTSP/1.0\r\nCSeq: 1\r\n\r\n"));
  EXPECT_EQ(paired.read_reply(), expected_reply("1", "POST", "/pair"));

  // The slow head keeps sending, a byte every 50 ms, and is closed all the same.
  const std::string head = "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\nX-Pad: " + std::string(200, 'a');
  // The 40 bytes reach only into the X-Pad header, so the head cannot complete. At 50 ms each they
  // would span 2 seconds, which shows that arriving bytes do not extend the deadline. The loop
  // ends early once a send fails.
  for (std::size_t i = 0; i < 40 && slow_head.send(head.substr(i, 1)); ++i) std::this_thread::sleep_for(50ms);
  for (Client* client : {&silent, &slow_head, &unfinished_body, &idle_unpaired}) {
    bool closed = false;
    EXPECT_EQ(client->read_until_closed(10s, &closed), "");
    EXPECT_TRUE(closed);
  }
  EXPECT_TRUE(eventually([&] { return f.callbacks->record().active == 1; }, 10s));
  // Only the paired connection is left. This pause alone lasts as long as the longest deadline, so
  // a reply afterwards proves that idling does not end it.
  std::this_thread::sleep_for(kShort.session);
  const auto frame = toy_frame("OPTIONS * RTSP/1.0\r\nCSeq: 2\r\n\r\n");
  ASSERT_TRUE(paired.send(std::vector<std::uint8_t>(frame.begin(), frame.end())));
  const std::string expected = expected_reply("2", "OPTIONS", "*");
  EXPECT_EQ(toy_unframe(paired.read_exact(4 + expected.size())), expected);
}

// A request refused from its head is answered at once; its body is dropped as
// it arrives and the next request is read after it.
TEST(HttpServer, RequestRefusedFromItsHeadIsAnsweredBeforeItsBody) {
  Fixture f;
  const auto port = f.start();
  Client client(port);
  ASSERT_TRUE(client.send("REFUSE /x RTSP/1.0\r\nCSeq: 5\r\nContent-Length: 100000\r\n\r\n0123456789"));
  EXPECT_EQ(client.read_reply(), "RTSP/1.0 404 Not Found\r\nCSeq: 5\r\n\r\n");
  // 99990 bytes plus the 10 sent with the head make up the declared 100000. Dropping one byte too
  // many or too few would spoil the POST that follows directly.
  ASSERT_TRUE(client.send(std::string(99990, 'b') + "POST /y RTSP/1.0\r\nCSeq: 6\r\nContent-Length: 2\r\n\r\nok"));
  EXPECT_EQ(client.read_reply(), expected_reply("6", "POST", "/y", "ok"));
  std::lock_guard lock(f.callbacks->record().mutex);
  // The refused request is recorded once, from its head, and none of its body reaches the
  // callbacks.
  EXPECT_EQ(f.callbacks->record().requests, (std::vector<std::string>{"REFUSE /x (head only)", "POST /y ok"}));
}

// Large bodies still arriving share one budget across connections: a body that
// does not fit is answered 503 from its head and dropped as it arrives, and its
// connection goes on; small bodies always get through; a share is free again
// once its request is answered.
TEST(HttpServer, LargeBodiesShareTheBudgetAndOneOverItIsAnswered503FromItsHead) {
  Fixture f;
  // Room for one body of 200000 bytes but not for two, which would need 400000.
  f.server.body_budget = 300000;
  const auto port = f.start();
  const std::string body(200000, 'x');
  const auto head = [](int cseq, std::size_t length) {
    return "POST /a RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\nContent-Length: " + std::to_string(length) +
           "\r\n\r\n";
  };
  Client one(port);
  Client two(port);
  // Only 10 bytes of each body are sent, so a refusal here must rest on the declared length and
  // not on what has arrived.
  ASSERT_TRUE(one.send(head(1, body.size()) + body.substr(0, 10)));
  ASSERT_TRUE(two.send(head(2, body.size()) + body.substr(0, 10)));
  // Whichever head came second does not fit.
  std::string early_one;
  std::string early_two;
  ASSERT_TRUE(eventually([&] {
    early_one += one.read_available(10ms);
    early_two += two.read_available(10ms);
    return !early_one.empty() || !early_two.empty();
  }));
  // Exactly one of the two may have an answer. The server may see the heads in either order, so
  // the roles are assigned from the outcome.
  EXPECT_NE(early_one.empty(), early_two.empty());
  const bool one_refused = !early_one.empty();
  Client& taken = one_refused ? two : one;
  Client& refused = one_refused ? one : two;
  EXPECT_EQ(one_refused ? early_one : early_two,
            "RTSP/1.0 503 Service Unavailable\r\nCSeq: " + std::string(one_refused ? "1" : "2") + "\r\n\r\n");

  // A small body gets through while the budget is spent.
  Client small(port);
  ASSERT_TRUE(small.send(head(3, 1000) + std::string(1000, 's')));
  EXPECT_EQ(small.read_reply(), expected_reply("3", "POST", "/a", std::string(1000, 's')));

  // The refused body is dropped as it arrives; the next request is answered.
  ASSERT_TRUE(refused.send(body.substr(10) + "OPTIONS * RTSP/1.0\r\nCSeq: 4\r\n\r\n"));
  EXPECT_EQ(refused.read_reply(), expected_reply("4", "OPTIONS", "*"));
  // Completing the accepted body gets it answered, and that gives its 200000 bytes back to the
  // budget. Until then the large request at the end could not fit.
  ASSERT_TRUE(taken.send(body.substr(10)));
  EXPECT_EQ(taken.read_reply(), expected_reply(one_refused ? "2" : "1", "POST", "/a", body));
  // Its share is back: a large body is taken again.
  ASSERT_TRUE(refused.send(head(5, body.size()) + body));
  EXPECT_EQ(refused.read_reply(), expected_reply("5", "POST", "/a", body));
}

// Checks the server's own 400 bytes directly against the literal, without a connection.
TEST(HttpServer, BadRequestBytes) {
  const auto bytes = bad_request_bytes();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), kBadRequest);
}

}  // namespace
}  // namespace tidewheel::net
