/*
 * Waits a limited time for one TCP connection from an expected host, and lets another task end
 * that wait early. accept_from races accepts against a deadline timer and reports the result as an
 * AcceptOutcome. A ListenerCloser holds a weak reference to the acceptor and posts the close to
 * its strand, so a listener already released is left alone.
 */
#include "raop/data_listener.hpp"

#include <algorithm>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "net/address.hpp"
#include "net/bind.hpp"

namespace tidewheel::raop {

using asio::ip::tcp;

asio::awaitable<AcceptOutcome> accept_from(tcp::acceptor& listener, const asio::ip::address& peer,
                                           std::chrono::milliseconds limit,
                                           std::function<void(const tcp::endpoint&)> stranger) {
  using namespace asio::experimental::awaitable_operators;
  constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);
  const auto executor = co_await asio::this_coro::executor;
  asio::steady_timer deadline(executor);
  // Set once, before the loop, so rejected connections do not extend the wait: with a limit of
  // 30000 ms, a stranger at 20000 ms leaves 10000 ms.
  deadline.expires_after(limit);
  AcceptOutcome outcome;
  for (;;) {
    tcp::socket socket(executor);
    auto first = co_await (net::accept_cloexec(listener, socket) || deadline.async_wait(kTuple));
    if (first.index() == 1) {
      // A timer cut short means the wait itself was cancelled.
      const auto [timer_ec] = std::get<1>(first);
      outcome.end = timer_ec ? AcceptOutcome::End::Closed : AcceptOutcome::End::TimedOut;
      co_return outcome;
    }
    const auto ec = std::get<0>(first);
    if (ec == asio::error::operation_aborted || !listener.is_open()) {
      outcome.end = AcceptOutcome::End::Closed;
      co_return outcome;
    }
    if (ec) {
      outcome.end = AcceptOutcome::End::Failed;
      outcome.error = ec;
      co_return outcome;
    }
    std::error_code remote_ec;
    const auto remote = socket.remote_endpoint(remote_ec);
    // Without a remote address the host cannot be checked, so this socket is dropped and the wait
    // goes on.
    if (remote_ec) continue;
    if (!net::same_host(remote.address(), peer)) {
      if (stranger) stranger(remote);
      continue;
    }
    outcome.end = AcceptOutcome::End::Connected;
    outcome.socket.emplace(std::move(socket));
    outcome.remote = remote;
    co_return outcome;
  }
}

void ListenerCloser::close() {
  // Empty after default construction, a move or an earlier close, which makes a repeated close
  // harmless.
  if (!strand_) return;
  asio::post(*strand_, [listener = std::move(listener_)] {
    if (const auto open = listener.lock()) {
      std::error_code ignored;
      open->close(ignored);
    }
  });
  listener_.reset();
  strand_.reset();
}

void ListenerClosers::add(ListenerCloser closer) {
  std::erase_if(closers_, [](const ListenerCloser& c) { return c.expired(); });
  closers_.push_back(std::move(closer));
}

}  // namespace tidewheel::raop
