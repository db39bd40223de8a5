// The connection task of the request server.
#include <algorithm>
#include <chrono>
#include <optional>

#include <asio/experimental/as_tuple.hpp>
#include <asio/buffer.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <fmt/format.h>

#include "net/server.hpp"
#include "util/log.hpp"

namespace tidewheel::net {

using asio::ip::tcp;

namespace {

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto log = tidewheel::log::get("tidewheel::net::server");
  return log;
}

// After the 400 reply the peer may still be sending; closing with unread bytes
// would reset the connection and could destroy the reply before the peer reads
// it. So the rest is read and dropped until the peer closes, at most for 1 s.
constexpr auto kLingerTime = std::chrono::seconds(1);

using Clock = std::chrono::steady_clock;

class Connection {
 public:
  Connection(tcp::socket& socket, ConnectionHandler& handler, ConnectionSlot& slot, asio::steady_timer& timer,
             ConnectionDeadlines deadlines, std::shared_ptr<BodyBudget> body_budget, std::string remote)
      : socket_(socket),
        handler_(handler),
        slot_(slot),
        timer_(timer),
        deadlines_(deadlines),
        body_budget_(std::move(body_budget)),
        remote_(std::move(remote)),
        accepted_(Clock::now()) {
    read_buffer_.resize(kReadBufferSize);
  }

  asio::awaitable<void> run() {
    for (;;) {
      if (request_.complete()) {
        if (!co_await send_completed_response()) co_return;
        continue;
      }
      const auto n = co_await read_some();
      if (!n) co_return;
      if (!request_started_) request_started_ = Clock::now();
      const ByteSpan data(read_buffer_.data(), *n);
      if (handler_.is_encrypted()) {
        if (!co_await ingest_encrypted(data)) co_return;
      } else {
        logger()->trace("Read plaintext data n={}", *n);
        if (!co_await add_request_data(data)) co_return;
      }
    }
  }

 private:
  // The time by which the connection must have made its next step.
  Clock::time_point deadline() const {
    auto due = Clock::time_point::max();
    if (!handler_.holds_session()) {
      due = accepted_ + deadlines_.session;
      if (completed_ == 0) due = std::min(due, accepted_ + deadlines_.first_request);
    }
    if (request_started_) due = std::min(due, *request_started_ + deadlines_.request);
    return due;
  }

  // Whether the connection must end now: displaced by a newcomer, or late.
  bool must_end(Clock::time_point due) const {
    if (slot_.displaced) {
      logger()->info("Connection displaced remote={}", remote_);
      return true;
    }
    if (Clock::now() >= due) {
      logger()->warn("Connection deadline passed remote={}", remote_);
      return true;
    }
    return false;
  }

