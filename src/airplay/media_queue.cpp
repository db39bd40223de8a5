#include "airplay/media_queue.h"

#include <condition_variable>
#include <mutex>

namespace airplay {

namespace {

// Buffers kept for reuse: enough for a full queue of audio and a few frames in flight, and no
// more, so that a burst of large frames does not keep its memory for the rest of the session.
constexpr std::size_t kSpareBytes = 16 * 1024 * 1024;

}  // namespace

struct MediaQueueCore {
  explicit MediaQueueCore(std::size_t capacity) : capacity(capacity), ring(capacity) { spares.reserve(capacity); }

  const std::size_t capacity;
  std::mutex mutex;
  std::condition_variable readable;
  // A fixed ring rather than a deque: queueing and taking never allocate.
  std::vector<Packet> ring;
  std::size_t head = 0;
  std::size_t count = 0;
  std::size_t senders = 0;
  bool reader_alive = true;
  // Senders waiting for room. Taken after `mutex`, never while holding it.
  Wakeup room;

  // Buffers of packets the reader has framed into batches. A lock of their own, so framing a
  // packet never waits for a read in progress.
  std::mutex spare_mutex;
  std::vector<Packet> spares;
  std::size_t spare_bytes = 0;

  bool room_or_closed() {
    std::lock_guard lock(mutex);
    return !reader_alive || count < capacity;
  }
  void push(Packet& packet) {
    ring[(head + count) % capacity] = std::move(packet);
    ++count;
  }
  Packet pop() {
    Packet out = std::move(ring[head]);
    head = (head + 1) % capacity;
    --count;
    return out;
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
    if (core_->count >= core_->capacity) return PushResult::full;
    core_->push(packet);
  }
  core_->readable.notify_one();
  return PushResult::queued;
}

Packet MediaSender::spare_packet(std::size_t size) const {
  Packet packet;
  {
    std::lock_guard lock(core_->spare_mutex);
    auto& spares = core_->spares;
    if (spares.empty()) return packet;
    // The most recent buffer that fits; without one, the most recent, which then grows.
    std::size_t pick = spares.size() - 1;
    for (std::size_t i = spares.size(); i-- > 0;) {
      if (spares[i].capacity() >= size) {
        pick = i;
        break;
      }
    }
    packet = std::move(spares[pick]);
    spares[pick] = std::move(spares.back());
    spares.pop_back();
    core_->spare_bytes -= packet.capacity();
  }
  packet.clear();
  return packet;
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
  return core_->capacity - core_->count;
}

MediaReceiver::MediaReceiver(std::shared_ptr<MediaQueueCore> core) : core_(std::move(core)) {}

MediaReceiver::~MediaReceiver() {
  if (!core_) return;
  std::vector<Packet> dropped;
  {
    std::lock_guard lock(core_->mutex);
    core_->reader_alive = false;
    dropped.swap(core_->ring);
    core_->count = 0;
  }
  core_->room.notify_all();
}

MediaReceiver::Next MediaReceiver::receive_for(std::chrono::steady_clock::duration wait, Packet& out) {
  {
    std::unique_lock lock(core_->mutex);
    core_->readable.wait_for(lock, wait, [this] { return core_->count > 0 || core_->senders == 0; });
    if (core_->count == 0) return core_->senders == 0 ? Next::closed : Next::timed_out;
    out = core_->pop();
  }
  core_->room.notify_all();
  return Next::packet;
}

std::optional<Packet> MediaReceiver::try_receive() {
  std::optional<Packet> out;
  {
    std::lock_guard lock(core_->mutex);
    if (core_->count == 0) return std::nullopt;
    out = core_->pop();
  }
  core_->room.notify_all();
  return out;
}

std::size_t MediaReceiver::take_batch(std::size_t batch_size, std::size_t limit) {
  taken_.clear();
  {
    std::lock_guard lock(core_->mutex);
    while (batch_size < limit && core_->count > 0) {
      taken_.push_back(core_->pop());
      batch_size += 4 + taken_.back().size();
    }
  }
  if (!taken_.empty()) core_->room.notify_all();
  return batch_size;
}

void MediaReceiver::recycle_taken(Packet first) {
  taken_.push_back(std::move(first));
  {
    std::lock_guard lock(core_->spare_mutex);
    auto& spares = core_->spares;
    for (Packet& packet : taken_) {
      if (spares.size() >= core_->capacity) break;
      if (core_->spare_bytes + packet.capacity() > kSpareBytes) continue;
      core_->spare_bytes += packet.capacity();
      spares.push_back(std::move(packet));
    }
  }
  taken_.clear();
}

std::pair<MediaSender, MediaReceiver> make_media_queue(std::size_t capacity) {
  auto core = std::make_shared<MediaQueueCore>(capacity);
  return {MediaSender(core), MediaReceiver(core)};
}

}  // namespace airplay
