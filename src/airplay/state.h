#pragma once
// The bridge's application-wide state: the one AirPlay session of the web client, if any, and
// why the last one stopped. Lock order: the session slot, then the last stop reason, then a
// stop signal's reason.

#include "shell/owned_threads.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace airplay {

class Wakeup;
class MediaReceiver;
class MediaSink;
class Receiver;

// A first-reason-wins stop flag. Copies share the flag; reasons are static texts.
class StopSignal {
 public:
  StopSignal();
  // Sets the reason unless one is set already, and notifies either way.
  void raise(std::string_view reason) const;
  // The first reason raised, or "unknown".
  std::string_view reason() const;
  // Notified on every raise; a notification nobody waits for is kept for the next wait.
  Wakeup& notification() const;

 private:
  struct Inner;
  std::shared_ptr<Inner> inner_;
};

// The receiving end of the media queue, taken by one read at a time.
struct PacketReceiver {
  explicit PacketReceiver(MediaReceiver receiver);
  ~PacketReceiver();
  std::mutex busy;
  std::unique_ptr<MediaReceiver> receiver;
};

struct LastRead {
  std::mutex mutex;
  std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();
};

class Session {
 public:
  Session(std::string id, StopSignal stop, std::shared_ptr<PacketReceiver> packets, std::shared_ptr<LastRead> last_read);
  // Discarding a session stops it.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::string id;
  // Tells this session from a later one that reuses its id.
  const std::uint64_t serial;
  const StopSignal stop;
  const std::shared_ptr<PacketReceiver> packets;
  const std::shared_ptr<LastRead> last_read;
};

struct SessionSlot {
  std::mutex mutex;
  std::unique_ptr<Session> session;
  // The threads sessions run on, joined as they end and all of them at exit.
  shell::OwnedThreads threads;
};

struct LastStopReason {
  std::mutex mutex;
  std::optional<std::string_view> reason;
};

// How long things may take. Tests shorten them; the application keeps these.
struct Timings {
  std::chrono::milliseconds start_wait{10'000};
  std::chrono::milliseconds read_wait{1'000};
  std::chrono::milliseconds watchdog_limit{15'000};
  std::chrono::milliseconds watch_tick{1'000};
  std::chrono::milliseconds video_wait{5'000};
};

// Builds the receiver a session runs around its sink; null when building failed.
using ReceiverFactory = std::function<std::unique_ptr<Receiver>(const std::string& name, const std::shared_ptr<MediaSink>& sink)>;

struct AirPlayState {
  std::shared_ptr<SessionSlot> slot = std::make_shared<SessionSlot>();
  std::shared_ptr<LastStopReason> last_stop = std::make_shared<LastStopReason>();
  Timings timings;
  // Empty: the real receiver.
  ReceiverFactory receiver_factory;
};

// "airplay_ended:" and the last stop reason, or "unknown".
std::string ended_error(AirPlayState& state);
void record_stop(LastStopReason& last, std::string_view reason);
// Discards the slot's session if it is still the one with this serial.
void clear_session(SessionSlot& slot, std::uint64_t serial);
// At exit: stops the current session, if any, and waits up to `wait` for every session thread to
// end. False when one did not end in time.
bool shut_down(AirPlayState& state, std::chrono::milliseconds wait);

}  // namespace airplay
