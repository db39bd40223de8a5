/*
 * Ending a session here means destroying it: clear_session and shut_down move it out of the slot,
 * and its destructor raises the stop signal, which any holder of a copy can read or wait on. That
 * signal keeps its first reason, while LastStopReason takes the newest one and supplies the text
 * of ended_error.
 */
#include "airplay/state.h"

#include "airplay/media_queue.h"
#include "airplay/records.h"
#include "airplay/wakeup.h"

#include <atomic>

namespace airplay {

struct StopSignal::Inner {
  std::mutex mutex;
  std::optional<std::string_view> reason;
  Wakeup notification;
};

StopSignal::StopSignal() : inner_(std::make_shared<Inner>()) {}

void StopSignal::raise(std::string_view reason) const {
  {
    std::lock_guard lock(inner_->mutex);
    if (!inner_->reason) inner_->reason = reason;
  }
  inner_->notification.notify_one();
}

std::string_view StopSignal::reason() const {
  std::lock_guard lock(inner_->mutex);
  return inner_->reason.value_or(stop_reason::unknown);
}

Wakeup& StopSignal::notification() const { return inner_->notification; }

PacketReceiver::PacketReceiver(MediaReceiver receiver)
    : receiver(std::make_unique<MediaReceiver>(std::move(receiver))) {}

// Defined here because unique_ptr needs the complete MediaReceiver to delete it, and the header
// only declares that type.
PacketReceiver::~PacketReceiver() = default;

namespace {
std::uint64_t next_serial() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}
}  // namespace

Session::Session(std::string id, StopSignal stop, std::shared_ptr<PacketReceiver> packets,
                 std::shared_ptr<LastRead> last_read)
    : id(std::move(id)),
      serial(next_serial()),
      stop(std::move(stop)),
      packets(std::move(packets)),
      last_read(std::move(last_read)) {}

Session::~Session() { stop.raise(stop_reason::client_stop); }

std::string ended_error(AirPlayState& state) {
  std::lock_guard lock(state.last_stop->mutex);
  return std::string(kEndedPrefix) + std::string(state.last_stop->reason.value_or(stop_reason::unknown));
}

void record_stop(LastStopReason& last, std::string_view reason) {
  std::lock_guard lock(last.mutex);
  last.reason = reason;
}

void clear_session(SessionSlot& slot, std::uint64_t serial) {
  // Declared before the lock and so destroyed after the unlock: the session's destructor raises
  // its stop with the slot already free.
  std::unique_ptr<Session> gone;
  std::lock_guard lock(slot.mutex);
  // With serial 2 in the slot, a late call for serial 1 changes nothing.
  if (slot.session && slot.session->serial == serial) gone = std::move(slot.session);
}

bool shut_down(AirPlayState& state, std::chrono::milliseconds wait) {
  std::unique_ptr<Session> gone;
  {
    std::lock_guard lock(state.slot->mutex);
    gone = std::move(state.slot->session);
  }
  gone.reset();  // raises the stop; the session's thread then takes its receiver down
  // Joined without the slot's mutex: a session thread that calls clear_session on its way out
  // would otherwise block on it until the wait ran out.
  return state.slot->threads.join_all(wait);
}

}  // namespace airplay
