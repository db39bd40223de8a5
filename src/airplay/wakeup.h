#pragma once
// Coroutines on a session's runtime wait here until some other thread wakes them or a deadline
// passes. A waiter's timer is touched only under the lock, so a wake may come from any thread;
// a waiter takes itself off the list when its frame goes, also when its runtime is torn down in
// the middle of the wait.

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <list>
#include <mutex>

namespace airplay {

using Clock = std::chrono::steady_clock;

class Wakeup {
 public:
  // Wakes one waiter; with nobody waiting the wake is kept and completes the next wait.
  void notify_one();
  // Wakes every waiter; nothing is kept.
  void notify_all();
  // True when woken (or when `ready`, checked under the lock before waiting, already holds),
  // false when the deadline passed first.
  asio::awaitable<bool> wait_until(Clock::time_point deadline, const std::function<bool()>& ready = {});

 private:
  struct Waiter {
    asio::steady_timer* timer;
    bool woken = false;
  };
  void wake(Waiter& waiter);

  std::mutex mutex_;
  std::list<Waiter*> waiters_;
  bool kept_ = false;
};

}  // namespace airplay
