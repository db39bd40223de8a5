/*
 * Opens, binds and accepts sockets whose descriptors carry the close-on-exec flag from the moment
 * they exist. The descriptors come from direct system calls and are then handed to Asio objects,
 * which own them from that point on. Both bind functions chain their steps through one error code,
 * so the first failure skips the rest and is what the caller gets.
 */
#include "net/bind.hpp"

#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

namespace tidewheel::net {
namespace {

// Must be called straight after the failing call, before anything else can overwrite errno.
std::error_code last_error() { return {errno, std::system_category()}; }

template <typename Socket, typename Protocol>
void open_with_flags(Socket& socket, const Protocol& protocol, std::error_code& ec) {
  const int fd = ::socket(protocol.family(), protocol.type() | SOCK_CLOEXEC, protocol.protocol());
  if (fd < 0) {
    ec = last_error();
    return;
  }
  // Ownership passes to the Asio object only when assign succeeds; after a failure the descriptor
  // is still ours and would leak unless closed.
  socket.assign(protocol, fd, ec);
  if (ec) ::close(fd);
}

}  // namespace

asio::ip::address bind_addr_for(const asio::ip::address& local) {
  if (local.is_v6()) {
    const auto bytes = local.to_v6().to_bytes();
    // Matches fe80::/10: the first byte is 0xFE and the top two bits of the second are 10. So
    // febf::1 counts as link-local (0xBF & 0xC0 is 0x80), while fec0::1 does not.
    if (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80) return asio::ip::address_v6::any();
    // Flow information and scope are not carried over.
    return asio::ip::make_address_v6(bytes);
  }
  return local;
}

void open_cloexec(asio::ip::tcp::acceptor& acceptor, const asio::ip::tcp& protocol, std::error_code& ec) {
  open_with_flags(acceptor, protocol, ec);
}

void open_cloexec(asio::ip::udp::socket& socket, const asio::ip::udp& protocol, std::error_code& ec) {
  open_with_flags(socket, protocol, ec);
}

Result<asio::ip::tcp::acceptor> bind_tcp(const asio::any_io_executor& executor, const asio::ip::address& address) {
  asio::ip::tcp::acceptor acceptor(executor);
  const asio::ip::tcp::endpoint endpoint(address, 0);
  std::error_code ec;
  open_cloexec(acceptor, endpoint.protocol(), ec);
  // On an early return the local acceptor's destructor closes whatever was opened.
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) acceptor.non_blocking(true, ec);
  if (ec) return Err{io_error(ec)};
  return acceptor;
}

Result<asio::ip::udp::socket> bind_udp(const asio::any_io_executor& executor, const asio::ip::address& address) {
  asio::ip::udp::socket socket(executor);
  const asio::ip::udp::endpoint endpoint(address, 0);
  std::error_code ec;
  open_cloexec(socket, endpoint.protocol(), ec);
  if (!ec) socket.bind(endpoint, ec);
  if (!ec) socket.non_blocking(true, ec);
  if (ec) return Err{io_error(ec)};
  return socket;
}

asio::awaitable<std::error_code> accept_cloexec(asio::ip::tcp::acceptor& listener, asio::ip::tcp::socket& socket) {
  std::error_code ec;
  // The wait below only says that a connection may be there; the accept itself
  // must not block when another waiter took it first.
  listener.non_blocking(true, ec);
  if (ec) co_return ec;
  for (;;) {
    // Checked on every round, because the listener may have been closed while this coroutine was
    // suspended, and its native handle would then be invalid.
    if (!listener.is_open()) co_return asio::error::operation_aborted;
    const int fd = ::accept4(listener.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      std::error_code protocol_ec;
      // Asked only for the protocol, IPv4 or IPv6, which assign needs along with the descriptor.
      const auto local = listener.local_endpoint(protocol_ec);
      if (protocol_ec) {
        ::close(fd);
        co_return protocol_ec;
      }
      socket.assign(local.protocol(), fd, ec);
      if (ec) ::close(fd);
      co_return ec;
    }
    const int error = errno;
    // A connection reset before it was taken is no failure of the listener.
    if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR && error != ECONNABORTED) co_return last_error();
    // Neither case says that the queue is empty, so accept is tried again at once. Only the
    // would-block errors go on to the wait.
    if (error == EINTR || error == ECONNABORTED) continue;
    auto [wait_ec] = co_await listener.async_wait(asio::ip::tcp::acceptor::wait_read,
                                                  asio::experimental::as_tuple(asio::use_awaitable));
    if (wait_ec) co_return wait_ec;
  }
}

}  // namespace tidewheel::net
