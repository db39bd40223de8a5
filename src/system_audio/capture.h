#pragma once
// One capture of the computer's sound at a time: its registration, and the worker thread that
// drives the source and hands blocks to the page, one per acknowledgement.

#include "shell/command.h"
#include "shell/owned_threads.h"
#include "system_audio/capture_source.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace system_audio {

// Delivers one message to the page; false when it cannot (the page is gone).
using MessageSender = std::function<bool(const nlohmann::ordered_json&)>;

struct Capture {
  std::string id;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  // The first block needs no acknowledgement.
  std::shared_ptr<std::atomic<bool>> acknowledged = std::make_shared<std::atomic<bool>>(true);
};

struct ActiveSlot {
  std::mutex mutex;
  std::optional<Capture> capture;
};

// The registered capture, if any.
ActiveSlot& active();
// Held by a worker from before it starts the source until its registration is gone, so two
// workers never drive the source at once. Taken before `active()`, never after.
std::mutex& lifecycle();
// The capture workers: each is joined once it has ended, and all of them at exit.
shell::OwnedThreads& workers();

// At exit: asks the running capture to stop and waits up to `wait` for its worker to end.
// False when a worker did not end in time.
bool shut_down(std::chrono::milliseconds wait);

struct WorkerTimings {
  std::chrono::milliseconds poll{10};
  // A page silent for longer than this has gone away.
  std::chrono::milliseconds acknowledgement_limit{10'000};
};

// At most 960 stereo frames, 20 ms, per message.
constexpr std::size_t kBlockSamples = 1920;

// The messages the page receives on the capture's channel, `type` first.
struct AudioEvent {
  // {"type":"samples","samples":[...]}: interleaved stereo at 48 kHz; a sample that is no finite
  // number travels as null.
  static nlohmann::ordered_json samples(std::span<const float> samples);
  // {"type":"ended"}: the capture ended on its own; nothing follows.
  static nlohmann::ordered_json ended();
};

// The command bodies, with what they drive made explicit.
shell::Answer start_capture(const std::string& id, MessageSender send, std::shared_ptr<CaptureSource> source,
                            WorkerTimings timings = {});
void acknowledge_capture(const std::string& id);
void stop_capture(const std::string& id);

}  // namespace system_audio
