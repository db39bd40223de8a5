// The screen-mirroring stream: one TCP connection per stream carrying 128-byte
// headers and payloads. Video payloads are decrypted with the stream's cipher and
// every packet is awaited through the session in arrival order, so a slow
// application holds the sender back through TCP instead of piling up frames here.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>

#include "crypto/video_cipher.hpp"
#include "raop/data_listener.hpp"
#include "tidewheel/bytes.hpp"
#include "tidewheel/raop/video.hpp"

namespace tidewheel::raop::video_stream {

inline constexpr std::size_t kHeaderSize = 128;
inline constexpr std::uint32_t kMaxPayload = 33554432;  // 32 MiB, accepted; one byte more is not

struct Limits {
  // A header or payload must be complete within this time from the start of its read.
  std::chrono::milliseconds read_timeout{30000};
  // The sender must connect within this time, or the stream gives its session up.
  std::chrono::milliseconds accept_timeout{30000};
};

// The kind of a packet by its type byte (and, for codec records, the payload).
PacketKind classify(std::uint8_t type, ByteSpan payload);

// Serves one stream until it ends: accepts one connection from `peer` (others are
// closed and the wait goes on), reads packets and hands them to the session, and
// reports the end through on_video_end. A stream nobody connects to within the
// accept limit releases the session without calling it.
asio::awaitable<void> run(std::shared_ptr<asio::ip::tcp::acceptor> listener, std::unique_ptr<VideoSession> session,
                          crypto::VideoCipher cipher, asio::ip::address peer, Limits limits = {});

// Starts run() on its own strand of the listener's executor; the handle is not
// kept. The closer ends the wait for the sender if it is still going on; a
// stream already connected is not touched by it.
ListenerCloser spawn(asio::ip::tcp::acceptor listener, std::unique_ptr<VideoSession> session,
                     crypto::VideoCipher cipher, asio::ip::address peer, Limits limits = {});

}  // namespace tidewheel::raop::video_stream
