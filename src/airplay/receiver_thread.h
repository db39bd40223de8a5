#pragma once
// One thread per session, running its own two-worker runtime: it builds and starts the
// receiver, says whether that worked, and then watches the session until it must stop.

#include "airplay/media_queue.h"
#include "airplay/state.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace airplay {

// The receiver's one answer to the start command that waits for it.
class ReadySignal {
 public:
  // False when the start command gave up waiting (or an answer was given already).
  bool send(bool ready);
  // The answer, or none after `wait`; from then on the signal refuses answers.
  std::optional<bool> wait_for(std::chrono::milliseconds wait);

 private:
  std::mutex mutex_;
  std::condition_variable answered_;
  std::optional<bool> value_;
  bool abandoned_ = false;
};

struct ReceiverThreadArgs {
  std::uint64_t serial;
  std::string name;
  MediaSender sender;
  StopSignal stop;
  std::shared_ptr<ReadySignal> ready;
  std::shared_ptr<LastRead> last_read;
  std::shared_ptr<SessionSlot> slot;
  std::shared_ptr<LastStopReason> last_stop;
  Timings timings;
  ReceiverFactory factory;
};

// Starts the session's thread, owned by the session slot; it ends once the session stops.
void start_receiver_thread(ReceiverThreadArgs args);

}  // namespace airplay
