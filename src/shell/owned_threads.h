#pragma once
// Threads that belong to an object: each is joined, never abandoned to run on its own while the
// objects it uses are destroyed. Ending them is up to their owner (a stop signal, a flag); this
// only waits, with a limit, so that a thread stuck in a system call cannot hold up the exit.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace shell {

class OwnedThreads {
 public:
  OwnedThreads() = default;
  OwnedThreads(const OwnedThreads&) = delete;
  OwnedThreads& operator=(const OwnedThreads&) = delete;
  // Joins what has ended; a thread that is still running is let go rather than ending the
  // process (std::thread's destructor would).
  ~OwnedThreads();

  // Starts `body` on a new thread. Throws std::system_error when no thread can be made.
  void start(std::function<void()> body);
  // Waits up to `wait` for every thread to end and joins them. False when some did not end in
  // time; those are let go.
  bool join_all(std::chrono::milliseconds wait);
  // How many have not been joined yet.
  std::size_t count();

 private:
  // Shared with the threads, so one that was let go never touches its former owner.
  struct Shared {
    std::mutex mutex;
    std::condition_variable ended;
  };
  struct Entry {
    std::thread thread;
    std::shared_ptr<bool> done;  // guarded by Shared::mutex
  };
  void reap_locked();

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::list<Entry> threads_;  // guarded by Shared::mutex
};

}  // namespace shell
