#include "raop/video_stream.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "net/address.hpp"
#include "util/log.hpp"

namespace tidewheel::raop::video_stream {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto log = tidewheel::log::get("tidewheel::raop::video_stream");
  return log;
}

constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);
// A payload buffer starts at this size (or the announced one, if smaller) and
// doubles as bytes arrive, so an announced size costs nothing until it is sent.
// Most frames fit the first step and are read into one buffer of their size.
constexpr std::size_t kFirstChunk = 1024 * 1024;
// A payload buffer this large is not kept for the next packet: one key frame of a
// rare size should not hold its memory for the rest of the stream.
constexpr std::size_t kKeptStorage = 4 * 1024 * 1024;

enum class Outcome { Done, Eof, ReadError, Timeout };

const char* reason_of(Outcome outcome) {
  switch (outcome) {
    case Outcome::Eof:
      return "eof";
    case Outcome::Timeout:
      return "timeout";
    default:
      return "read_error";
  }
}

std::string endpoint_text(const tcp::endpoint& ep) {
  if (ep.address().is_v6()) return fmt::format("[{}]:{}", ep.address().to_string(), ep.port());
  return fmt::format("{}:{}", ep.address().to_string(), ep.port());
}

std::uint64_t le(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Fills `buffer` from the socket until the timer's deadline. What the kernel
// already holds is taken without waiting; only the rest is awaited.
asio::awaitable<Outcome> read_until(tcp::socket& socket, std::span<std::uint8_t> buffer, asio::steady_timer& deadline) {
  using namespace asio::experimental::awaitable_operators;
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    std::error_code ec;
    const std::size_t n = socket.read_some(asio::buffer(buffer.data() + filled, buffer.size() - filled), ec);
    if (!ec) {
      filled += n;
      continue;
    }
    if (ec == asio::error::eof) co_return Outcome::Eof;
    if (ec != asio::error::would_block && ec != asio::error::try_again) co_return Outcome::ReadError;
    auto outcome =
        co_await (asio::async_read(socket, asio::buffer(buffer.data() + filled, buffer.size() - filled), kTuple) || deadline.async_wait(kTuple));
    if (outcome.index() == 1) co_return Outcome::Timeout;
    const auto [read_ec, read_n] = std::get<0>(outcome);
    filled += read_n;
    if (read_ec == asio::error::eof) co_return Outcome::Eof;
    if (read_ec) co_return Outcome::ReadError;
  }
  co_return Outcome::Done;
}

// The whole payload within one read limit. What the storage already holds is read
// into directly; beyond that it grows only as bytes arrive.
asio::awaitable<Outcome> read_payload(tcp::socket& socket, Bytes& storage, std::size_t size, asio::steady_timer& deadline) {
  std::size_t filled = 0;
  while (filled < size) {
    const std::size_t target = std::min(size, std::max(std::max(kFirstChunk, filled * 2), storage.size()));
    if (storage.size() < target) storage.resize(target);
    const Outcome outcome = co_await read_until(socket, std::span(storage).subspan(filled, target - filled), deadline);
    if (outcome != Outcome::Done) co_return outcome;
    filled = target;
  }
  co_return Outcome::Done;
}

// Storage for the next payload: the last one's, once the session has let go of it,
// so a steady stream reads every frame into the same memory. A session that keeps
// its packet, or a buffer grown far past the usual frame, gets a fresh one.
Bytes* payload_storage(SharedBytes& last) {
  Bytes* storage = last.storage_if_unique();
  if (storage == nullptr || storage->size() > kKeptStorage) {
    last = SharedBytes(Bytes());
    storage = last.storage_if_unique();
  }
  return storage;
}

// The one connection the stream serves: from the control connection's host only,
// within the accept limit. Nothing when none came.
asio::awaitable<std::optional<tcp::socket>> accept_sender(tcp::acceptor& listener, const asio::ip::address& peer,
                                                          std::chrono::milliseconds limit) {
  // The port is announced to the session's sender; frames from anyone else
  // would end up on the user's screen.
  auto outcome = co_await accept_from(listener, peer, limit, [](const tcp::endpoint& remote) {
    logger()->warn("Video stream connection from another host refused addr={}", endpoint_text(remote));
  });
  switch (outcome.end) {
    case AcceptOutcome::End::Connected:
      logger()->info("Video stream client connected addr={}", endpoint_text(outcome.remote));
      co_return std::move(outcome.socket);
    case AcceptOutcome::End::TimedOut:
      logger()->warn("Video stream accept timed out after {} ms; releasing the session", limit.count());
      break;
    case AcceptOutcome::End::Failed:
      logger()->warn("Video stream accept failed: {}", outcome.error.message());
      break;
    case AcceptOutcome::End::Closed:
      logger()->info("Video stream closed before its sender connected; releasing the session");
      break;
  }
  co_return std::nullopt;
}

}  // namespace

