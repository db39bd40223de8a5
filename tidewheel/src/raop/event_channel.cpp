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

const std::shared_ptr<spdlog::logger>& accept_logger() {
  static const auto log = tidewheel::log::get("tidewheel::raop::handlers_ap2");
  return log;
}

std::string endpoint_text(const tcp::endpoint& ep) {
  if (ep.address().is_v6()) return fmt::format("[{}]:{}", ep.address().to_string(), ep.port());
  return fmt::format("{}:{}", ep.address().to_string(), ep.port());
}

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
    auto [ec, written] = co_await asio::async_write(socket, asio::buffer(*frames), kTuple);
    if (ec) {
      logger()->warn("Event channel write error: {}", ec.message());
      break;
    }
  }
  // Ends the read side.
  std::error_code ignored;
  socket.close(ignored);
}

asio::awaitable<void> event_channel_task(tcp::acceptor listener, crypto::EncryptedChannel channel,
                                         EventReceiver queue, asio::ip::address peer, EventChannelKind kind) {
  const auto executor = co_await asio::this_coro::executor;
  std::optional<tcp::socket> accepted;
  while (!accepted) {
    tcp::socket socket(executor);
    auto [ec] = co_await listener.async_accept(socket, kTuple);
    if (ec) co_return;
    std::error_code remote_ec;
    const auto remote = socket.remote_endpoint(remote_ec);
    if (remote_ec) continue;
    // The channel carries the session's requests to its sender and no one else.
    if (!net::same_host(remote.address(), peer)) {
      accept_logger()->warn("Event channel connection from another host ignored addr={}", endpoint_text(remote));
      continue;
    }
    accept_logger()->info("{} addr={}",
                          kind == EventChannelKind::RemoteControlOnly ? "RC event channel client connected"
                                                                      : "Event channel client connected",
                          endpoint_text(remote));
    accepted.emplace(std::move(socket));
  }
  std::error_code ignored;
  listener.close(ignored);
  co_await handle_event_stream(std::move(*accepted), std::move(channel), queue);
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
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(frames->consumed));
  return std::move(frames->plaintext);
}

asio::awaitable<void> handle_event_stream(tcp::socket socket, crypto::EncryptedChannel channel,
                                          EventReceiver& queue) {
  using namespace asio::experimental::awaitable_operators;
  EventInbound inbound(std::move(channel.read));
  co_await (read_side(socket, inbound, queue) && write_side(socket, channel.write, queue));
  queue.close();
  std::error_code ignored;
  socket.close(ignored);
}

void spawn_event_channel(tcp::acceptor listener, crypto::EncryptedChannel channel, EventReceiver queue,
                         asio::ip::address peer, EventChannelKind kind) {
  auto strand = asio::make_strand(listener.get_executor());
  asio::co_spawn(strand,
                 event_channel_task(std::move(listener), std::move(channel), std::move(queue), std::move(peer), kind),
                 asio::detached);
}

}  // namespace tidewheel::raop
