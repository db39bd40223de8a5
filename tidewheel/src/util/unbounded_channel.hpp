// An unbounded first-in first-out channel between threads and coroutines. The
// sending end never blocks and may be copied; once every copy is gone the
// receiver drains what is queued and then sees the end. Closing the receiver
// drops what is queued and makes further sends fail.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/use_awaitable.hpp>

namespace tidewheel::util {

namespace detail {

template <typename T>
struct ChannelState {
  explicit ChannelState(const asio::any_io_executor& executor) : doorbell(executor, 1) {}
  std::mutex mutex;
  std::deque<T> items;
  bool senders_gone = false;
  bool receiver_closed = false;
  // Wakes a waiting receiver; one pending ring is enough because the receiver
  // re-checks the queue after every wake-up.
  asio::experimental::concurrent_channel<void(std::error_code, bool)> doorbell;

  void ring() { doorbell.try_send(std::error_code{}, true); }
};

template <typename T>
struct SenderToken {
  explicit SenderToken(std::shared_ptr<ChannelState<T>> s) : state(std::move(s)) {}
  ~SenderToken() {
    {
      std::lock_guard lock(state->mutex);
      state->senders_gone = true;
    }
    state->ring();
  }
  SenderToken(const SenderToken&) = delete;
  SenderToken& operator=(const SenderToken&) = delete;
  std::shared_ptr<ChannelState<T>> state;
};

}  // namespace detail

template <typename T>
class ChannelReceiver;
template <typename T>
class ChannelSender;
template <typename T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_unbounded_channel(const asio::any_io_executor& executor);

template <typename T>
class ChannelSender {
 public:
  ChannelSender() = default;
  // False when the receiver is closed (the value is dropped) or this sender is empty.
  bool send(T value) const {
    if (!token_) return false;
    auto& state = *token_->state;
    {
      std::lock_guard lock(state.mutex);
      if (state.receiver_closed) return false;
      state.items.push_back(std::move(value));
    }
    state.ring();
    return true;
  }
  bool is_closed() const {
    if (!token_) return true;
    std::lock_guard lock(token_->state->mutex);
    return token_->state->receiver_closed;
  }
  explicit operator bool() const noexcept { return token_ != nullptr; }

 private:
  template <typename U>
  friend std::pair<ChannelSender<U>, ChannelReceiver<U>> make_unbounded_channel(const asio::any_io_executor&);
  explicit ChannelSender(std::shared_ptr<detail::SenderToken<T>> token) : token_(std::move(token)) {}
  std::shared_ptr<detail::SenderToken<T>> token_;
};

template <typename T>
class ChannelReceiver {
 public:
  ChannelReceiver() = default;
  ChannelReceiver(ChannelReceiver&&) noexcept = default;
  ChannelReceiver& operator=(ChannelReceiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~ChannelReceiver() { close(); }

  // The next value; nothing once every sender is gone and the queue is empty, or
  // after close().
  asio::awaitable<std::optional<T>> receive() {
    if (!state_) co_return std::nullopt;
    for (;;) {
      {
        std::lock_guard lock(state_->mutex);
        if (state_->receiver_closed) co_return std::nullopt;
        if (!state_->items.empty()) {
          T value = std::move(state_->items.front());
          state_->items.pop_front();
          co_return value;
        }
        if (state_->senders_gone) co_return std::nullopt;
      }
      auto [ec, rung] = co_await state_->doorbell.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
      (void)rung;
      if (ec) co_return std::nullopt;
    }
  }

  // A value that is ready now, without waiting.
  std::optional<T> try_receive() {
    if (!state_) return std::nullopt;
    std::lock_guard lock(state_->mutex);
    if (state_->receiver_closed || state_->items.empty()) return std::nullopt;
    T value = std::move(state_->items.front());
    state_->items.pop_front();
    return value;
  }

  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_closed = true;
      state_->items.clear();
    }
    state_->ring();
  }

 private:
  template <typename U>
  friend std::pair<ChannelSender<U>, ChannelReceiver<U>> make_unbounded_channel(const asio::any_io_executor&);
  explicit ChannelReceiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::ChannelState<T>> state_;
};

// The receiver waits on the executor given here.
template <typename T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_unbounded_channel(const asio::any_io_executor& executor) {
  auto state = std::make_shared<detail::ChannelState<T>>(executor);
  return {ChannelSender<T>(std::make_shared<detail::SenderToken<T>>(state)), ChannelReceiver<T>(state)};
}

}  // namespace tidewheel::util
