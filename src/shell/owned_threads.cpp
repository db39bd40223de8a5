/*
 * Runs each body on its own thread, paired with a flag the thread sets as it ends. Starting and
 * counting join the ended threads along the way; the final wait detaches those still running.
 */
#include "shell/owned_threads.h"

namespace shell {

OwnedThreads::~OwnedThreads() { join_all(std::chrono::milliseconds(0)); }

void OwnedThreads::reap_locked() {
  for (auto it = threads_.begin(); it != threads_.end();) {
    // The flag is set under the mutex held here, so a thread seen as done has already released it
    // and the join cannot deadlock on it.
    if (*it->done) {
      // The owner can go on one of its own threads (the last holder of it was that thread).
      if (it->thread.get_id() == std::this_thread::get_id()) it->thread.detach();
      else it->thread.join();
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
}

void OwnedThreads::start(std::function<void()> body) {
  std::lock_guard lock(shared_->mutex);
  reap_locked();
  auto done = std::make_shared<bool>(false);
  std::thread thread([shared = shared_, done, body = std::move(body)] {
    try {
      body();
    } catch (...) {
    }
    // Reached even when the body throws, so a failed thread still counts as ended.
    std::lock_guard done_lock(shared->mutex);
    *done = true;
    shared->ended.notify_all();
  });
  threads_.push_back({std::move(thread), std::move(done)});
}

bool OwnedThreads::join_all(std::chrono::milliseconds wait) {
  std::unique_lock lock(shared_->mutex);
  const bool all = shared_->ended.wait_for(lock, wait, [this] {
    for (const auto& e : threads_)
      if (!*e.done) return false;
    return true;
  });
  reap_locked();
  if (!all) {
    for (auto& e : threads_) e.thread.detach();
    threads_.clear();
  }
  return all;
}

std::size_t OwnedThreads::count() {
  std::lock_guard lock(shared_->mutex);
  reap_locked();
  return threads_.size();
}

}  // namespace shell
