/*
 * Binds the listening sockets, accepts connections and decides which of them get a place.
 * start_on() creates one Listener per address and spawns an accept_loop() on each listener's
 * strand; the loops share one ConnectionRegistry and one BodyBudget, both new for each start. An
 * accepted socket gets its own strand, is admitted by the registry and is then handed to
 * process_connection(), which holds the place through a ConnectionPermit. stop() only posts work
 * to the strands and does not wait for the loops to finish.
 */
#include "net/server.hpp"

#include <algorithm>
#include <chrono>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <fmt/ostream.h>

#include "net/bind.hpp"
#include "util/log.hpp"

namespace tidewheel::net {

using asio::ip::tcp;

namespace {

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto log = tidewheel::log::get("tidewheel::net::server");
  return log;
}

// A listener and the signal that ends its accept loop. The loop is spawned with
// the signal's slot, so stopping is one cancellation on the listener's strand:
// the pending accept (or pause) ends and the loop closes the listener.
struct Listener {
  explicit Listener(tcp::acceptor a) : acceptor(std::move(a)) {}
  tcp::acceptor acceptor;  // lives on its own strand
  // Cannot be copied or moved, which is one reason a Listener is held by shared_ptr.
  asio::cancellation_signal stop;
};

}  // namespace

// The listeners of one start, which stop() ends.
struct ServerShared {
  std::vector<std::shared_ptr<Listener>> listeners;
};

namespace {

// Holding the listener by shared_ptr keeps the acceptor and the stop signal alive for the loop
// after stop() has dropped its own list.
asio::awaitable<void> accept_loop(std::shared_ptr<Listener> listener, std::shared_ptr<HttpdCallbacks> callbacks,
                                  std::shared_ptr<ConnectionRegistry> registry, ConnectionDeadlines deadlines,
                                  std::shared_ptr<BodyBudget> body_budget, asio::any_io_executor io_executor) {
  auto& acceptor = listener->acceptor;
  const auto stopped = [](const asio::cancellation_state& state) {
    return state.cancelled() != asio::cancellation_type::none;
  };
  for (;;) {
    // Asked before awaiting anything else: by default an Asio coroutine throws when it starts an
    // await after being cancelled, and the close at the end would be skipped.
    if (stopped(co_await asio::this_coro::cancellation_state) || !acceptor.is_open()) break;
    // Built on the server's executor, not the listener's strand, so connections can run beside
    // each other and beside the accept loop.
    tcp::socket socket(asio::make_strand(io_executor));
    const std::error_code ec = co_await accept_cloexec(acceptor, socket);
    // A stop may arrive while an accept completes; the new socket is then closed by its
    // destructor.
    if (stopped(co_await asio::this_coro::cancellation_state) || !acceptor.is_open()) break;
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
    // A peer that has already gone can make these lookups fail; such a socket is dropped before it
    // takes a place.
    if (local_ec || remote_ec) {
      socket.close(local_ec);
      continue;
    }
    // Copied out first, since the socket is moved away in the spawn below.
    auto executor = socket.get_executor();
    // Created before admission because the registry stores a weak reference to it in the slot.
    auto timer = std::make_shared<asio::steady_timer>(executor);
    auto admission = registry->admit(timer);
    if (!admission) {
      logger()->warn("Max connections reached");
      socket.close(local_ec);
      continue;
    }
    // The displaced connection has already lost its place but still has to close, so for a moment
    // more sockets than the limit may be open.
    if (const auto displaced = admission->displaced) {
      logger()->info("Max connections reached; the longest-waiting connection without a session gives way");
      if (const auto victim_timer = displaced->timer.lock()) {
        // A timer must not be used from two threads at once, so the cancel runs on its own
        // executor. The weak capture lets a connection that ends meanwhile release its timer.
        asio::post(victim_timer->get_executor(), [weak = displaced->timer] {
          if (const auto timer = weak.lock()) timer->cancel();
        });
      }
    }
    // Connections outlive the stop of the accept loops: they end with their peer.
    asio::co_spawn(executor,
                   process_connection(std::move(socket), local, remote,
                                      ConnectionPermit(registry, std::move(admission->slot)), std::move(timer),
                                      callbacks, io_executor, deadlines, body_budget),
                   asio::detached);
  }
  std::error_code ignored;
  acceptor.close(ignored);
}

}  // namespace

