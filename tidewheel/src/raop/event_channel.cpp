/*
 * Serves one encrypted connection on which queued messages go out and incoming bytes are decrypted
 * and logged. spawn_event_channel starts event_channel_task on a new strand; the task accepts the
 * peer, gives up the listener and passes the socket to handle_event_stream. There read_side and
 * write_side share the socket and the queue, and each can end the other: the reader closes the
 * queue, the writer closes the socket after an error.
 */
#include "raop/event_channel.hpp"

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <fmt/format.h>

#include "net/address.hpp"
#include "util/log.hpp"

namespace tidewheel::raop {
namespace {

using asio::ip::tcp;

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto log = tidewheel::log::get("tidewheel::raop::event_channel");
  return log;
}

// Lines about accepting go to the handlers_ap2 logger and lines about the stream to event_channel,
// so a filter on one name shows half of a channel's life.
const std::shared_ptr<spdlog::logger>& accept_logger() {
  static const auto log = tidewheel::log::get("tidewheel::raop::handlers_ap2");
  return log;
}

std::string endpoint_text(const tcp::endpoint& ep) {
  if (ep.address().is_v6()) return fmt::format("[{}]:{}", ep.address().to_string(), ep.port());
  return fmt::format("{}:{}", ep.address().to_string(), ep.port());
}

// Errors arrive as values instead of exceptions, so the loops below reach their closing steps
// after a failed read or write.
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

asio::awaitable<void> read_side(tcp::socket& socket, EventInbound& inbound, EventReceiver& queue) {
  Bytes buffer(4096);
  for (;;) {
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(buffer), kTuple);
    if (ec == asio::error::eof || (!ec && n == 0)) {
      logger()->debug("Event channel closed by client");
      break;
    }
    if (ec) {
      // A read still pending when write_side closes the socket ends with operation_aborted; that
      // is a planned end and gets no warning.
      if (ec != asio::error::operation_aborted) logger()->warn("Event channel read error: {}", ec.message());
      break;
    }
    logger()->debug("Event channel data received n={}", n);
    const Bytes plaintext = inbound.on_bytes(ByteSpan(buffer.data(), n));
    if (!plaintext.empty()) logger()->debug("Event channel message received len={}", plaintext.size());
  }
  // Ends the write side's wait on the queue.
  queue.close();
}

asio::awaitable<void> write_side(tcp::socket& socket, crypto::CipherContext& write, EventReceiver& queue) {
  for (;;) {
    auto message = co_await queue.receive();
    if (!message) co_return;  // queue closed: the read side goes on alone
    logger()->debug("Sending on event channel len={}", message->size());
    auto frames = write.encrypt(*message);
    if (!frames) {
      logger()->warn("Event channel encrypt error: {}", frames.error().to_string());
      break;
    }
    // The next message is taken only after this write has finished, so frames leave in the order
    // they were encrypted and never interleave.
    auto [ec, written] = co_await asio::async_write(socket, asio::buffer(*frames), kTuple);
    if (ec) {
      logger()->warn("Event channel write error: {}", ec.message());
      break;
    }
  }
  // Ends the read side.
  std::error_code ignored;
  // Makes the pending read complete; otherwise handle_event_stream would go on waiting for
  // read_side after a failed write.
  socket.close(ignored);
}

// The parameters are taken by value because the task outlives the call that spawns it; the
// coroutine frame owns them.
asio::awaitable<void> event_channel_task(std::shared_ptr<tcp::acceptor> listener, crypto::EncryptedChannel channel,
                                         EventReceiver queue, asio::ip::address peer, EventChannelKind kind,
                                         std::chrono::milliseconds accept_limit) {
  // The channel carries the session's requests to its sender and no one else.
  auto outcome = co_await accept_from(*listener, peer, accept_limit, [](const tcp::endpoint& remote) {
    accept_logger()->warn("Event channel connection from another host ignored addr={}", endpoint_text(remote));
  });
  std::error_code ignored;
  // Closed before the stream is served: the port is for one connection, and the reset lets the
  // closer's weak reference expire.
  listener->close(ignored);
  listener.reset();
  if (outcome.end == AcceptOutcome::End::TimedOut) {
    accept_logger()->warn("Event channel accept timed out after {} ms", accept_limit.count());
  }
  if (outcome.end != AcceptOutcome::End::Connected) co_return;
  accept_logger()->info("{} addr={}",
                        kind == EventChannelKind::RemoteControlOnly ? "RC event channel client connected"
                                                                    : "Event channel client connected",
                        endpoint_text(outcome.remote));
  co_await handle_event_stream(std::move(*outcome.socket), std::move(channel), queue);
}

}  // namespace

Bytes EventInbound::on_bytes(ByteSpan data) {
  if (failed_) return {};
  pending_.insert(pending_.end(), data.begin(), data.end());
  auto frames = read_.decrypt(pending_);
  if (!frames) {
    logger()->warn("Event channel decrypt error: {}; ignoring further input", frames.error().to_string());
    failed_ = true;
    Bytes().swap(pending_);
    return {};
  }
  // Only whole frames are consumed; the rest waits for later reads. With 1500 bytes pending and
  // 1042 consumed, 458 stay.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(frames->consumed));
  return std::move(frames->plaintext);
}

asio::awaitable<void> handle_event_stream(tcp::socket socket, crypto::EncryptedChannel channel,
                                          EventReceiver& queue) {
  using namespace asio::experimental::awaitable_operators;
  EventInbound inbound(std::move(channel.read));
  // Waits for both sides, so a write side that stops because the queue closed does not cut off
  // reading.
  co_await (read_side(socket, inbound, queue) && write_side(socket, channel.write, queue));
  queue.close();
  std::error_code ignored;
  socket.close(ignored);
}

ListenerCloser spawn_event_channel(tcp::acceptor listener, crypto::EncryptedChannel channel, EventReceiver queue,
                                   asio::ip::address peer, EventChannelKind kind,
                                   std::chrono::milliseconds accept_limit) {
  auto strand = asio::make_strand(listener.get_executor());
  auto shared = std::make_shared<tcp::acceptor>(std::move(listener));
  // Made before shared is moved into the task, since afterwards it would be empty and the closer
  // would refer to nothing.
  ListenerCloser closer(shared, strand);
  asio::co_spawn(strand,
                 event_channel_task(std::move(shared), std::move(channel), std::move(queue), std::move(peer), kind,
                                    accept_limit),
                 asio::detached);
  // The caller has to keep this for as long as the wait should last, because its destructor closes
  // the listener.
  return closer;
}

}  // namespace tidewheel::raop