  // One read, raced against the deadline and a newcomer taking this place.
  asio::awaitable<std::optional<std::size_t>> read_some() {
    using namespace asio::experimental::awaitable_operators;
    for (;;) {
      const auto due = deadline();
      if (must_end(due)) co_return std::nullopt;
      timer_.expires_at(due);
      auto outcome = co_await (
          socket_.async_read_some(asio::buffer(read_buffer_), asio::experimental::as_tuple(asio::use_awaitable)) ||
          timer_.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
      if (outcome.index() == 1) continue;  // time is up, or a newcomer woke us: looked at above
      const auto [ec, n] = std::get<0>(outcome);
      if (ec || n == 0) co_return std::nullopt;
      co_return n;
    }
  }

  // Writes everything, within the request deadline: a peer that stops reading
  // must not hold the connection.
  asio::awaitable<bool> write_all(ByteSpan out) {
    using namespace asio::experimental::awaitable_operators;
    timer_.expires_after(deadlines_.request);
    auto outcome = co_await (asio::async_write(socket_, asio::buffer(out.data(), out.size()),
                                               asio::experimental::as_tuple(asio::use_awaitable)) ||
                             timer_.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
    if (outcome.index() == 1) {
      if (slot_.displaced) {
        logger()->info("Connection displaced remote={}", remote_);
      } else {
        logger()->warn("Connection deadline passed remote={}", remote_);
      }
      co_return false;
    }
    const auto [ec, written] = std::get<0>(outcome);
    co_return !ec && written == out.size();
  }

  // Marks the connection as waiting for a new request after an answer.
  void answered() {
    ++completed_;
    request_started_.reset();
    slot_.waiting_since = Clock::now().time_since_epoch().count();
    slot_.displaceable = !handler_.holds_session();
  }

  // Appends ciphertext, decrypts every complete frame and feeds the plaintext.
  asio::awaitable<bool> ingest_encrypted(ByteSpan data) {
    pending_.insert(pending_.end(), data.begin(), data.end());
    if (pending_.size() > kMaxPendingCiphertext) {
      logger()->warn("Encrypted buffer exceeded 1 MB, dropping connection");
      co_return false;
    }
    logger()->trace("Read encrypted data raw_len={} new_bytes={}", pending_.size(), data.size());
    auto decrypted = handler_.decrypt_incoming(pending_);
    if (!decrypted) {
      logger()->warn("Decryption failed raw_len={}", pending_.size());
      co_return false;
    }
    if (decrypted->consumed > pending_.size()) {
      logger()->warn("Decryptor reported invalid byte count consumed={} available={}", decrypted->consumed,
                     pending_.size());
      co_return false;
    }
    logger()->trace("Decrypted request data plain_len={} consumed={}", decrypted->plaintext.size(),
                    decrypted->consumed);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(decrypted->consumed));
    if (decrypted->plaintext.empty()) co_return true;
    co_return co_await add_request_data(decrypted->plaintext);
  }

  asio::awaitable<bool> add_request_data(ByteSpan data) {
    if (skip_ > 0) {
      const auto dropped = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, data.size()));
      skip_ -= dropped;
      data = data.subspan(dropped);
      if (skip_ == 0 && data.empty()) request_started_.reset();
      if (data.empty()) co_return true;
      request_started_ = Clock::now();
    }
    auto added = request_.add_data(data);
    if (added) {
      logger()->trace("Parsed request data complete={} headers_complete={}", request_.complete(),
                      request_.headers_complete());
      if (request_.headers_complete() && !request_.complete() && !head_checked_) {
        head_checked_ = true;
        co_return co_await refuse_before_body();
      }
      co_return true;
    }
    logger()->warn("HTTP parse error data_len={} error={}", data.size(), added.error().to_string());
    co_await write_bad_request_and_close();
    co_return false;
  }

  // Looks at a request whose head is complete and whose body is still to come:
  // the handler may refuse it from its head, and a large body must fit the
  // budget that all connections' unfinished bodies share.
  asio::awaitable<bool> refuse_before_body() {
    if (auto refusal = handler_.refuse_before_body(request_)) co_return co_await refuse(std::move(*refusal));
    const std::uint64_t length = request_.body_bytes_missing() + request_.buffered();
    if (length <= kUnbudgetedBody || !body_budget_) co_return true;
    if (body_budget_->reserve(length)) {
      body_reservation_ = BodyReservation(body_budget_, length);
      co_return true;
    }
    logger()->warn("Request bodies over budget; refusing a body remote={} body_len={} held={}", remote_, length,
                   body_budget_->held());
    co_return co_await refuse(over_budget_response(request_));
  }

  // Answers a request from its head alone; its body is then dropped as it
  // arrives instead of being held.
  asio::awaitable<bool> refuse(proto::HttpResponse response) {
    slot_.displaceable = false;
    skip_ = request_.body_bytes_missing();
    request_ = proto::HttpRequest{};
    body_reservation_.reset();
    head_checked_ = false;
    Bytes encrypted;
    ByteSpan out = response.bytes();
    if (handler_.is_encrypted()) {
      encrypted = handler_.encrypt_outgoing(response.bytes());
      if (encrypted.empty()) {
        logger()->warn("Response encryption produced no output");
        co_return false;
      }
      out = encrypted;
    }
    slot_.displaceable = !handler_.holds_session();
    if (!co_await write_all(out)) co_return false;
    const bool close = response.close_after_write();
    const auto started = request_started_;
    answered();
    if (skip_ > 0) request_started_ = started;  // the dropped body still has the request's time
    if (close) {
      std::error_code ignored;
      socket_.shutdown(tcp::socket::shutdown_send, ignored);
      co_return false;
    }
    co_return true;
  }

