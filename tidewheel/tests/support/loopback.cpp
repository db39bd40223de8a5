/*
 * Runs both ends of a server test over loopback: an asio runtime on worker threads, a blocking
 * socket client, and a handler that echoes requests. Client reads share a leftover buffer, so
 * bytes received beyond one reply are handed to the next read instead of being lost. The handler
 * logs requests into a Record common to its server's connections and can move from plain text to
 * toy framing after a pairing request. The toy helpers and expected_reply let a test build and
 * check the same bytes from the client side.
 */
#include "support/loopback.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "proto/http.hpp"

namespace tw_test {

using tidewheel::ByteSpan;
using tidewheel::Bytes;
using tidewheel::net::Decrypted;
using tidewheel::proto::HttpRequest;
using tidewheel::proto::HttpResponse;

// The work guard is made before the threads start; without it run() would return at once, as
// nothing is queued yet.
Runtime::Runtime(int threads) : guard_(asio::make_work_guard(io_)) {
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() {
  // stop() makes run() return even with handlers still queued, and the joins must finish before
  // io_ is destroyed. A thread destroyed while joinable would terminate the process.
  guard_.reset();
  io_.stop();
  for (auto& t : threads_) t.join();
}

Client::Client(std::uint16_t port, const std::string& host) {
  // A colon marks an IPv6 literal; names are not resolved. If the socket or the connection fails,
  // fd_ ends as -1 and connected() is false.
  const bool v6 = host.find(':') != std::string::npos;
  fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) return;
  // Turns off Nagle's algorithm, so small writes go out without waiting for earlier ones to be
  // acknowledged.
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  int rc;
  if (v6) {
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(port);
    ::inet_pton(AF_INET6, host.c_str(), &addr.sin6_addr);
    rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } else {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
    rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  if (rc != 0) close();
}

Client::~Client() { close(); }

void Client::close() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second close harmless: the destructor closes again, and by then the number could
  // belong to another descriptor.
  fd_ = -1;
}

// Ends only the sending direction: the peer sees end of stream, while its replies can still be
// read.
void Client::shutdown_send() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

bool Client::send(const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE that would kill the test process.
    const ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

bool Client::send(const std::vector<std::uint8_t>& data) { return send(std::string(data.begin(), data.end())); }

namespace {

// One read of what is there within `wait`: >0 bytes, 0 at end of stream, -1 on
// timeout, -2 on error.
ssize_t read_some(int fd, char* buffer, std::size_t size, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  // End of stream also makes the socket readable, so it shows up as recv() returning 0 and not as
  // a timeout.
  const int ready = ::poll(&p, 1, static_cast<int>(wait.count()));
  if (ready == 0) return -1;
  if (ready < 0) return -2;
  const ssize_t n = ::recv(fd, buffer, size, 0);
  if (n < 0) return -2;
  return n;
}

}  // namespace

std::string Client::read_exact(std::size_t n, std::chrono::milliseconds timeout) {
  // The deadline is fixed once, so a peer that trickles bytes cannot stretch the wait. On timeout,
  // close or error the result is shorter than n.
  const auto end = std::chrono::steady_clock::now() + timeout;
  std::string out = std::move(leftover_);
  // A moved-from string has an unspecified value, so it is cleared before reuse.
  leftover_.clear();
  char buffer[65536];
  while (out.size() < n) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const ssize_t got = read_some(fd_, buffer, sizeof buffer, left);
    if (got <= 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  // Surplus goes to the next read: with n = 4 and 10 bytes received, 6 are kept. It can also come
  // from the old leftover alone, without touching the socket.
  if (out.size() > n) {
    leftover_ = out.substr(n);
    out.resize(n);
  }
  return out;
}

std::string Client::read_until_closed(std::chrono::milliseconds timeout, bool* closed) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  std::string out = std::move(leftover_);
  leftover_.clear();
  char buffer[65536];
  if (closed) *closed = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const ssize_t got = read_some(fd_, buffer, sizeof buffer, left);
    if (got == -1) break;
    // A read error, such as a connection reset, counts as closed too; only a timeout leaves
    // `closed` false.
    if (got == 0 || got == -2) {
      if (closed) *closed = true;
      break;
    }
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return out;
}

// Makes a single read of at most 64 KiB. Leftover bytes are returned even if nothing new arrives,
// but the wait still takes place.
std::string Client::read_available(std::chrono::milliseconds wait) {
  std::string out = std::move(leftover_);
  leftover_.clear();
  char buffer[65536];
  const ssize_t got = read_some(fd_, buffer, sizeof buffer, wait);
  if (got > 0) out.append(buffer, static_cast<std::size_t>(got));
  return out;
}

std::string Client::read_reply(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  std::string out = std::move(leftover_);
  leftover_.clear();
  char buffer[65536];
  // npos means the head is not complete yet; afterwards this is the full size of the reply. A
  // timeout or close before that size returns the partial bytes.
  std::size_t need = std::string::npos;
  for (;;) {
    if (need == std::string::npos) {
      const auto head_end = out.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        std::size_t length = 0;
        const auto cl = out.find("Content-Length: ");
        // 16 is the length of "Content-Length: ", and stoul stops at the line end. The comparison
        // with head_end keeps the same text inside a body from being read as a header; without the
        // header the body length is 0.
        if (cl != std::string::npos && cl < head_end) length = std::stoul(out.substr(cl + 16));
        // With the blank line found at 30 and a length of 5, the reply is 30 + 4 + 5 = 39 bytes.
        need = head_end + 4 + length;
      }
    }
    if (need != std::string::npos && out.size() >= need) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return out;
    const ssize_t got = read_some(fd_, buffer, sizeof buffer, left);
    if (got <= 0) return out;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  // What follows belongs to the next reply, when several requests were sent in a row.
  leftover_ = out.substr(need);
  out.resize(need);
  return out;
}

// "hi" becomes 00 00 00 02 32 33, since 0x68 ^ 0x5A is 0x32 and 0x69 ^ 0x5A is 0x33. The length is
// not masked.
std::vector<std::uint8_t> toy_frame(const std::string& plaintext) {
  std::vector<std::uint8_t> out;
  const auto n = static_cast<std::uint32_t>(plaintext.size());
  out.push_back(static_cast<std::uint8_t>(n >> 24));
  out.push_back(static_cast<std::uint8_t>(n >> 16));
  out.push_back(static_cast<std::uint8_t>(n >> 8));
  out.push_back(static_cast<std::uint8_t>(n));
  for (char c : plaintext) out.push_back(static_cast<std::uint8_t>(c) ^ 0x5A);
  return out;
}

std::string toy_unframe(const std::string& wire) {
  std::string out;
  std::size_t pos = 0;
  // pos never passes the end, so this unsigned subtraction cannot wrap. An incomplete frame at the
  // end is left out of the result.
  while (wire.size() - pos >= 4) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(wire.data() + pos);
    const std::size_t n = (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) | (std::size_t{p[2]} << 8) | p[3];
    if (wire.size() - pos - 4 < n) break;
    for (std::size_t i = 0; i < n; ++i) out += static_cast<char>(p[4 + i] ^ 0x5A);
    pos += 4 + n;
  }
  return out;
}

std::string expected_reply(const std::string& cseq, const std::string& method, const std::string& url,
                           const std::string& body) {
  // Headers are added in the same order as in TestHandler::conn_request, because tests can then
  // compare whole replies byte for byte.
  HttpResponse response("RTSP/1.0", 200, "OK");
  response.add_header("CSeq", cseq);
  response.add_header("X-Seen", method + " " + url);
  response.finish(tidewheel::ByteSpan(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
  return std::string(response.bytes().begin(), response.bytes().end());
}

namespace {

// One instance per connection: `active` follows its lifetime, while `connected` and `disconnected`
// only grow.
class TestHandler final : public tidewheel::net::ConnectionHandler {
 public:
  TestHandler(HandlerOptions options, std::shared_ptr<Record> record)
      : options_(options), record_(std::move(record)), encrypted_(options.encrypted_from_start) {
    ++record_->connected;
    ++record_->active;
  }
  ~TestHandler() override {
    // Lowered first, so a test that waits for `disconnected` to rise finds `active` already
    // updated.
    --record_->active;
    ++record_->disconnected;
  }

  asio::awaitable<HttpResponse> conn_request(const HttpRequest& request) override {
    const std::string method = request.method().value_or("");
    const std::string url = request.url().value_or("");
    const std::string body = request.body() ? std::string(request.body()->begin(), request.body()->end()) : "";
    {
      std::lock_guard lock(record_->mutex);
      record_->requests.push_back(method + " " + url + " " + body);
    }
    // Only marks the switch. The reply to the pairing itself must still go out in plain text, so
    // encrypted_ changes in after_response().
    if (options_.switch_on_pair && method == "POST" && url == "/pair") switch_pending_ = true;
    HttpResponse response("RTSP/1.0", 200, "OK");
    response.add_header("CSeq", request.header("cseq").value_or("0"));
    response.add_header("X-Seen", method + " " + url);
    // Asks for the connection to be closed after this reply has been written.
    if (method == "TEARDOWN") response.set_close_after_write(true);
    response.finish(ByteSpan(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
    co_return response;
  }

  // REFUSE is answered 404 from its head alone, before its body is read.
  std::optional<HttpResponse> refuse_before_body(const HttpRequest& head) override {
    if (head.method() != "REFUSE") return std::nullopt;
    {
      std::lock_guard lock(record_->mutex);
      // The suffix lets a test tell this early refusal from a request logged by conn_request().
      record_->requests.push_back("REFUSE " + head.url().value_or("") + " (head only)");
    }
    HttpResponse response("RTSP/1.0", 404, "Not Found");
    response.add_header("CSeq", head.header("cseq").value_or("0"));
    response.finish();
    return response;
  }

  // Opens as many whole frames as the data holds. Too little data gives an empty result with
  // nothing consumed, which is different from nullopt, the answer for a frame that cannot be
  // opened.
  std::optional<Decrypted> decrypt_incoming(ByteSpan data) override {
    Decrypted out;
    std::size_t pos = 0;
    while (data.size() - pos >= 4) {
      const std::size_t n = (std::size_t{data[pos]} << 24) | (std::size_t{data[pos + 1]} << 16) |
                            (std::size_t{data[pos + 2]} << 8) | data[pos + 3];
      if (n == 0xFFFFFFFF) return std::nullopt;  // a frame the toy cipher cannot open
      if (data.size() - pos - 4 < n) break;
      for (std::size_t i = 0; i < n; ++i) out.plaintext.push_back(data[pos + 4 + i] ^ 0x5A);
      pos += 4 + n;
    }
    // Counts whole frames only: a 6-byte frame followed by 3 bytes of the next gives 6, and those
    // 3 must be offered again with the rest.
    out.consumed = pos;
    return out;
  }

  // Each call produces one frame, so a reply passed in pieces arrives as several; toy_unframe()
  // joins them again.
  Bytes encrypt_outgoing(ByteSpan data) override {
    return toy_frame(std::string(data.begin(), data.end()));
  }

  bool is_encrypted() const override { return encrypted_; }
  // The toy pairing stands for a session that plays. It is held from the moment the pairing
  // request is handled, as a real handler's session is, not only once the reply is out and
  // encryption switches on: a newcomer may arrive while that reply is still being written.
  bool holds_session() const override { return encrypted_ || switch_pending_; }

  // Must run once the pairing reply has been encoded for sending. Earlier, that reply would be
  // framed and the client could not read it as plain text.
  void after_response() override {
    if (switch_pending_) {
      switch_pending_ = false;
      encrypted_ = true;
    }
  }

 private:
  HandlerOptions options_;
  std::shared_ptr<Record> record_;
  bool encrypted_;
  bool switch_pending_ = false;
};

}  // namespace

std::unique_ptr<tidewheel::net::ConnectionHandler> TestCallbacks::conn_init(const asio::ip::tcp::endpoint&,
                                                                            const asio::ip::tcp::endpoint&,
                                                                            const asio::any_io_executor&) {
  // Options are copied into the handler, but the record is shared, so counts and requests of all
  // connections land in one place.
  return std::make_unique<TestHandler>(options_, record_);
}

int connect_from(const char* source, std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  // The source port stays 0, which lets the system choose a free one; only the address is fixed.
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  // bind() has to precede connect(), which would otherwise pick the source address itself. If
  // either fails the socket is closed here; on success the caller owns the descriptor and closes
  // it.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

}  // namespace tw_test
