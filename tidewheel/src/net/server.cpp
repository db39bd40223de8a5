#include "net/server.hpp"

#include <algorithm>
#include <chrono>

#include <asio/experimental/as_tuple.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <fmt/ostream.h>

#include "util/log.hpp"

namespace tidewheel::net {

using asio::ip::tcp;

namespace {

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto log = tidewheel::log::get("tidewheel::net::server");
  return log;
}

struct Listener {
  explicit Listener(tcp::acceptor a) : acceptor(std::move(a)) {}
  tcp::acceptor acceptor;  // lives on its own strand
};

}  // namespace

// The stop signal of one start: a flag read by every accept loop, and the
// listeners, which stop() closes on their own strands.
struct ServerShared {
  std::mutex mutex;
  bool stopped = false;
  std::vector<std::shared_ptr<Listener>> listeners;
};

namespace {

bool is_stopped(ServerShared& shared) {
  std::lock_guard lock(shared.mutex);
  return shared.stopped;
}

asio::awaitable<void> accept_loop(std::shared_ptr<Listener> listener, std::shared_ptr<ServerShared> shared,
                                  std::shared_ptr<HttpdCallbacks> callbacks,
                                  std::shared_ptr<ConnectionRegistry> registry, ConnectionDeadlines deadlines,
                                  asio::any_io_executor io_executor) {
  auto& acceptor = listener->acceptor;
  for (;;) {
    if (is_stopped(*shared) || !acceptor.is_open()) break;
    auto [ec, socket] =
        co_await acceptor.async_accept(asio::make_strand(io_executor), asio::experimental::as_tuple(asio::use_awaitable));
    if (is_stopped(*shared) || !acceptor.is_open()) break;
    if (ec) {
      // Accept errors are dropped; a short pause keeps a persistent one (no free
      // descriptors) from spinning the loop.
      asio::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(10));
      co_await pause.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
      continue;
    }
    std::error_code remote_ec;
    const auto remote = socket.remote_endpoint(remote_ec);
    logger()->info("New connection remote={}", remote_ec ? std::string("?") : endpoint_text(remote));
    std::error_code local_ec;
    const auto local = socket.local_endpoint(local_ec);
    if (local_ec || remote_ec) {
      socket.close(local_ec);
      continue;
    }
    auto executor = socket.get_executor();
    auto timer = std::make_shared<asio::steady_timer>(executor);
    auto admission = registry->admit(timer);
    if (!admission) {
      logger()->warn("Max connections reached");
      socket.close(local_ec);
      continue;
    }
    if (const auto displaced = admission->displaced) {
      logger()->info("Max connections reached; the longest-waiting connection without a session gives way");
      if (const auto victim_timer = displaced->timer.lock()) {
        asio::post(victim_timer->get_executor(), [weak = displaced->timer] {
          if (const auto timer = weak.lock()) timer->cancel();
        });
      }
    }
    asio::co_spawn(executor,
                   process_connection(std::move(socket), local, remote,
                                      ConnectionPermit(registry, std::move(admission->slot)), std::move(timer),
                                      callbacks, io_executor,
                                      deadlines),
                   asio::detached);
  }
  std::error_code ignored;
  acceptor.close(ignored);
}

}  // namespace

std::optional<ConnectionRegistry::Admission> ConnectionRegistry::admit(
    const std::shared_ptr<asio::steady_timer>& timer) {
  auto slot = std::make_shared<ConnectionSlot>();
  slot->timer = timer;
  slot->waiting_since = std::chrono::steady_clock::now().time_since_epoch().count();
  std::lock_guard lock(mutex_);
  Admission admission{slot, nullptr};
  if (live_.size() >= limit_) {
    auto victim = live_.end();
    for (auto it = live_.begin(); it != live_.end(); ++it) {
      if (!(*it)->displaceable) continue;
      if (victim == live_.end() || (*it)->waiting_since < (*victim)->waiting_since) victim = it;
    }
    if (victim == live_.end()) return std::nullopt;
    (*victim)->displaced = true;
    admission.displaced = *victim;
    live_.erase(victim);
  }
  live_.push_back(slot);
  return admission;
}

