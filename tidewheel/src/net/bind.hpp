// Sockets of a session and its streams: where they are bound, and binding them.
// Every listener and datagram socket a sender is told about goes through here, so
// the address rule lives in one place.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>

#include "tidewheel/result.hpp"

namespace tidewheel::net {

// The address a session's sockets are bound on, given the local address on which
// the sender reached the control connection: that address itself, except that an
// IPv6 link-local one becomes "::" (a link-local bind would need the scope the
// control connection never tells us). Port 0 is implied: the system chooses.
asio::ip::address bind_addr_for(const asio::ip::address& local);

// A listening TCP socket on the address with a system-chosen port. The error is
// the system's, as NetworkError::Io.
Result<asio::ip::tcp::acceptor> bind_tcp(const asio::any_io_executor& executor, const asio::ip::address& address);

// A UDP socket on the address with a system-chosen port.
Result<asio::ip::udp::socket> bind_udp(const asio::any_io_executor& executor, const asio::ip::address& address);

}  // namespace tidewheel::net
