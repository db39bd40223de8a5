#include "airplay/media_queue.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace airplay {

struct MediaQueueCore {
  explicit MediaQueueCore(std::size_t capacity) : capacity(capacity) {}

  const std::size_t capacity;
  std::mutex mutex;
  std::condition_variable readable;
  std::deque<Packet> packets;
  std::size_t senders = 0;
  bool reader_alive = true;
  // Senders waiting for room. Taken after `mutex`, never while holding it.
  Wakeup room;

  bool room_or_closed() {
    std::lock_guard lock(mutex);
    return !reader_alive || packets.size() < capacity;
  }
};

MediaSender::MediaSender(std::shared_ptr<MediaQueueCore> core) : core_(std::move(core)) {
  std::lock_guard lock(core_->mutex);
  ++core_->senders;
}

MediaSender::MediaSender(const MediaSender& other) : MediaSender(other.core_) {}

MediaSender::MediaSender(MediaSender&& other) noexcept : core_(std::move(other.core_)) {}

MediaSender::~MediaSender() {
  if (!core_) return;
  bool last;
  {
    std::lock_guard lock(core_->mutex);
    last = --core_->senders == 0;
  }
  if (last) core_->readable.notify_all();
}

PushResult MediaSender::try_send(Packet& packet) const {
  {
    std::lock_guard lock(core_->mutex);
    if (!core_->reader_alive) return PushResult::closed;
    if (core_->packets.size() >= core_->capacity) return PushResult::full;
    core_->packets.push_back(std::move(packet));
  }
  core_->readable.notify_one();
  return PushResult::queued;
}

asio::awaitable<PushResult> MediaSender::send_until(Packet packet, Clock::time_point deadline) const {
  for (;;) {
    const PushResult result = try_send(packet);
    if (result != PushResult::full) co_return result;
    const bool woken = co_await core_->room.wait_until(deadline, [core = core_.get()] { return core->room_or_closed(); });
    if (!woken) co_return try_send(packet);
  }
}

std::size_t MediaSender::free_places() const {
  std::lock_guard lock(core_->mutex);
  return core_->capacity - core_->packets.size();
}

MediaReceiver::MediaReceiver(std::shared_ptr<MediaQueueCore> core) : core_(std::move(core)) {}

MediaReceiver::~MediaReceiver() {
  if (!core_) return;
  std::deque<Packet> dropped;
  {
    std::lock_guard lock(core_->mutex);
    core_->reader_alive = false;
    dropped.swap(core_->packets);
  }
  core_->room.notify_all();
}

MediaReceiver::Next MediaReceiver::receive_for(std::chrono::steady_clock::duration wait, Packet& out) {
  {
    std::unique_lock lock(core_->mutex);
    core_->readable.wait_for(lock, wait, [this] { return !core_->packets.empty() || core_->senders == 0; });
    if (core_->packets.empty()) return core_->senders == 0 ? Next::closed : Next::timed_out;
    out = std::move(core_->packets.front());
    core_->packets.pop_front();
  }
  core_->room.notify_all();
  return Next::packet;
}

std::optional<Packet> MediaReceiver::try_receive() {
  std::optional<Packet> out;
  {
    std::lock_guard lock(core_->mutex);
    if (core_->packets.empty()) return std::nullopt;
    out = std::move(core_->packets.front());
    core_->packets.pop_front();
  }
  core_->room.notify_all();
  return out;
}

std::pair<MediaSender, MediaReceiver> make_media_queue(std::size_t capacity) {
  auto core = std::make_shared<MediaQueueCore>(capacity);
  return {MediaSender(core), MediaReceiver(core)};
}

}  // namespace airplay
