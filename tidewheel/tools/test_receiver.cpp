// tidewheel-test-receiver: a receiver for interoperability tests. It binds the
// given port (0: the system chooses) on the wildcard addresses, or on the --bind
// addresses, prints the bound port as one line on standard output and serves
// the control connection until SIGINT or SIGTERM. No advertisement, no PTP.
//
// Until the receiver server object exists, a minimal handler answers every
// request with RTSP/1.0 200 OK and the request's CSeq; TEARDOWN closes the
// connection after its reply.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>

#include "net/server.hpp"

namespace {

using tidewheel::ByteSpan;
using tidewheel::Bytes;
using tidewheel::net::Decrypted;
using tidewheel::proto::HttpRequest;
using tidewheel::proto::HttpResponse;

class MinimalHandler final : public tidewheel::net::ConnectionHandler {
 public:
  asio::awaitable<HttpResponse> conn_request(const HttpRequest& request) override {
    HttpResponse response("RTSP/1.0", 200, "OK");
    response.add_header("CSeq", request.header("CSeq").value_or("0"));
    response.add_header("Server", "AirTunes/105.1");
    if (request.method() == "TEARDOWN") {
      response.add_header("Connection", "close");
      response.set_close_after_write(true);
    }
    response.finish();
    co_return response;
  }
  std::optional<Decrypted> decrypt_incoming(ByteSpan data) override {
    return Decrypted{Bytes(data.begin(), data.end()), data.size()};
  }
  Bytes encrypt_outgoing(ByteSpan data) override { return Bytes(data.begin(), data.end()); }
  bool is_encrypted() const override { return false; }
  void after_response() override {}
};

class MinimalCallbacks final : public tidewheel::net::HttpdCallbacks {
 public:
  std::unique_ptr<tidewheel::net::ConnectionHandler> conn_init(const asio::ip::tcp::endpoint&,
                                                               const asio::ip::tcp::endpoint&) override {
    return std::make_unique<MinimalHandler>();
  }
};

[[noreturn]] void usage() {
  std::cerr << "usage: tidewheel-test-receiver [--port N] [--bind ADDRESS]... [--max-connections N]\n";
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long port = 0;
  unsigned long max_connections = 10;
  std::vector<asio::ip::address> bind_addrs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) usage();
    const std::string value = argv[++i];
    try {
      if (arg == "--port") {
        port = std::stoul(value);
        if (port > 65535) usage();
      } else if (arg == "--bind") {
        bind_addrs.push_back(asio::ip::make_address(value));
      } else if (arg == "--max-connections") {
        max_connections = std::stoul(value);
        if (max_connections == 0) usage();
      } else {
        usage();
      }
    } catch (const std::exception&) {
      usage();
    }
  }

  asio::io_context io;
  tidewheel::net::HttpServer server(std::make_shared<MinimalCallbacks>());
  server.bind_addrs = bind_addrs;
  server.port = static_cast<std::uint16_t>(port);
  server.max_connections = max_connections;
  auto bound = server.start_on(io.get_executor());
  if (!bound) {
    std::cerr << "tidewheel-test-receiver: " << bound.error().to_string() << "\n";
    return 1;
  }
  std::cout << *bound << std::endl;

  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](std::error_code, int) {
    server.stop();
    io.stop();
  });
  std::thread worker([&] { io.run(); });
  io.run();
  worker.join();
  return 0;
}
