#pragma once
// A stand-in for the receiver a session runs: it builds, starts, fails or hangs as told, and
// hands the test the session's sink so the test can play the sender's side.

#include "airplay/media_sink.h"
#include "airplay/receiver.h"
#include "airplay/state.h"
#include "airplay/wakeup.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace airplay_test {

class FakeReceivers : public std::enable_shared_from_this<FakeReceivers> {
 public:
  enum class Start { ok, fail, hang };
  std::atomic<bool> build_ok{true};
  std::atomic<Start> start{Start::ok};
  // While set, a receiver's stop does not finish: its session's thread waits there, after it
  // has recorded the reason and before it lets go of the session.
  std::atomic<bool> hold_stop{false};

  airplay::ReceiverFactory factory() {
    return [self = shared_from_this()](const std::string&, const std::shared_ptr<airplay::MediaSink>& sink)
               -> std::unique_ptr<airplay::Receiver> {
      std::lock_guard lock(self->mutex_);
      self->sinks_.push_back(sink);
      self->changed_.notify_all();
      if (!self->build_ok) return nullptr;
      ++self->alive_;
      return std::make_unique<Fake>(self, sink);
    };
  }

  // The sink of the n-th session built (0-based), once it exists. Holding it keeps the session's
  // queue open, so tests let go of it before they expect the end.
  std::shared_ptr<airplay::MediaSink> sink(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return sinks_.size() > n; });
    return sinks_.size() > n ? sinks_[n].lock() : nullptr;
  }

  // Until every receiver built so far is gone, which a session's thread does only after it has
  // recorded why the session stopped.
  bool wait_all_gone() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return alive_ == 0; });
  }

  bool wait_stopping(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return stopping_ >= count; });
  }

  std::size_t built() {
    std::lock_guard lock(mutex_);
    return sinks_.size();
  }

 private:
  class Fake final : public airplay::Receiver {
   public:
    Fake(std::shared_ptr<FakeReceivers> owner, std::weak_ptr<airplay::MediaSink> sink)
        : owner_(std::move(owner)), sink_(std::move(sink)) {}
    ~Fake() override {
      std::lock_guard lock(owner_->mutex_);
      --owner_->alive_;
      owner_->changed_.notify_all();
    }
    asio::awaitable<bool> start() override {
      switch (owner_->start.load()) {
        case Start::ok:
          co_return true;
        case Start::fail:
          co_return false;
        case Start::hang:
          break;
      }
      // Like a start that never finishes, until the session is given up.
      airplay::StopSignal stop = sink_.lock()->stop_signal();
      co_await stop.notification().wait_until(airplay::Clock::now() + std::chrono::seconds(30));
      co_return false;
    }
    asio::awaitable<void> stop() override {
      {
        std::lock_guard lock(owner_->mutex_);
        ++owner_->stopping_;
        owner_->changed_.notify_all();
      }
      while (owner_->hold_stop) {
        airplay::Wakeup nap;
        co_await nap.wait_until(airplay::Clock::now() + std::chrono::milliseconds(5));
      }
    }
    std::uint16_t port() const override { return 0; }

   private:
    std::shared_ptr<FakeReceivers> owner_;
    std::weak_ptr<airplay::MediaSink> sink_;
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::weak_ptr<airplay::MediaSink>> sinks_;
  int alive_ = 0;
  int stopping_ = 0;
};

}  // namespace airplay_test
