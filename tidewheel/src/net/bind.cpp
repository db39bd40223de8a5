#include "net/bind.hpp"

namespace tidewheel::net {

asio::ip::address bind_addr_for(const asio::ip::address& local) {
  if (local.is_v6()) {
    const auto bytes = local.to_v6().to_bytes();
    if (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80) return asio::ip::address_v6::any();
    // Flow information and scope are not carried over.
    return asio::ip::make_address_v6(bytes);
  }
  return local;
}

Result<asio::ip::tcp::acceptor> bind_tcp(const asio::any_io_executor& executor, const asio::ip::address& address) {
  asio::ip::tcp::acceptor acceptor(executor);
  const asio::ip::tcp::endpoint endpoint(address, 0);
  std::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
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
  socket.open(endpoint.protocol(), ec);
  if (!ec) socket.bind(endpoint, ec);
  if (!ec) socket.non_blocking(true, ec);
  if (ec) return Err{io_error(ec)};
  return socket;
}

}  // namespace tidewheel::net
