// HttpServer: the protocol-neutral TCP request server of the control connection.
// It binds the listeners, runs one accept loop per listener, caps simultaneous
// connections and runs one task per connection that reads, decrypts when the
// connection is encrypted, assembles requests, asks the connection's handler for
// each reply, encrypts it when needed and writes it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/steady_timer.hpp>

#include "proto/http.hpp"
#include "tidewheel/bytes.hpp"
#include "tidewheel/result.hpp"

namespace tidewheel::net {

// Plaintext of every complete frame and the number of input bytes consumed.
struct Decrypted {
  Bytes plaintext;
  std::size_t consumed = 0;
};

// One per connection, owned by the connection task; used by that task only, one
// request at a time. Dropping it is the connection's end for the application.
class ConnectionHandler {
 public:
  virtual ~ConnectionHandler() = default;
  // The complete reply to one complete request.
  virtual asio::awaitable<proto::HttpResponse> conn_request(const proto::HttpRequest& request) = 0;
  // Given all pending ciphertext; nothing on a decryption failure.
  virtual std::optional<Decrypted> decrypt_incoming(ByteSpan data) = 0;
  // The reply's bytes as they go on the wire; empty means encryption failed.
  virtual Bytes encrypt_outgoing(ByteSpan data) = 0;
  virtual bool is_encrypted() const = 0;
  // After each reply is written, before the next request is read: where a handler
  // switches the connection to encryption, so that reply still goes out in clear.
  virtual void after_response() = 0;
  // Whether the connection holds a session that plays, or played and is now
  // paused. Only such a connection may idle between requests and keep its place
  // when the limit is full; the others (a pairing, an announcement or a session
  // that never started to play) have deadlines and give way to newcomers. It must
  // be settled once conn_request returns: the place is judged while the reply goes out.
  virtual bool holds_session() const { return false; }
  // Asked once a request's head is complete while its body is still to come. A
  // reply answers the request without reading the body (an unknown route, a
  // failed check); the body's bytes are then read and dropped as they arrive.
  virtual std::optional<proto::HttpResponse> refuse_before_body(const proto::HttpRequest&) { return std::nullopt; }
};

// One per server, shared by every connection.
class HttpdCallbacks {
 public:
  virtual ~HttpdCallbacks() = default;
  // Nothing closes the connection at once, without a reply. `executor` is the
  // runtime the server runs on, where tasks the connection starts belong.
  virtual std::unique_ptr<ConnectionHandler> conn_init(const asio::ip::tcp::endpoint& local,
                                                       const asio::ip::tcp::endpoint& remote,
                                                       const asio::any_io_executor& executor) = 0;
};

// How long a connection may take. A request must arrive completely (and its
// reply be written) within `request` of its first byte; a connection that holds
// no session must complete its first request within `first_request` of being
// accepted and come to hold a session within `session`, or it is closed.
struct ConnectionDeadlines {
  std::chrono::milliseconds first_request{std::chrono::seconds(10)};
  std::chrono::milliseconds request{std::chrono::seconds(30)};
  std::chrono::milliseconds session{std::chrono::seconds(60)};
};

inline constexpr std::size_t kReadBufferSize = 4096;
inline constexpr std::size_t kMaxPendingCiphertext = 1048576;
// Bodies are bounded one by one (32 MiB); together, the bodies still arriving
// on all connections of a server may hold this much. A body that does not fit is
// answered 503 from its head and dropped as it arrives.
inline constexpr std::uint64_t kDefaultBodyBudget = 64ull << 20;
// Bodies up to this size are never refused for the budget: every connection may
// hold one, and pairing and control requests must get through while large bodies
// fill the budget.
inline constexpr std::uint64_t kUnbudgetedBody = 64ull << 10;

// The bytes that unfinished bodies may hold across the connections of a server.
class BodyBudget {
 public:
  explicit BodyBudget(std::uint64_t limit) : limit_(limit) {}
  // Takes `bytes` of the budget; false, taking nothing, when they do not fit.
  bool reserve(std::uint64_t bytes);
  void release(std::uint64_t bytes) { held_.fetch_sub(bytes); }
  std::uint64_t held() const { return held_.load(); }

