/*
 * Turns the receiver library's audio and video callbacks into framed packets on the session's
 * media queue, and joins queued packets into batches for a read. Audio and synchronous video go
 * through `MediaSink::send`, which does not wait for room and drops what does not fit;
 * asynchronous video frames its own packet and waits up to a deadline. Copies of a sink share the
 * queue, the gap flag and the video claim, which one mirroring stream holds at a time.
 */
#include "airplay/media_sink.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <bit>
#include <cstring>

namespace airplay {

namespace tw = tidewheel::raop;

namespace {

// Lowest byte first, whatever the host's byte order: 48000 (0xBB80) in 4 bytes becomes 80 BB 00
// 00.
void put_le(std::uint8_t* out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The kinds whose loss stops the session; a lost video frame only leaves a gap.
bool is_configuration(AirPlayRecordKind kind) {
  return kind == AirPlayRecordKind::avc_config || kind == AirPlayRecordKind::audio_format;
}

}  // namespace

void frame_packet_into(Packet& packet, AirPlayRecordKind kind, std::uint64_t timestamp,
                       std::span<const std::uint8_t> payload) {
  std::uint8_t header[kPacketHeader];
  header[0] = static_cast<std::uint8_t>(kind);
  put_le(header + 1, timestamp, 8);
  // Clearing keeps the capacity, so a recycled buffer is reallocated only when it is too small.
  // `payload` must not point into `packet`, whose old content is gone from here on.
  packet.clear();
  packet.reserve(kPacketHeader + payload.size());
  packet.insert(packet.end(), header, header + kPacketHeader);
  packet.insert(packet.end(), payload.begin(), payload.end());
}

Packet frame_packet(AirPlayRecordKind kind, std::uint64_t timestamp, std::span<const std::uint8_t> payload) {
  Packet packet;
  frame_packet_into(packet, kind, timestamp, payload);
  return packet;
}

MediaSink::MediaSink(MediaSender sender, StopSignal stop, asio::any_io_executor executor,
                     std::chrono::milliseconds video_wait)
    : sender_(std::move(sender)),
      gap_(std::make_shared<PendingGap>()),
      stop_(std::move(stop)),
      video_claim_(std::make_shared<std::atomic<bool>>(false)),
      executor_(std::move(executor)),
      video_wait_(video_wait) {}

void MediaSink::send(AirPlayRecordKind kind, std::uint64_t timestamp, std::span<const std::uint8_t> payload) const {
  if (payload.size() > kMaxPayload) {
    stop_.raise(stop_reason::packet_too_large);
    return;
  }
  // With the default 256 places, pcm is dropped once 64 or fewer are free, so it gets in only
  // while fewer than 192 packets are queued.
  if (kind == AirPlayRecordKind::pcm && sender_.free_places() <= kPcmReserve) return;
  Packet packet = sender_.spare_packet(kPacketHeader + payload.size());
  frame_packet_into(packet, kind, timestamp, payload);

  // Held across the gap and its packet, so that no other packet lands between the two.
  std::lock_guard lock(gap_->mutex);
  // After a lost frame this packet may only follow a gap record. If that record finds no room, the
  // packet is dropped too and the flag stays set for the next call.
  if (gap_->pending) {
    Packet gap = frame_packet(AirPlayRecordKind::gap, 0, {});
    if (sender_.try_send(gap) != PushResult::queued) {
      if (is_configuration(kind)) stop_.raise(stop_reason::configuration_overflow);
      return;
    }
    gap_->pending = false;
  }
  if (sender_.try_send(packet) == PushResult::queued) return;
  if (is_configuration(kind)) {
    stop_.raise(stop_reason::configuration_overflow);
  } else if (kind == AirPlayRecordKind::video_frame) {
    // Frames lost in a row share one gap record, since the flag is merely set again.
    gap_->pending = true;
  }
}

asio::awaitable<void> MediaSink::send_video(Packet packet) const {
  const auto deadline = Clock::now() + video_wait_;
  if (co_await sender_.send_until(std::move(packet), deadline) != PushResult::queued) {
    stop_.raise(stop_reason::video_queue_stalled);
  }
}

std::unique_ptr<tw::AudioSession> MediaSink::audio_init(tw::AudioFormat format) const {
  std::uint8_t payload[5];
  put_le(payload, format.sample_rate, 4);
  payload[4] = format.channels;
  send(AirPlayRecordKind::audio_format, 0, payload);
  return std::make_unique<MediaSink>(*this);
}

void MediaSink::audio_process(std::span<const float> samples) {
  if (samples.size() > kMaxAudioSamples) {
    stop_.raise(stop_reason::packet_too_large);
    return;
  }
  // The samples' own bytes are the little-endian floats the page expects.
  static_assert(std::endian::native == std::endian::little);
  const auto bytes = std::as_bytes(samples);
  send(AirPlayRecordKind::pcm, 0, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

std::unique_ptr<tw::VideoSession> MediaSink::video_init() const {
  bool expected = false;
  // The exchange is atomic, so of two streams starting together one gets the claim. The other
  // still gets a session, but one that ignores its callbacks.
  const bool claimed = video_claim_->compare_exchange_strong(expected, true);
  return std::make_unique<MediaVideoSession>(*this, claimed);
}

MediaVideoSession::MediaVideoSession(MediaSink sink, bool active) : sink_(std::move(sink)), active_(active) {}

MediaVideoSession::~MediaVideoSession() { release_claim(); }

void MediaVideoSession::release_claim() {
  // Released at most once: after `on_video_end` a newer stream may hold the claim, and a second
  // release from this one's destructor would take it away from that stream.
  if (!active_ || claim_released_) return;
  claim_released_ = true;
  sink_.video_claim_->store(false);
}

void MediaVideoSession::on_video(tw::VideoPacket packet) {
  if (!active_) return;
  switch (packet.kind.tag()) {
    case tw::PacketKind::Tag::AvcC:
      sink_.send(AirPlayRecordKind::avc_config, packet.timestamp, packet.data.span());
      break;
    case tw::PacketKind::Tag::Payload:
      sink_.send(AirPlayRecordKind::video_frame, packet.timestamp, packet.data.span());
      break;
    case tw::PacketKind::Tag::HvcC:
      sink_.send(AirPlayRecordKind::hevc_unsupported, 0, {});
      sink_.stop_.raise(stop_reason::hevc);
      break;
    case tw::PacketKind::Tag::Plist:
    case tw::PacketKind::Tag::Other:
      break;
  }
}

asio::awaitable<void> MediaVideoSession::on_video_async(tw::VideoPacket packet) {
  if (!active_) co_return;
  AirPlayRecordKind kind;
  switch (packet.kind.tag()) {
    case tw::PacketKind::Tag::AvcC:
      kind = AirPlayRecordKind::avc_config;
      break;
    case tw::PacketKind::Tag::Payload:
      kind = AirPlayRecordKind::video_frame;
      break;
    case tw::PacketKind::Tag::HvcC:
      sink_.stop_.raise(stop_reason::hevc);
      co_return;
    default:
      co_return;
  }
  // This path does not go through `send`, so it applies the size limit itself.
  if (packet.data.size() > kMaxPayload) {
    sink_.stop_.raise(stop_reason::packet_too_large);
    co_return;
  }
  Packet framed = sink_.sender_.spare_packet(kPacketHeader + packet.data.size());
  frame_packet_into(framed, kind, packet.timestamp, packet.data.span());
  // Let go of the payload at once: the receiver reads its next frame into the same memory.
  packet.data = {};
  co_await sink_.send_video(std::move(framed));
}

void MediaVideoSession::on_video_end() {
  if (!active_ || claim_released_) return;
  // Given up before the record is queued, so a new stream can claim the path even while this
  // record waits for room.
  release_claim();
  Packet packet = frame_packet(AirPlayRecordKind::source_ended, 0, {});
  switch (sink_.sender_.try_send(packet)) {
    case PushResult::queued:
      return;
    case PushResult::closed:
      sink_.stop_.raise(stop_reason::video_end);
      return;
    case PushResult::full:
      break;
  }
  // `try_send` left the packet intact, so it can still be moved on. The coroutine gets its own
  // copies of the sender and the stop signal, because this session may be destroyed while it
  // waits.
  asio::co_spawn(sink_.executor_, send_source_end(sink_.sender_, sink_.stop_, std::move(packet), sink_.video_wait_),
                 asio::detached);
}

asio::awaitable<void> send_source_end(MediaSender sender, StopSignal stop, Packet packet, std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  if (co_await sender.send_until(std::move(packet), deadline) != PushResult::queued) {
    stop.raise(stop_reason::video_end);
  }
}

// Each packet costs 4 bytes of length plus its size: a 14-byte first packet and a 9-byte one
// behind it make 18 + 13 = 31. The limit is checked before a packet is taken, so the last one may
// carry the batch past it.
Packet drain_batch(Packet first, MediaReceiver& receiver) {
  // Sized once from what is queued, so the batch is written in one pass and never moved.
  const std::size_t size = receiver.take_batch(4 + first.size(), kBatchSoftLimit);
  Packet batch;
  batch.reserve(size);
  auto append = [&batch](const Packet& packet) {
    std::uint8_t length[4];
    put_le(length, packet.size(), 4);
    batch.insert(batch.end(), length, length + 4);
    batch.insert(batch.end(), packet.begin(), packet.end());
  };
  append(first);
  for (const Packet& packet : receiver.taken()) append(packet);
  // Only after the last append: recycling empties `taken()` and hands the buffers to the senders,
  // which overwrite them.
  receiver.recycle_taken(std::move(first));
  return batch;
}

}  // namespace airplay
