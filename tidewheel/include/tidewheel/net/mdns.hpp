// What the receiver advertises over DNS-SD: instance names, port and the TXT
// records of `_raop._tcp` and `_airplay._tcp`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tidewheel/bytes.hpp"

namespace tidewheel::raop {
struct Ap1Advertisement;
}

namespace tidewheel::net {

using TxtRecord = std::vector<std::pair<std::string, std::string>>;

struct AirPlayServiceInfo {
  std::string raop_name;     // 12 upper-case hex digits of the hardware address, "@", the name
  std::string airplay_name;  // the name
  TxtRecord raop_txt;
  TxtRecord airplay_txt;     // empty in AirPlay 1 mode: no `_airplay._tcp` then
  std::uint16_t port = 0;

  static AirPlayServiceInfo new_airplay2(const std::string& name, std::uint16_t port, ByteSpan hardware_address,
                                         bool password_set, const std::string& pk, const std::string& pi,
                                         bool pin_set, bool has_any_pairing);
  static AirPlayServiceInfo new_with_ap1_advertisement(const std::string& name, std::uint16_t port,
                                                       ByteSpan hardware_address, bool password_set,
                                                       const raop::Ap1Advertisement& advertisement);

  // The value of a key, if the record has it.
  static std::optional<std::string> find(const TxtRecord& record, const std::string& key);
};

}  // namespace tidewheel::net
