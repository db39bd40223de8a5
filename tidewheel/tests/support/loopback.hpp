// Loopback helpers for server tests: a runtime on worker threads, a blocking
// client with timeouts, and configurable test handlers (plain and toy-framed).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "net/server.hpp"

namespace tw_test {

using namespace std::chrono_literals;

class Runtime {
 public:
  explicit Runtime(int threads = 2);
  ~Runtime();
  asio::any_io_executor executor() { return io_.get_executor(); }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
};

class Client {
 public:
  explicit Client(std::uint16_t port, const std::string& host = "127.0.0.1");
  ~Client();
  Client(Client&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

  bool connected() const { return fd_ >= 0; }
  bool send(const std::string& data);
  bool send(const std::vector<std::uint8_t>& data);
  // Up to n bytes, waiting at most `timeout` in all.
  std::string read_exact(std::size_t n, std::chrono::milliseconds timeout = 5s);
  // Everything until the peer closes (or the timeout); `closed` tells which.
  std::string read_until_closed(std::chrono::milliseconds timeout, bool* closed = nullptr);
  // One reply: head up to the blank line, then Content-Length bytes.
  std::string read_reply(std::chrono::milliseconds timeout = 5s);
  // Bytes that arrive within the time, without waiting for more.
  std::string read_available(std::chrono::milliseconds wait);
  void shutdown_send();
  void close();

 private:
  int fd_ = -1;
  std::string leftover_;
};

// What the test handlers saw, shared by all connections of a server.
struct Record {
  std::mutex mutex;
  std::vector<std::string> requests;  // "METHOD URL body"
  std::atomic<int> connected{0};
  std::atomic<int> disconnected{0};
  std::atomic<int> active{0};
};

struct HandlerOptions {
  bool encrypted_from_start = false;  // toy framing from the first byte
  bool switch_on_pair = true;         // "POST /pair" turns toy framing on after its reply
};

// Toy framing: 4-byte big-endian length, then the payload XOR 0x5A.
std::vector<std::uint8_t> toy_frame(const std::string& plaintext);
// Decodes every complete toy frame of a reply stream.
std::string toy_unframe(const std::string& wire);

class TestCallbacks : public tidewheel::net::HttpdCallbacks {
 public:
  explicit TestCallbacks(HandlerOptions options = {}) : options_(options), record_(std::make_shared<Record>()) {}
  std::unique_ptr<tidewheel::net::ConnectionHandler> conn_init(const asio::ip::tcp::endpoint& local,
                                                               const asio::ip::tcp::endpoint& remote,
                                                               const asio::any_io_executor& executor) override;
  Record& record() { return *record_; }

 private:
  HandlerOptions options_;
  std::shared_ptr<Record> record_;
};

// Replies of the test handler: "RTSP/1.0 200 OK", "CSeq" echoed, and "X-Seen"
// with "METHOD URL" of the request; the body echoes the request body.
std::string expected_reply(const std::string& cseq, const std::string& method, const std::string& url,
                           const std::string& body = "");

// A blocking TCP client bound to a chosen loopback source address (127.0.0.2
// plays a stranger) and connected to 127.0.0.1:port, with a 5 s read limit;
// -1 when it cannot connect.
int connect_from(const char* source, std::uint16_t port);

// Waits until the condition holds or the time is up.
template <typename F>
bool eventually(F condition, std::chrono::milliseconds timeout = 5s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return condition();
}

}  // namespace tw_test
