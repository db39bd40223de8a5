/*
 * Admits one capture at a time and runs it on a worker thread that passes blocks of samples from a
 * source to the page. start_capture registers the capture, starts the worker and waits until the
 * source's start has answered; the loop then goes on by itself. The page steers it through two
 * atomic flags, shared between the registered Capture and the worker's copy: one asks for the next
 * block, the other for the end. The worker holds lifecycle() while it drives the source and clears
 * the registration before letting go of it.
 */
#include "system_audio/capture.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

namespace system_audio {

namespace {

constexpr std::size_t kMaxIdBytes = 128;

bool deliver(const MessageSender& send, const nlohmann::ordered_json& message) {
  try {
    return send(message);
  } catch (...) {
    return false;
  }
}

// Takes the registration out if it is still this capture's.
void unregister(const std::string& id) {
  std::lock_guard guard(active().mutex);
  if (active().capture && active().capture->id == id) active().capture.reset();
}

struct Worker {
  Capture capture;
  MessageSender send;
  std::shared_ptr<CaptureSource> source;
  WorkerTimings timings;

  void loop() {
    using Clock = std::chrono::steady_clock;
    std::vector<float> block(kBlockSamples);
    auto last_read = Clock::now();
    for (;;) {
      // Checked before the acknowledgement, so a stop request wins over a block that is due.
      if (capture.stop->load()) {
        source->stop();
        return;
      }
      // The exchange uses the acknowledgement up: two that arrive before this turn still bring one
      // block.
      if (capture.acknowledged->exchange(false)) {
        last_read = Clock::now();
        const std::int32_t n = source->read(block.data(), block.size());
        if (n < 0) {
          deliver(send, AudioEvent::ended());
          source->stop();
          return;
        }
        if (n > 0) {
          const auto count = std::min(static_cast<std::size_t>(n), block.size());
          // A page that is gone ends the capture without a word: nobody is left to tell.
          if (!deliver(send, AudioEvent::samples(std::span(block.data(), count)))) {
            source->stop();
            return;
          }
        } else {
          // Nothing taken, so nothing to acknowledge: read again on the next turn.
          capture.acknowledged->store(true);
        }
      }
      // An empty read renews last_read on the next turn, so a quiet source does not use up this
      // limit; a block left unacknowledged does, after 10 s by default.
      if (Clock::now() - last_read > timings.acknowledgement_limit) {
        deliver(send, AudioEvent::ended());
        source->stop();
        return;
      }
      std::this_thread::sleep_for(timings.poll);
    }
  }

  void run(std::promise<std::int32_t> status) {
    {
      std::lock_guard life(lifecycle());
      try {
        const std::int32_t started = source->start();
        status.set_value(started);
        if (started == kRunning) loop();
      } catch (...) {
        // A source that throws is treated as one that failed: stopped, and the page told nothing
        // more (a start that never answered reports "audio_worker").
        try {
          source->stop();
        } catch (...) {
        }
      }
      unregister(capture.id);
    }
    // `status`, if never set, goes only now: the start that waits for it finds the slot free.
  }
};

}  // namespace

ActiveSlot& active() {
  static ActiveSlot slot;
  return slot;
}

std::mutex& lifecycle() {
  static std::mutex mutex;
  return mutex;
}

shell::OwnedThreads& workers() {
  static shell::OwnedThreads threads;
  return threads;
}

bool shut_down(std::chrono::milliseconds wait) {
  {
    std::lock_guard guard(active().mutex);
    if (active().capture) active().capture->stop->store(true);
  }
  // Joined without active().mutex held: the worker needs that mutex in unregister() and would
  // otherwise be stuck until the wait ran out.
  return workers().join_all(wait);
}

nlohmann::ordered_json AudioEvent::samples(std::span<const float> samples) {
  auto numbers = nlohmann::ordered_json::array();
  numbers.get_ref<nlohmann::ordered_json::array_t&>().reserve(samples.size());
  for (const float s : samples) {
    // JSON has no NaN or infinity: {0.5, NaN} becomes [0.5,null], which keeps left and right
    // samples in their places.
    if (std::isfinite(s)) {
      numbers.push_back(static_cast<double>(s));
    } else {
      numbers.push_back(nullptr);
    }
  }
  nlohmann::ordered_json event = nlohmann::ordered_json::object();
  event["type"] = "samples";
  event["samples"] = std::move(numbers);
  return event;
}

nlohmann::ordered_json AudioEvent::ended() { return {{"type", "ended"}}; }

shell::Answer start_capture(const std::string& id, MessageSender send, std::shared_ptr<CaptureSource> source,
                            WorkerTimings timings) {
  if (id.empty() || id.size() > kMaxIdBytes) return shell::fail("invalid_capture_id");
  Capture capture{id};
  {
    std::lock_guard guard(active().mutex);
    if (active().capture) return shell::fail("audio_busy");
    active().capture = capture;
  }

  auto status = std::make_shared<std::promise<std::int32_t>>();
  auto answer = status->get_future();
  try {
    // run() must receive the promise itself: `status` here stays alive during the wait below, so a
    // promise left in it would not break, and a worker that threw before answering would leave
    // get() waiting forever.
    workers().start([worker = std::make_shared<Worker>(Worker{capture, std::move(send), std::move(source), timings}),
                     status] { worker->run(std::move(*status)); });
  } catch (const std::system_error&) {
    unregister(id);
    return shell::fail("audio_worker");
  }

  std::int32_t started;
  try {
    started = answer.get();
  } catch (const std::future_error&) {
    return shell::fail("audio_worker");
  }
  if (started == kRunning) return shell::ok();
  return shell::fail("system_audio_unavailable_" + std::to_string(started));
}

// A late acknowledgement for an earlier id must not release a block of the capture now registered.
void acknowledge_capture(const std::string& id) {
  std::lock_guard guard(active().mutex);
  if (active().capture && active().capture->id == id) active().capture->acknowledged->store(true);
}

// Sets the flag and returns; the slot stays taken until the worker has unregistered, so a start
// right after this may still answer "audio_busy".
void stop_capture(const std::string& id) {
  std::lock_guard guard(active().mutex);
  if (active().capture && active().capture->id == id) active().capture->stop->store(true);
}

}  // namespace system_audio
