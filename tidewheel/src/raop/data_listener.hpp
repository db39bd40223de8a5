// The listeners a session announces to its sender for one connection each (event
// channel, buffered audio, mirroring, remote-control data): the wait for that
// connection is bounded, takes only the control connection's host, and can be
// ended by whoever announced the port.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/strand.hpp>

namespace tidewheel::raop {

// How long a data port waits for its sender.
inline constexpr std::chrono::milliseconds kDataAcceptLimit{30000};

struct AcceptOutcome {
  enum class End {
    Connected,
    TimedOut,
    Closed,  // the listener was closed or the wait cancelled: the stream is ending
    Failed,
  };
  End end = End::Failed;
  std::optional<asio::ip::tcp::socket> socket;
  asio::ip::tcp::endpoint remote;
  std::error_code error;
};

// Waits for one connection from `peer`'s host. A connection from elsewhere is
// handed to `stranger` (for its log line), closed, and the wait goes on.
asio::awaitable<AcceptOutcome> accept_from(asio::ip::tcp::acceptor& listener, const asio::ip::address& peer,
                                           std::chrono::milliseconds limit,
                                           std::function<void(const asio::ip::tcp::endpoint&)> stranger);

using ListenerStrand = asio::strand<asio::any_io_executor>;

// Held by the control connection: dropping it (or calling close) closes a
// listener still waiting, on the strand of the task that waits on it. Once the
// task has let its listener go this does nothing.
class ListenerCloser {
 public:
  ListenerCloser() = default;
  ListenerCloser(std::weak_ptr<asio::ip::tcp::acceptor> listener, ListenerStrand strand)
      : listener_(std::move(listener)), strand_(std::move(strand)) {}
  ListenerCloser(ListenerCloser&& other) noexcept
      : listener_(std::exchange(other.listener_, {})), strand_(std::exchange(other.strand_, std::nullopt)) {}
  ListenerCloser& operator=(ListenerCloser&& other) noexcept {
    if (this != &other) {
      close();
      listener_ = std::exchange(other.listener_, {});
      strand_ = std::exchange(other.strand_, std::nullopt);
    }
    return *this;
  }
  ~ListenerCloser() { close(); }

  void close();
  bool expired() const noexcept { return listener_.expired(); }

 private:
  std::weak_ptr<asio::ip::tcp::acceptor> listener_;
  std::optional<ListenerStrand> strand_;
};

// The closers of one control connection; finished ones are dropped as new ones come.
class ListenerClosers {
 public:
  void add(ListenerCloser closer);

 private:
  std::vector<ListenerCloser> closers_;
};

}  // namespace tidewheel::raop
