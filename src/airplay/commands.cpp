/*
 * Starts, reads and stops the one AirPlay session that the shared slot can hold. Starting puts a
 * session in the slot, hands the sending end of a media queue to a receiver thread and waits for
 * its ready signal. Reads take packets from the other end, and stopping empties the slot. The slot
 * mutex guards the session pointer and is not held during the waits. Reading and stopping act only
 * on a matching session id.
 */
#include "airplay/commands.h"

#include "airplay/media_queue.h"
#include "airplay/media_sink.h"
#include "airplay/receiver_log.h"
#include "airplay/receiver_thread.h"
#include "airplay/records.h"

#include <openssl/rand.h>

#include <cstdio>

namespace airplay {

namespace {

constexpr const char* kUnavailable = "airplay_unavailable";
constexpr const char* kBusy = "airplay_busy";

// The page sends a random UUID; only length and alphabet are checked.
bool valid_session_id(const std::string& id) {
  if (id.size() != 36) return false;
  for (const char c : id) {
    const bool ok = c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!ok) return false;
  }
  return true;
}

std::optional<std::string> receiver_name() {
  unsigned char random[8];
  if (RAND_bytes(random, sizeof random) != 1) return std::nullopt;
  char name[16];
  // Nine characters, six hex digits and the terminator fill the 16 bytes exactly, so a longer
  // prefix needs a larger buffer. Bytes 0A, FF, 01 give Quorvale-0AFF01.
  std::snprintf(name, sizeof name, "Quorvale-%02X%02X%02X", random[0], random[1], random[2]);
  return std::string(name);
}

}  // namespace

shell::Answer start_native_airplay(AirPlayState& state, const std::string& session_id) {
  install_receiver_log();
  if (!valid_session_id(session_id)) return shell::fail(kUnavailable);
  const auto name = receiver_name();
  if (!name) return shell::fail(kUnavailable);

  auto [sender, receiver] = make_media_queue(kQueueCapacity);
  StopSignal stop;
  auto last_read = std::make_shared<LastRead>();
  std::uint64_t serial;
  {
    std::lock_guard lock(state.slot->mutex);
    // Checked and filled under one lock, so two starts at once cannot both take the slot.
    if (state.slot->session) return shell::fail(kBusy);
    state.slot->session = std::make_unique<Session>(
        session_id, stop, std::make_shared<PacketReceiver>(std::move(receiver)), last_read);
    // Copied under the lock, because another call may remove the session once it is released.
    serial = state.slot->session->serial;
    std::lock_guard reason_lock(state.last_stop->mutex);
    state.last_stop->reason.reset();
  }

  auto ready = std::make_shared<ReadySignal>();
  try {
    start_receiver_thread(ReceiverThreadArgs{serial, *name, std::move(sender), stop, ready, last_read, state.slot,
                                             state.last_stop, state.timings, state.receiver_factory});
  } catch (const std::system_error&) {
    // No thread exists to report back, so the failure is signalled here and takes the same cleanup
    // path below.
    ready->send(false);
  }
  if (ready->wait_for(state.timings.start_wait) == true) return shell::ok(nlohmann::json{{"name", *name}});

  // A half-started session goes; discarding it also stops a receiver that is still starting.
  clear_session(*state.slot, serial);
  return shell::fail(kUnavailable);
}

shell::Answer read_native_airplay(AirPlayState& state, const std::string& session_id) {
  std::shared_ptr<PacketReceiver> packets;
  std::shared_ptr<LastRead> last_read;
  {
    std::lock_guard lock(state.slot->mutex);
    const auto& session = state.slot->session;
    if (!session || session->id != session_id) return shell::fail(ended_error(state));
    // Shared copies keep the queue alive if a stop discards the session during the read.
    packets = session->packets;
    last_read = session->last_read;
  }
  {
    // Also a read that is then refused as busy keeps the session alive.
    std::lock_guard lock(last_read->mutex);
    last_read->at = std::chrono::steady_clock::now();
  }
  // Held until the batch is drained, so two reads cannot split the packets between them.
  std::unique_lock busy(packets->busy, std::try_to_lock);
  if (!busy.owns_lock()) return shell::fail(kBusy);

  Packet first;
  switch (packets->receiver->receive_for(state.timings.read_wait, first)) {
    case MediaReceiver::Next::timed_out:
      // No packet in time is a success with no bytes, not an error.
      return shell::BytesAnswer{};
    case MediaReceiver::Next::closed:
      return shell::fail(ended_error(state));
    case MediaReceiver::Next::packet:
      break;
  }
  return shell::BytesAnswer{drain_batch(std::move(first), *packets->receiver)};
}

shell::Answer stop_native_airplay(AirPlayState& state, const std::string& session_id) {
  // Declared before the lock, so the session is destroyed after the mutex is released. An unknown
  // id still answers ok.
  std::unique_ptr<Session> gone;
  std::lock_guard lock(state.slot->mutex);
  if (state.slot->session && state.slot->session->id == session_id) gone = std::move(state.slot->session);
  return shell::ok();
}

}  // namespace airplay
