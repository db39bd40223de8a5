// Sockets of a session and its streams: where they are bound, and binding them.
// Every listener and datagram socket a sender is told about goes through here, so
// the address rule lives in one place. Every descriptor made here is opened
// close-on-exec: a program the host application starts must not keep the
// receiver's ports (a child holding the listener would keep the port bound after
// the receiver has gone).
#pragma once

#include <system_error>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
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

// Opens the socket for the protocol with close-on-exec set at creation (Asio's
// own open sets no such flag, and setting it afterwards races a fork).
void open_cloexec(asio::ip::tcp::acceptor& acceptor, const asio::ip::tcp& protocol, std::error_code& ec);
void open_cloexec(asio::ip::udp::socket& socket, const asio::ip::udp& protocol, std::error_code& ec);

// Accepts one connection into `socket` (closed, on the executor the connection
// is to live on) with close-on-exec set by the accept itself. Waits for the
// listener to become readable; cancelling the wait or closing the listener ends
// it with operation_aborted.
asio::awaitable<std::error_code> accept_cloexec(asio::ip::tcp::acceptor& listener, asio::ip::tcp::socket& socket);

}  // namespace tidewheel::net
