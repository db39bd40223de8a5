#pragma once
// The session's media queue: many senders (every MediaSink copy), one reader (the read that
// holds the session's packet receiver). It closes for the reader once the last sender is gone
// and the queue is empty, and for the senders once the reader is gone.

#include "airplay/records.h"
#include "airplay/wakeup.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace airplay {

struct MediaQueueCore;

enum class PushResult { queued, full, closed };

class MediaSender {
 public:
  explicit MediaSender(std::shared_ptr<MediaQueueCore> core);
  MediaSender(const MediaSender& other);
  MediaSender(MediaSender&& other) noexcept;
  MediaSender& operator=(const MediaSender&) = delete;
  MediaSender& operator=(MediaSender&&) = delete;
  ~MediaSender();

  // Moves the packet into the queue only when it is queued.
  PushResult try_send(Packet& packet) const;
  // An empty packet, with room for `size` bytes where a buffer the reader gave back has it:
  // in a steady stream packets are framed into the memory of earlier ones.
  Packet spare_packet(std::size_t size) const;
  // Waits on the calling coroutine's runtime until there is room, the reader is gone or the
  // deadline passes.
  asio::awaitable<PushResult> send_until(Packet packet, Clock::time_point deadline) const;
  std::size_t free_places() const;

 private:
  std::shared_ptr<MediaQueueCore> core_;
};

class MediaReceiver {
 public:
  explicit MediaReceiver(std::shared_ptr<MediaQueueCore> core);
  MediaReceiver(MediaReceiver&&) noexcept = default;
  MediaReceiver(const MediaReceiver&) = delete;
  ~MediaReceiver();

  enum class Next { packet, timed_out, closed };
  // Blocks the calling thread up to `wait` for the next packet.
  Next receive_for(std::chrono::steady_clock::duration wait, Packet& out);
  // None when nothing is queued (or the queue is closed).
  std::optional<Packet> try_receive();
  // Takes out, under one lock, the packets that follow in a batch already `batch_size` bytes
  // long: each adds its 4-byte length and its bytes, and taking stops once the batch reaches
  // `limit`. Returns the batch's size with them; the packets wait in `taken()`.
  std::size_t take_batch(std::size_t batch_size, std::size_t limit);
  std::span<const Packet> taken() const { return taken_; }
  // Gives the buffers of the taken packets, and of `first`, back to the senders.
  void recycle_taken(Packet first);

 private:
  std::shared_ptr<MediaQueueCore> core_;
  std::vector<Packet> taken_;
};

std::pair<MediaSender, MediaReceiver> make_media_queue(std::size_t capacity = kQueueCapacity);

}  // namespace airplay
