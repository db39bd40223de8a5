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

// The whole payload within one read limit, growing the buffer as it fills.
asio::awaitable<Outcome> read_payload(tcp::socket& socket, Bytes& payload, std::size_t size, asio::steady_timer& deadline) {
  std::size_t filled = 0;
  while (filled < size) {
    const std::size_t target = std::min(size, std::max(kFirstChunk, filled * 2));
    payload.resize(target);
    const Outcome outcome = co_await read_until(socket, std::span(payload).subspan(filled, target - filled), deadline);
    if (outcome != Outcome::Done) co_return outcome;
    filled = target;
  }
  co_return Outcome::Done;
}

VideoPacket make_packet(Bytes payload, std::uint64_t timestamp, PacketKind kind) {
  return VideoPacket{SharedBytes(std::move(payload)), timestamp, kind};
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
    Bytes payload;
    deadline.expires_after(limits.read_timeout);
    outcome = co_await read_payload(socket, payload, size, deadline);
    if (outcome != Outcome::Done) {
      reason = reason_of(outcome);
      break;
    }
    ++packets;
    bytes += size;
    const PacketKind kind = classify(type, payload);
    if (kind == PacketKind::payload()) {
      if (auto decrypted = cipher.decrypt(payload); !decrypted) {
        logger()->debug("Video payload not decrypted: {}", decrypted.error().to_string());
        continue;
      }
    }
    logger()->trace("Video packet kind={} timestamp={} payload_len={}", debug_string(kind), timestamp, size);
    co_await session->on_video_async(make_packet(std::move(payload), timestamp, kind));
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