bool BodyBudget::reserve(std::uint64_t bytes) {
  std::uint64_t held = held_.load();
  do {
    // Written without held + bytes, which could overflow; the first test keeps limit_ - bytes from
    // wrapping. With a limit of 64 and 40 held, 24 fits (40 > 40 is false) and 32 does not (40 >
    // 32).
    if (bytes > limit_ || held > limit_ - bytes) return false;
  } while (!held_.compare_exchange_weak(held, held + bytes));
  return true;
}

// Choosing a victim, removing it and adding the newcomer happen under one lock, so two accept
// loops cannot pick the same victim or exceed the limit. With a limit of 0 there is no victim and
// every newcomer is refused.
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
      // The connection's task may change this flag without the lock, so the choice reflects the
      // moment of reading.
      if (!(*it)->displaceable) continue;
      // The smallest time is the longest wait; on a tie the connection admitted earlier is chosen.
      if (victim == live_.end() || (*it)->waiting_since < (*victim)->waiting_since) victim = it;
    }
    if (victim == live_.end()) return std::nullopt;
    (*victim)->displaced = true;
    // Copied before the erase, which invalidates the iterator.
    admission.displaced = *victim;
    live_.erase(victim);
  }
  live_.push_back(slot);
  return admission;
}

void ConnectionRegistry::release(const std::shared_ptr<ConnectionSlot>& slot) {
  std::lock_guard lock(mutex_);
  // Finds nothing when the slot was displaced earlier, so a late release by its permit does not
  // free the newcomer's place.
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
  // The sum is capped: 65500 gives 65535 and 7000 gives 7100, which is up to 101 attempts. The
  // loop counter is wider than a port and cannot wrap.
  const unsigned last = std::min<unsigned>(static_cast<unsigned>(port) + 100, 65535);
  std::error_code ec;
  for (unsigned current = port;; ++current) {
    // A fresh acceptor for each attempt; the failed one is closed as it goes out of scope.
    tcp::acceptor acceptor(asio::make_strand(executor));
    const tcp::endpoint endpoint(address, static_cast<std::uint16_t>(current));
    ec = {};
    open_cloexec(acceptor, endpoint.protocol(), ec);
    // Set before bind, so that a restarted server can take the port while old connections linger
    // in TIME_WAIT.
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec && address.is_v6()) acceptor.set_option(asio::ip::v6_only(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) return acceptor;
    // Any failing step leads to the next port, not just an address in use, and the error returned
    // is that of the last attempt.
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
  // Only the first address has to succeed, and only it may move to another port.
  auto first = bind_listener(executor, addresses.front(), wanted, try_next_ports);
  if (!first) return Err{std::move(first).error()};
  std::error_code ec;
  const auto first_local = first->local_endpoint(ec);
  if (ec) {
    first->close(ec);
    return Err{io_error(ec)};
  }
  // Read back from the socket, as the port may have been moved by a retry or, for port 0, chosen
  // by the system.
  bound_port_ = first_local.port();
  listeners.push_back(std::make_shared<Listener>(std::move(*first)));

  for (std::size_t i = 1; i < addresses.size(); ++i) {
    // No retry here: the remaining addresses must use the same port, and one that cannot is logged
    // and left out.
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
  // Set after stop(), which clears it and drops shared_.
  running_ = true;

  // One registry for all listeners, so the limit covers the addresses together. Connections
  // surviving from an earlier start still count in their own registry.
  auto registry = std::make_shared<ConnectionRegistry>(max_connections);
  auto budget = std::make_shared<BodyBudget>(body_budget);
  for (const auto& listener : listeners) {
    std::error_code local_ec;
    const auto local = listener->acceptor.local_endpoint(local_ec);
    if (!local_ec) logger()->debug("Listener bound addr={}", endpoint_text(local));
    asio::co_spawn(listener->acceptor.get_executor(),
                   accept_loop(listener, callbacks_, registry, deadlines, budget, executor),
                   asio::bind_cancellation_slot(listener->stop.slot(), asio::detached));
  }
  return bound_port_;
}

asio::awaitable<Result<std::uint16_t>> HttpServer::start(std::uint16_t port_override) {
  co_return start_on(co_await asio::this_coro::executor, port_override);
}

void HttpServer::stop() {
  if (shared_) {
    // The signal belongs to its loop's strand, like the listener it closes.
    for (auto& listener : shared_->listeners) {
      // The captured pointer keeps the listener alive until the handler has run, since the list is
      // released right after this loop.
      asio::post(listener->acceptor.get_executor(), [listener] {
        // Terminal is the kind of cancellation a spawned coroutine accepts by default.
        listener->stop.emit(asio::cancellation_type::terminal);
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
