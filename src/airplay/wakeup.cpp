#include "airplay/wakeup.h"

#include <asio/async_result.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace airplay {

void Wakeup::wake(Waiter& waiter) {
  waiter.woken = true;
  waiter.timer->cancel();
}

void Wakeup::notify_one() {
  std::lock_guard lock(mutex_);
  if (waiters_.empty()) {
    kept_ = true;
    return;
  }
  wake(*waiters_.front());
  waiters_.pop_front();
}

void Wakeup::notify_all() {
  std::lock_guard lock(mutex_);
  for (Waiter* waiter : waiters_) wake(*waiter);
  waiters_.clear();
}

asio::awaitable<bool> Wakeup::wait_until(Clock::time_point deadline, const std::function<bool()>& ready) {
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  Waiter self{&timer};
  // Declared after the timer, so the waiter leaves the list before its timer is destroyed.
  struct Leave {
    Wakeup& wakeup;
    Waiter& self;
    bool left = false;
    // Reading the outcome and leaving the list are one step: a wake that came in between would
    // otherwise be spent on a waiter that has already decided it timed out.
    bool now() {
      std::lock_guard lock(wakeup.mutex_);
      wakeup.waiters_.remove(&self);
      left = true;
      return self.woken;
    }
    ~Leave() {
      if (!left) now();
    }
  } leave{*this, self};

  asio::error_code ignored;  // cancelled means woken; `self.woken` says which
  auto token = asio::redirect_error(asio::use_awaitable, ignored);
  co_await asio::async_initiate<decltype(token), void(asio::error_code)>(
      [this, &self, &timer, &ready](auto handler) {
        // Checking and starting the wait under one lock is what keeps a wake from slipping in
        // between them.
        std::lock_guard lock(mutex_);
        if (ready && ready()) {
          self.woken = true;
        } else if (kept_) {
          kept_ = false;
          self.woken = true;
        }
        if (self.woken) {
          timer.expires_at(Clock::now());
        } else {
          waiters_.push_back(&self);
        }
        timer.async_wait(std::move(handler));
      },
      token);

  co_return leave.now();
}

}  // namespace airplay
