// Threads an object owns are joined, with a limit on the wait, and never end the process.
#include "shell/owned_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(OwnedThreads, JoinsEveryThreadThatEnds) {
  shell::OwnedThreads threads;
  std::atomic<int> ran{0};
  for (int i = 0; i < 8; ++i) threads.start([&] { ++ran; });
  EXPECT_TRUE(threads.join_all(10s));
  EXPECT_EQ(ran.load(), 8);
  EXPECT_EQ(threads.count(), 0u);
}

TEST(OwnedThreads, AThreadThatDoesNotEndIsLetGoAfterTheWaitAndHarmsNothingLater) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  {
    shell::OwnedThreads threads;
    threads.start([release, finished] {
      while (!release->load()) std::this_thread::sleep_for(1ms);
      finished->store(true);
    });
    threads.start([] {});
    EXPECT_FALSE(threads.join_all(50ms));
    EXPECT_EQ(threads.count(), 0u);
  }  // the owner is gone; the thread it let go still runs
  release->store(true);
  for (int i = 0; i < 10000 && !finished->load(); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(finished->load());
}

TEST(OwnedThreads, TheOwnerMayGoOnOneOfItsOwnThreads) {
  auto owner = std::make_shared<shell::OwnedThreads>();
  std::atomic<bool> done{false};
  auto* raw = owner.get();
  raw->start([owner = std::move(owner), &done]() mutable {
    owner.reset();  // the last holder: the owner is destroyed here, on its own thread
    done = true;
  });
  for (int i = 0; i < 10000 && !done; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(done);
}

TEST(OwnedThreads, AnExceptionInABodyEndsOnlyThatThread) {
  shell::OwnedThreads threads;
  threads.start([] { throw std::runtime_error("body failed"); });
  EXPECT_TRUE(threads.join_all(10s));
}

}  // namespace
