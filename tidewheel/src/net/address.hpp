// Address helpers shared by the control connection and the side channels.
#pragma once

#include <asio/ip/address.hpp>

#include "tidewheel/bytes.hpp"

namespace tidewheel::net {

// An IPv4-mapped IPv6 address as the IPv4 address it stands for; others unchanged.
inline asio::ip::address normalize(const asio::ip::address& address) {
  if (address.is_v6()) {
    const auto v6 = address.to_v6();
    if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6);
  }
  return address;
}

inline bool same_host(const asio::ip::address& a, const asio::ip::address& b) { return normalize(a) == normalize(b); }

// 4 bytes for IPv4, 16 for IPv6, as the address is (no normalisation).
inline Bytes address_bytes(const asio::ip::address& address) {
  if (address.is_v4()) {
    const auto b = address.to_v4().to_bytes();
    return Bytes(b.begin(), b.end());
  }
  const auto b = address.to_v6().to_bytes();
  return Bytes(b.begin(), b.end());
}

}  // namespace tidewheel::net