void ConnectionRegistry::release(const std::shared_ptr<ConnectionSlot>& slot) {
  std::lock_guard lock(mutex_);
  std::erase(live_, slot);
}

std::size_t ConnectionRegistry::size() {
  std::lock_guard lock(mutex_);
  return live_.size();
}

HttpServer::HttpServer(std::shared_ptr<HttpdCallbacks> callbacks) : callbacks_(std::move(callbacks)) {}

HttpServer::~HttpServer() { stop(); }

Result<tcp::acceptor> HttpServer::bind_listener(const asio::any_io_executor& executor,
                                                const asio::ip::address& address, std::uint16_t port, bool retry) {
  const unsigned last = std::min<unsigned>(static_cast<unsigned>(port) + 100, 65535);
  std::error_code ec;
  for (unsigned current = port;; ++current) {
    tcp::acceptor acceptor(asio::make_strand(executor));
    const tcp::endpoint endpoint(address, static_cast<std::uint16_t>(current));
    ec = {};
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec && address.is_v6()) acceptor.set_option(asio::ip::v6_only(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) return acceptor;
    if (!retry || current >= last) break;
  }
  return Err{io_error(ec)};
}

Result<std::uint16_t> HttpServer::start_on(const asio::any_io_executor& executor, std::uint16_t port_override) {
  if (running_) return bound_port_;

  std::vector<asio::ip::address> addresses = bind_addrs;
  if (addresses.empty()) {
    addresses = {asio::ip::address_v4::any(), asio::ip::address_v6::any()};
  }
  const std::uint16_t wanted = port_override != 0 ? port_override : port;

  std::vector<std::shared_ptr<Listener>> listeners;
  auto first = bind_listener(executor, addresses.front(), wanted, try_next_ports);
  if (!first) return Err{std::move(first).error()};
  std::error_code ec;
  const auto first_local = first->local_endpoint(ec);
  if (ec) {
    first->close(ec);
    return Err{io_error(ec)};
  }
  bound_port_ = first_local.port();
  listeners.push_back(std::make_shared<Listener>(std::move(*first)));

  for (std::size_t i = 1; i < addresses.size(); ++i) {
    auto more = bind_listener(executor, addresses[i], bound_port_, false);
    if (!more) {
      logger()->warn("Failed to bind additional listener: {} addr={}", more.error().to_string(),
                     addresses[i].to_string());
      continue;
    }
    listeners.push_back(std::make_shared<Listener>(std::move(*more)));
  }

  // A new stop signal; an earlier one is fired so that its loops end.
  stop();
  shared_ = std::make_shared<ServerShared>();
  shared_->listeners = listeners;
  running_ = true;

  auto registry = std::make_shared<ConnectionRegistry>(max_connections);
  for (const auto& listener : listeners) {
    std::error_code local_ec;
    const auto local = listener->acceptor.local_endpoint(local_ec);
    if (!local_ec) logger()->debug("Listener bound addr={}", endpoint_text(local));
    asio::co_spawn(listener->acceptor.get_executor(),
                   accept_loop(listener, shared_, callbacks_, registry, deadlines, executor), asio::detached);
  }
  return bound_port_;
}

asio::awaitable<Result<std::uint16_t>> HttpServer::start(std::uint16_t port_override) {
  co_return start_on(co_await asio::this_coro::executor, port_override);
}

void HttpServer::stop() {
  if (shared_) {
    std::vector<std::shared_ptr<Listener>> listeners;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->stopped = true;
      listeners.swap(shared_->listeners);
    }
    for (auto& listener : listeners) {
      asio::post(listener->acceptor.get_executor(), [listener] {
        std::error_code ignored;
        listener->acceptor.close(ignored);
      });
    }
    shared_.reset();
  }
  running_ = false;
}

std::string endpoint_text(const tcp::endpoint& ep) {
  const auto address = ep.address();
  if (address.is_v6()) return fmt::format("[{}]:{}", address.to_string(), ep.port());
  return fmt::format("{}:{}", address.to_string(), ep.port());
}

}  // namespace tidewheel::net