PacketKind classify(std::uint8_t type, ByteSpan payload) {
  switch (type) {
    case 0:
      return PacketKind::payload();
    case 1:
      if (payload.size() >= 8 && std::memcmp(payload.data() + 4, "hvc1", 4) == 0) return PacketKind::hvcc();
      return PacketKind::avcc();
    case 5:
      return PacketKind::plist();
    default:
      return PacketKind::other(type);
  }
}

asio::awaitable<void> run(std::shared_ptr<tcp::acceptor> listener, std::unique_ptr<VideoSession> session,
                          crypto::VideoCipher cipher, asio::ip::address peer, Limits limits) {
  auto accepted = co_await accept_sender(*listener, peer, limits.accept_timeout);
  std::error_code ignored;
  listener->close(ignored);  // one connection per stream
  listener.reset();
  if (!accepted) co_return;  // the session goes without a call
  tcp::socket socket = std::move(*accepted);
  socket.non_blocking(true, ignored);

  const auto started = Clock::now();
  std::uint64_t packets = 0;
  std::uint64_t bytes = 0;
  asio::steady_timer deadline(socket.get_executor());
  std::array<std::uint8_t, kHeaderSize> header{};
  SharedBytes payload;
  const char* reason = nullptr;
  while (reason == nullptr) {
    deadline.expires_after(limits.read_timeout);
    Outcome outcome = co_await read_until(socket, header, deadline);
    if (outcome != Outcome::Done) {
      reason = reason_of(outcome);
      break;
    }
    const auto size = static_cast<std::uint32_t>(le(header.data(), 4));
    const std::uint8_t type = header[4];
    const std::uint64_t timestamp = le(header.data() + 8, 8);
    if (size == 0) continue;
    if (size > kMaxPayload) {
      logger()->warn("Video payload exceeds maximum allowed size payload_len={}", size);
      reason = "payload_too_large";
      break;
    }
    Bytes* storage = payload_storage(payload);
    deadline.expires_after(limits.read_timeout);
    outcome = co_await read_payload(socket, *storage, size, deadline);
    if (outcome != Outcome::Done) {
      reason = reason_of(outcome);
      break;
    }
    ++packets;
    bytes += size;
    const std::span<std::uint8_t> read(storage->data(), size);
    const PacketKind kind = classify(type, read);
    if (kind == PacketKind::payload()) {
      if (auto decrypted = cipher.decrypt(read); !decrypted) {
        logger()->debug("Video payload not decrypted: {}", decrypted.error().to_string());
        continue;
      }
    }
    payload.show(size);
    logger()->trace("Video packet kind={} timestamp={} payload_len={}", debug_string(kind), timestamp, size);
    // Named, not a temporary of the co_await expression: GCC 12 may destroy such a
    // temporary twice, which would free the buffer the next frame is read into.
    VideoPacket packet{payload, timestamp, kind};
    co_await session->on_video_async(std::move(packet));
  }
  const float seconds = std::chrono::duration<float>(Clock::now() - started).count();
  logger()->info("Video stream ended reason={} packets={} bytes={} seconds={}", reason, packets, bytes, seconds);
  session->on_video_end();
  session.reset();
  socket.close(ignored);
}

ListenerCloser spawn(tcp::acceptor listener, std::unique_ptr<VideoSession> session, crypto::VideoCipher cipher,
                     asio::ip::address peer, Limits limits) {
  auto strand = asio::make_strand(listener.get_executor());
  auto shared = std::make_shared<tcp::acceptor>(std::move(listener));
  ListenerCloser closer(shared, strand);
  asio::co_spawn(strand, run(std::move(shared), std::move(session), std::move(cipher), std::move(peer), limits),
                 asio::detached);
  return closer;
}

}  // namespace tidewheel::raop::video_stream
