// The screen-mirroring side of the receiver's public contract.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "tidewheel/bytes.hpp"

namespace tidewheel::raop {

// Kind of a mirroring packet; Other carries the packet's type byte.
class PacketKind {
 public:
  enum class Tag : std::uint8_t { AvcC, HvcC, Payload, Plist, Other };

  static constexpr PacketKind avcc() { return PacketKind{Tag::AvcC, 0}; }
  static constexpr PacketKind hvcc() { return PacketKind{Tag::HvcC, 0}; }
  static constexpr PacketKind payload() { return PacketKind{Tag::Payload, 0}; }
  static constexpr PacketKind plist() { return PacketKind{Tag::Plist, 0}; }
  static constexpr PacketKind other(std::uint16_t code) { return PacketKind{Tag::Other, code}; }

  constexpr Tag tag() const noexcept { return tag_; }
  constexpr std::uint16_t code() const noexcept { return code_; }
  friend constexpr bool operator==(const PacketKind&, const PacketKind&) = default;

 private:
  constexpr PacketKind(Tag tag, std::uint16_t code) : tag_(tag), code_(code) {}
  Tag tag_;
  std::uint16_t code_;
};

// "AvcC", "HvcC", "Payload", "Plist", "Other(7)"
std::string debug_string(PacketKind kind);

// One mirroring packet, moved to the session; the payload is shared, never copied.
struct VideoPacket {
  SharedBytes data;
  std::uint64_t timestamp = 0;
  PacketKind kind = PacketKind::payload();
};

// Per-stream video sink, owned by the mirroring stream that created it.
class VideoSession {
 public:
  virtual ~VideoSession() = default;
  // Never called by the library; a synchronous form an application may offer.
  virtual void on_video(VideoPacket packet) = 0;
  // Awaited by the stream for every packet, in order; the next packet is read only
  // after the returned operation has completed.
  virtual asio::awaitable<void> on_video_async(VideoPacket packet) = 0;
  virtual void on_video_end() = 0;
};

// Optional; one per server. Its presence makes the receiver offer a display.
class VideoHandler {
 public:
  virtual ~VideoHandler() = default;
  virtual std::unique_ptr<VideoSession> video_init() const = 0;
};

}  // namespace tidewheel::raop
