// The NTP-style timing exchange: 32-byte datagrams in an RTP-like frame. The
// receiver sends its own timing requests and answers the sender's.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

namespace tidewheel::raop::ntp {

using Datagram = std::array<std::uint8_t, 32>;

// An NTP timestamp: 32-bit seconds since 1900, then a 32-bit binary fraction.
std::uint64_t ntp_timestamp(std::chrono::system_clock::time_point now);

// Reads the clock once per datagram; tests inject a fixed one.
using Clock = std::function<std::chrono::system_clock::time_point()>;

Datagram build_request(std::uint64_t now);
// The reply to a timing request (at least 32 bytes, type 0x52); nothing for any
// other datagram.
std::optional<Datagram> build_reply(const std::uint8_t* data, std::size_t size, std::uint64_t now);

// The exchange on a socket the caller owns and closes. With a sender timing port
// of 0 nothing is sent unasked. Requests are answered only when they come from
// the sender's host. It ends with a receive error or when the task awaiting it
// is cancelled.
asio::awaitable<void> run_exchange(asio::ip::udp::socket& socket, asio::ip::udp::endpoint remote_timing,
                                   Clock clock = {});

// Runs the exchange as a task of its own on a strand of the socket's executor,
// which owns the socket and closes it when the exchange ends: with a receive
// error, the runtime, or the returned stop action, which the connection that owns
// the exchange calls when it ends.
std::function<void()> spawn_ntp_responder(asio::ip::udp::socket socket, asio::ip::udp::endpoint remote_timing,
                                          Clock clock = {});

}  // namespace tidewheel::raop::ntp
