/*
 * Builds the service names and TXT records that describe the receiver for mDNS; nothing is
 * registered or sent here. Two factories fill the same structure: one writes both the RAOP and the
 * AirPlay record, the other only the RAOP record, with codecs and encryption taken from the
 * caller's advertisement. Small helpers turn the hardware address and the flags into text, and a
 * lookup reads a value back from a finished record.
 */
#include "tidewheel/net/mdns.hpp"

#include <fmt/format.h>

#include "tidewheel/raop/server.hpp"

namespace tidewheel::net {
namespace {

// Shared by "ft" in the RAOP record and "features" in the AirPlay record, so the two cannot drift
// apart.
constexpr const char* kFeatures = "0x527FFEE6,0x0";

// Two digits per byte with no separator: the bytes 0A 1B give "0A1B".
std::string upper_hex(ByteSpan bytes) {
  std::string out;
  for (auto b : bytes) out += fmt::format("{:02X}", b);
  return out;
}

std::string device_id_text(ByteSpan bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The colon goes before every byte but the first, so 0A 1B gives "0a:1b" and an empty span
    // gives an empty string.
    if (i) out += ':';
    out += fmt::format("{:02x}", bytes[i]);
  }
  return out;
}

// Without a PIN the result is 0x4 and the pairing state is ignored. With a PIN it is 0x204, or
// 0x604 once a pairing exists (0x204 | 0x400).
std::string status_flags(bool pin_set, bool has_any_pairing) {
  std::uint32_t flags = 0x4;
  if (pin_set) flags = 0x204 | (has_any_pairing ? 0x400 : 0);
  return fmt::format("0x{:X}", flags);
}

const char* flag_text(bool value) { return value ? "true" : "false"; }

}  // namespace

AirPlayServiceInfo AirPlayServiceInfo::new_airplay2(const std::string& name, std::uint16_t port,
                                                    ByteSpan hardware_address, bool password_set,
                                                    const std::string& pk, const std::string& pi, bool pin_set,
                                                    bool has_any_pairing) {
  AirPlayServiceInfo info;
  info.raop_name = upper_hex(hardware_address) + "@" + name;
  info.airplay_name = name;
  info.port = port;
  // Computed once and put into both records, so "sf" and "flags" agree, as do the two "pw"
  // entries.
  const std::string sf = status_flags(pin_set, has_any_pairing);
  const std::string pw = flag_text(password_set);
  info.raop_txt = {
      {"cn", "0,1"},       {"da", "true"}, {"et", "0,3,5"},      {"pw", pw},        {"ft", kFeatures},
      {"fv", "77.40.00"},  {"sf", sf},     {"md", "0,1,2"},      {"am", "AppleTV2,1"}, {"pk", pk},
      {"tp", "TCP,UDP"},   {"vn", "65537"}, {"vs", "366.0"},     {"ov", "15.6"},
  };
  info.airplay_txt = {
      {"acl", "0"},
      {"btaddr", "00:00:00:00:00:00"},
      {"deviceid", device_id_text(hardware_address)},
      {"features", kFeatures},
      {"flags", sf},
      {"pw", pw},
      {"gid", pi},
      {"igl", "0"},
      {"gcgl", "0"},
      {"model", "AppleTV2,1"},
      {"protovers", "1.1"},
      {"pi", pi},
      {"pk", pk},
      {"srcvers", "366.0"},
      {"osvers", "15.6"},
      {"vv", "2"},
      {"fv", "77.40.00"},
  };
  return info;
}

// Leaves airplay_txt as default-constructed, though airplay_name is still set.
AirPlayServiceInfo AirPlayServiceInfo::new_with_ap1_advertisement(const std::string& name, std::uint16_t port,
                                                                  ByteSpan hardware_address, bool password_set,
                                                                  const raop::Ap1Advertisement& advertisement) {
  AirPlayServiceInfo info;
  info.raop_name = upper_hex(hardware_address) + "@" + name;
  info.airplay_name = name;
  info.port = port;
  info.raop_txt = {
      {"txtvers", "1"}, {"ch", "2"},      {"cn", advertisement.codecs}, {"et", advertisement.encryption},
      {"sv", "false"},  {"da", "true"},   {"sr", "44100"},              {"ss", "16"},
      {"pw", flag_text(password_set)},    {"vn", "3"},                  {"tp", "TCP,UDP"},
      {"md", "0,1,2"},  {"vs", "130.14"}, {"sm", "false"},              {"ek", "1"},
  };
  return info;
}

// Compares keys exactly, including case, and returns a copy of the first match. A key that is
// present with an empty value gives an empty string, which differs from the nullopt for an absent
// key.
std::optional<std::string> AirPlayServiceInfo::find(const TxtRecord& record, const std::string& key) {
  for (const auto& [k, v] : record) {
    if (k == key) return v;
  }
  return std::nullopt;
}

}  // namespace tidewheel::net