 private:
  std::atomic<std::uint64_t> held_{0};
  const std::uint64_t limit_;
};

// A share of the budget, given back when dropped or replaced.
class BodyReservation {
 public:
  BodyReservation() = default;
  BodyReservation(std::shared_ptr<BodyBudget> budget, std::uint64_t bytes)
      : budget_(std::move(budget)), bytes_(bytes) {}
  BodyReservation(BodyReservation&& other) noexcept
      : budget_(std::move(other.budget_)), bytes_(std::exchange(other.bytes_, 0)) {}
  BodyReservation& operator=(BodyReservation&& other) noexcept {
    if (this != &other) {
      reset();
      budget_ = std::move(other.budget_);
      bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
  }
  ~BodyReservation() { reset(); }
  void reset() {
    if (budget_ && bytes_ > 0) budget_->release(bytes_);
    budget_.reset();
    bytes_ = 0;
  }

 private:
  std::shared_ptr<BodyBudget> budget_;
  std::uint64_t bytes_ = 0;
};

struct ServerShared;  // state shared by the accept loops of one start

// One connection's place in the limit, shared by its task and the accept loops.
struct ConnectionSlot {
  // Written by the connection's task: it holds no session and is not being
  // answered, so a newcomer may take its place.
  std::atomic<bool> displaceable{true};
  // Since when it has waited for its next complete request (steady clock).
  std::atomic<std::chrono::steady_clock::rep> waiting_since{0};
  // Set once, by the accept loop that gives its place to a newcomer.
  std::atomic<bool> displaced{false};
  // The connection's deadline timer, on the connection's executor; cancelling it
  // wakes the connection to look at `displaced`. Set before the slot is shared;
  // the connection task owns the timer, so it never outlives the runtime.
  std::weak_ptr<asio::steady_timer> timer;
};

// The connections served at once, at most `limit`. When all places are taken, a
// newcomer takes the place of the connection that has waited longest for a
// complete request among those that may be displaced; it never queues.
class ConnectionRegistry {
 public:
  explicit ConnectionRegistry(std::size_t limit) : limit_(limit) {}
  // A place for a newcomer and the displaced connection's slot, if any; no
  // place when every connection holds a session or is being answered.
  struct Admission {
    std::shared_ptr<ConnectionSlot> slot;
    std::shared_ptr<ConnectionSlot> displaced;
  };
  std::optional<Admission> admit(const std::shared_ptr<asio::steady_timer>& timer);
  void release(const std::shared_ptr<ConnectionSlot>& slot);
  std::size_t size();

 private:
  std::mutex mutex_;
  const std::size_t limit_;
  std::vector<std::shared_ptr<ConnectionSlot>> live_;
};

class HttpServer {
 public:
  explicit HttpServer(std::shared_ptr<HttpdCallbacks> callbacks);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Settings; read by start.
  std::vector<asio::ip::address> bind_addrs;  // empty: 0.0.0.0, then ::
  std::uint16_t port = 0;
  bool try_next_ports = true;
  std::size_t max_connections = 10;
  ConnectionDeadlines deadlines;
  std::uint64_t body_budget = kDefaultBodyBudget;

  // Binds and starts the accept loops on the executor; returns the bound port.
  // The port bound is `port_override` when non-zero, else `port`. A start while
  // running returns the bound port and binds nothing.
  Result<std::uint16_t> start_on(const asio::any_io_executor& executor, std::uint16_t port_override = 0);
  // The same, on the calling coroutine's executor.
  asio::awaitable<Result<std::uint16_t>> start(std::uint16_t port_override = 0);

  // Ends the accept loops and closes the listeners; open connections go on.
  // Thread-safe; may be called more than once.
  void stop();

  std::uint16_t bound_port() const noexcept { return bound_port_; }
  bool running() const noexcept { return running_; }

  // A listening socket on the address and port. With `retry`, the following ports
  // up to port + 100 (at most 65535) are tried when binding fails. IPv6 listeners
  // are IPv6-only, so that the two wildcard listeners can share one port.
  static Result<asio::ip::tcp::acceptor> bind_listener(const asio::any_io_executor& executor,
                                                       const asio::ip::address& address, std::uint16_t port,
                                                       bool retry);

 private:
  std::shared_ptr<HttpdCallbacks> callbacks_;
  std::shared_ptr<ServerShared> shared_;
  std::uint16_t bound_port_ = 0;
  bool running_ = false;
};

// A place of the connection limit, held by a connection task until it ends.
class ConnectionPermit {
 public:
  ConnectionPermit(std::shared_ptr<ConnectionRegistry> registry, std::shared_ptr<ConnectionSlot> slot)
      : registry_(std::move(registry)), slot_(std::move(slot)) {}
  ConnectionPermit(ConnectionPermit&&) noexcept = default;
  ConnectionPermit& operator=(ConnectionPermit&&) = delete;
  ~ConnectionPermit() {
    if (registry_) registry_->release(slot_);
  }
  ConnectionSlot& slot() const { return *slot_; }

 private:
  std::shared_ptr<ConnectionRegistry> registry_;
  std::shared_ptr<ConnectionSlot> slot_;
};

// The connection task: serves one accepted socket until it ends.
asio::awaitable<void> process_connection(asio::ip::tcp::socket socket, asio::ip::tcp::endpoint local,
                                         asio::ip::tcp::endpoint remote, ConnectionPermit permit,
                                         std::shared_ptr<asio::steady_timer> timer,
                                         std::shared_ptr<HttpdCallbacks> callbacks,
                                         asio::any_io_executor io_executor, ConnectionDeadlines deadlines,
                                         std::shared_ptr<BodyBudget> body_budget);

// The 400 reply of the request server (47 bytes).
Bytes bad_request_bytes();

// The reply to a request whose body does not fit the body budget: 503, with the
// request's CSeq when it has one, so that an RTSP sender can match it.
proto::HttpResponse over_budget_response(const proto::HttpRequest& head);

// "1.2.3.4:5" or "[::1]:5", as the server's log lines write peers.
std::string endpoint_text(const asio::ip::tcp::endpoint& ep);

}  // namespace tidewheel::net
