/*
 * Runs one session from start to cleanup. The session's thread sets up the runtime and its
 * workers, spawns `receiver_task` there and blocks until it ends. The task builds and starts the
 * receiver, answers the waiting start command through `ReadySignal` and then stays in `watch`. The
 * stop reason is recorded before the receiver is stopped, and the slot is cleared last, once the
 * runtime is gone.
 */
#include "airplay/receiver_thread.h"

#include "airplay/media_sink.h"
#include "airplay/receiver.h"
#include "airplay/wakeup.h"

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/this_coro.hpp>

#include <future>
#include <thread>
#include <vector>

namespace airplay {

bool ReadySignal::send(bool ready) {
  {
    std::lock_guard lock(mutex_);
    if (abandoned_ || value_) return false;
    value_ = ready;
  }
  answered_.notify_all();
  return true;
}

std::optional<bool> ReadySignal::wait_for(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  answered_.wait_for(lock, wait, [this] { return value_.has_value(); });
  // Set under the lock that `send` also takes, so both sides agree: an answer is either returned
  // here or refused there.
  if (!value_) abandoned_ = true;
  return value_;
}

namespace {

constexpr int kWorkers = 2;

// Until a stop reason is raised, or the page has not read for longer than the watchdog allows.
asio::awaitable<void> watch(ReceiverThreadArgs& a) {
  auto next_tick = Clock::now();  // the first check comes at once
  for (;;) {
    if (co_await a.stop.notification().wait_until(next_tick)) co_return;
    next_tick += a.timings.watch_tick;
    bool starved;
    {
      std::lock_guard lock(a.last_read->mutex);
      starved = Clock::now() - a.last_read->at > a.timings.watchdog_limit;
    }
    if (starved) {
      a.stop.raise(stop_reason::watchdog);
      co_return;
    }
  }
}

asio::awaitable<void> receiver_task(ReceiverThreadArgs& a) {
  auto sink = std::make_shared<MediaSink>(std::move(a.sender), a.stop, co_await asio::this_coro::executor,
                                          a.timings.video_wait);
  std::unique_ptr<Receiver> receiver = a.factory ? a.factory(a.name, sink) : build_raop_receiver(a.name, sink);
  if (!receiver) {
    a.ready->send(false);
    record_stop(*a.last_stop, a.stop.reason());
    co_return;
  }
  // If the start command has given up waiting, `send(true)` returns false, and the receiver that
  // just started is stopped again without being watched.
  if (!co_await receiver->start()) {
    a.ready->send(false);
  } else if (a.ready->send(true)) {
    co_await watch(a);
  }
  // Recorded while this task still holds a sink, so a read that finds the queue closed always
  // finds the reason too.
  record_stop(*a.last_stop, a.stop.reason());
  co_await receiver->stop();
  receiver.reset();
  sink.reset();
}

void run_session(ReceiverThreadArgs args) {
  {
    asio::io_context runtime(kWorkers);
    auto work = asio::make_work_guard(runtime);
    std::vector<std::thread> workers;
    auto shut_down = [&] {
      work.reset();
      // Makes the workers return even with tasks still pending; without it the joins below could
      // wait on those tasks.
      runtime.stop();
      for (auto& worker : workers) worker.join();
    };
    try {
      for (int i = 0; i < kWorkers; ++i) workers.emplace_back([&runtime] { runtime.run(); });
    } catch (const std::system_error&) {
      shut_down();
      args.ready->send(false);
      clear_session(*args.slot, args.serial);
      return;
    }

    std::promise<bool> done;
    // The task keeps a reference to `args`, so this function must not go on to clean up before it
    // ends; the wait on `done` sees to that.
    asio::co_spawn(runtime, receiver_task(args),
                   [&done](std::exception_ptr failure) { done.set_value(failure == nullptr); });
    const bool finished_cleanly = done.get_future().get();
    if (!finished_cleanly) {
      // Has no effect when the task had already answered before it failed.
      args.ready->send(false);
      record_stop(*args.last_stop, args.stop.reason());
    }
    // Connection and media tasks that are still there go with the runtime.
    shut_down();
  }
  clear_session(*args.slot, args.serial);
}

}  // namespace

void start_receiver_thread(ReceiverThreadArgs args) {
  // Copied out first, because the next statement moves `args` into the thread's function.
  auto slot = args.slot;
  slot->threads.start([args = std::make_shared<ReceiverThreadArgs>(std::move(args))] { run_session(std::move(*args)); });
}

}  // namespace airplay