  asio::awaitable<bool> send_completed_response() {
    const std::string method = request_.method().value_or("?");
    const std::string url = request_.url().value_or("?");
    logger()->debug("RTSP request method={} url={} body_len={}", method, url,
                    request_.body() ? request_.body()->size() : 0);
    // Encryption changes only in after_response, so this is also the state in
    // which the request's bytes arrived.
    const bool was_encrypted = handler_.is_encrypted();
    slot_.displaceable = false;
    proto::HttpResponse response = co_await handler_.conn_request(request_);
    // The body is handled: its share of the budget is free before the reply goes out, so a
    // sender that answers the reply at once with another large body finds it free.
    body_reservation_.reset();
    logger()->debug("RTSP response method={} url={} status={}", method, url, response.status());

    Bytes encrypted;
    ByteSpan out = response.bytes();
    if (was_encrypted) {
      encrypted = handler_.encrypt_outgoing(response.bytes());
      if (encrypted.empty()) {
        logger()->warn("Response encryption produced no output");
        co_return false;
      }
      out = encrypted;
    }
    // The request is handled: while its reply goes out, a newcomer may already
    // take the place of a connection that holds no session. (The peer may answer
    // the reply at once, with a new connection.)
    slot_.displaceable = !handler_.holds_session();
    if (!co_await write_all(out)) co_return false;

    handler_.after_response();
    answered();

    if (response.close_after_write()) {
      std::error_code ignored;
      socket_.shutdown(tcp::socket::shutdown_send, ignored);
      co_return false;
    }

    Bytes rest = request_.take_remaining();
    request_ = proto::HttpRequest{};
    body_reservation_.reset();
    head_checked_ = false;
    if (rest.empty()) co_return true;
    request_started_ = Clock::now();
    if (!was_encrypted && handler_.is_encrypted()) {
      // The reply that switched encryption on went out in clear; what the peer sent
      // after that request was already ciphertext and goes through decryption.
      co_return co_await ingest_encrypted(rest);
    }
    if (!request_.add_data(rest)) {
      co_await write_bad_request_and_close();
      co_return false;
    }
    if (request_.headers_complete() && !request_.complete()) {
      head_checked_ = true;
      co_return co_await refuse_before_body();
    }
    co_return true;
  }

  asio::awaitable<void> write_bad_request_and_close() {
    const Bytes plain = bad_request_bytes();
    Bytes out = handler_.is_encrypted() ? handler_.encrypt_outgoing(plain) : plain;
    if (!out.empty()) co_await write_all(out);
    std::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    co_await linger();
  }

  asio::awaitable<void> linger() {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer deadline(socket_.get_executor(), kLingerTime);
    for (;;) {
      auto outcome = co_await (
          socket_.async_read_some(asio::buffer(read_buffer_), asio::experimental::as_tuple(asio::use_awaitable)) ||
          deadline.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
      if (outcome.index() == 1) break;  // time is up
      const auto [ec, n] = std::get<0>(outcome);
      if (ec || n == 0) break;
    }
  }

  tcp::socket& socket_;
  ConnectionHandler& handler_;
  ConnectionSlot& slot_;
  asio::steady_timer& timer_;
  const ConnectionDeadlines deadlines_;
  const std::shared_ptr<BodyBudget> body_budget_;
  const std::string remote_;
  const Clock::time_point accepted_;
  Bytes read_buffer_;
  proto::HttpRequest request_;
  Bytes pending_;
  // When the bytes of the request now in progress began to arrive.
  std::optional<Clock::time_point> request_started_;
  std::uint64_t completed_ = 0;
  // Body bytes of a request refused from its head, still to be dropped.
  std::uint64_t skip_ = 0;
  bool head_checked_ = false;
  // The budget's share held for the body of the request in progress.
  BodyReservation body_reservation_;
};

}  // namespace

Bytes bad_request_bytes() {
  proto::HttpResponse response("RTSP/1.0", 400, "Bad Request");
  response.add_header("Connection", "close");
  response.finish();
  return response.bytes();
}

proto::HttpResponse over_budget_response(const proto::HttpRequest& head) {
  proto::HttpResponse response("RTSP/1.0", 503, "Service Unavailable");
  if (const auto cseq = head.header("CSeq")) response.add_header("CSeq", *cseq);
  response.finish();
  return response;
}

asio::awaitable<void> process_connection(tcp::socket socket, tcp::endpoint local, tcp::endpoint remote,
                                         ConnectionPermit permit, std::shared_ptr<asio::steady_timer> timer,
                                         std::shared_ptr<HttpdCallbacks> callbacks, asio::any_io_executor io_executor,
                                         ConnectionDeadlines deadlines, std::shared_ptr<BodyBudget> body_budget) {
  std::unique_ptr<ConnectionHandler> handler = callbacks->conn_init(local, remote, io_executor);
  if (!handler) {
    std::error_code ignored;
    socket.close(ignored);
    co_return;
  }
  {
    Connection connection(socket, *handler, permit.slot(), *timer, deadlines, std::move(body_budget),
                          endpoint_text(remote));
    co_await connection.run();
  }
  logger()->info("Connection closed remote={}", endpoint_text(remote));
  handler.reset();
  std::error_code ignored;
  socket.close(ignored);
  (void)permit;  // released when the task ends
}

}  // namespace tidewheel::net
