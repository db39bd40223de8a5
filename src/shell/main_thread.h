#pragma once
// Hands work to the UI thread from anywhere. Window operations and everything a page sees
// happen there, in the order they were posted.

#include <functional>
#include <future>
#include <optional>

namespace shell {

// Set up once on the UI thread before the event loop runs; shut down after it has ended, after
// which posts are dropped (detached threads may still try).
void main_thread_start();
void main_thread_stop();
bool on_main_thread();

// False when the event loop is gone.
bool post_to_main(std::function<void()> task);

// Runs `task` on the UI thread and waits for its result. Runs it in place when already there.
// Empty when the event loop is gone.
template <class R>
std::optional<R> call_on_main(std::function<R()> task) {
  if (on_main_thread()) return task();
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  if (!post_to_main([promise, task = std::move(task)] {
        try {
          promise->set_value(task());
        } catch (...) {
          promise->set_exception(std::current_exception());
        }
      })) {
    return std::nullopt;
  }
  return future.get();
}

}  // namespace shell
