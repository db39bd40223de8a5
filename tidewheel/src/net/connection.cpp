// The connection task of the request server.
#include <chrono>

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

class Connection {
 public:
  Connection(tcp::socket& socket, ConnectionHandler& handler) : socket_(socket), handler_(handler) {
    read_buffer_.resize(kReadBufferSize);
  }

  asio::awaitable<void> run() {
    for (;;) {
      if (request_.complete()) {
        if (!co_await send_completed_response()) co_return;
        continue;
      }
      auto [ec, n] = co_await socket_.async_read_some(asio::buffer(read_buffer_), asio::experimental::as_tuple(asio::use_awaitable));
      if (ec || n == 0) co_return;
      const ByteSpan data(read_buffer_.data(), n);
      if (handler_.is_encrypted()) {
        if (!co_await ingest_encrypted(data)) co_return;
      } else {
        logger()->trace("Read plaintext data n={}", n);
        if (!co_await add_request_data(data)) co_return;
      }
    }
  }

 private:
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
    auto added = request_.add_data(data);
    if (added) {
      logger()->trace("Parsed request data complete={} headers_complete={}", request_.complete(),
                      request_.headers_complete());
      co_return true;
    }
    logger()->warn("HTTP parse error data_len={} error={}", data.size(), added.error().to_string());
    co_await write_bad_request_and_close();
    co_return false;
  }

  asio::awaitable<bool> send_completed_response() {
    const std::string method = request_.method().value_or("?");
    const std::string url = request_.url().value_or("?");
    logger()->debug("RTSP request method={} url={} body_len={}", method, url,
                    request_.body() ? request_.body()->size() : 0);
    // Encryption changes only in after_response, so this is also the state in
    // which the request's bytes arrived.
    const bool was_encrypted = handler_.is_encrypted();
    proto::HttpResponse response = co_await handler_.conn_request(request_);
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
    auto [ec, written] = co_await asio::async_write(socket_, asio::buffer(out.data(), out.size()),
                                                    asio::experimental::as_tuple(asio::use_awaitable));
    if (ec || written != out.size()) co_return false;

    handler_.after_response();

    if (response.close_after_write()) {
      std::error_code ignored;
      socket_.shutdown(tcp::socket::shutdown_send, ignored);
      co_return false;
    }

    Bytes rest = request_.take_remaining();
    request_ = proto::HttpRequest{};
    if (rest.empty()) co_return true;
    if (!was_encrypted && handler_.is_encrypted()) {
      // The reply that switched encryption on went out in clear; what the peer sent
      // after that request was already ciphertext and goes through decryption.
      co_return co_await ingest_encrypted(rest);
    }
    if (!request_.add_data(rest)) {
      co_await write_bad_request_and_close();
      co_return false;
    }
    co_return true;
  }

  asio::awaitable<void> write_bad_request_and_close() {
    const Bytes plain = bad_request_bytes();
    Bytes out = handler_.is_encrypted() ? handler_.encrypt_outgoing(plain) : plain;
    if (!out.empty()) {
      co_await asio::async_write(socket_, asio::buffer(out), asio::experimental::as_tuple(asio::use_awaitable));
    }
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
  Bytes read_buffer_;
  proto::HttpRequest request_;
  Bytes pending_;
};

}  // namespace

Bytes bad_request_bytes() {
  proto::HttpResponse response("RTSP/1.0", 400, "Bad Request");
  response.add_header("Connection", "close");
  response.finish();
  return response.bytes();
}

asio::awaitable<void> process_connection(tcp::socket socket, tcp::endpoint local, tcp::endpoint remote,
                                         ConnectionPermit permit, std::shared_ptr<HttpdCallbacks> callbacks) {
  std::unique_ptr<ConnectionHandler> handler = callbacks->conn_init(local, remote);
  if (!handler) {
    std::error_code ignored;
    socket.close(ignored);
    co_return;
  }
  {
    Connection connection(socket, *handler);
    co_await connection.run();
  }
  logger()->info("Connection closed remote={}", endpoint_text(remote));
  handler.reset();
  std::error_code ignored;
  socket.close(ignored);
  (void)permit;  // released when the task ends
}

}  // namespace tidewheel::net
