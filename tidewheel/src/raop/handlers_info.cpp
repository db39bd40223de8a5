// GET /info and the "updateInfo" message.
#include <fmt/format.h>

#include "crypto/ed25519.hpp"
#include "raop/connection.hpp"
#include "raop/device_info.hpp"
#include "raop/handlers_ap2.hpp"
#include "raop/shared.hpp"

namespace tidewheel::raop {
namespace {

// The separator goes in front of each byte except the first, so 0a ff with ":" gives "0a:ff" and
// with "" gives "0aff". Empty input gives an empty string.
std::string hex_joined(ByteSpan bytes, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out += separator;
    out += fmt::format("{:02x}", bytes[i]);
  }
  return out;
}

// Returns a raw node that the caller has to own; device_info passes it straight to an array, which
// takes it over.
plist_t display() {
  plist_t d = plist_new_dict();
  plist::put_uint(d, "widthPixels", 1920);
  plist::put_uint(d, "heightPixels", 1080);
  plist::put_string(d, "uuid", "tidewheel_display");
  plist::put_uint(d, "maxFPS", 30);
  plist::put_uint(d, "features", 2);
  return d;
}

}  // namespace

// Without a PIN the pairing argument has no influence. With one, a stored pairing adds 0x400 to
// 0x204, which makes 0x604; bit 0x4 is set in all three results.
std::uint64_t status_flags(bool pin_set, bool has_any_pairing) {
  if (!pin_set) return 0x4;
  return has_any_pairing ? 0x604 : 0x204;
}

plist::Ptr device_info(const RaopShared& shared) {
  std::string pk;
  // If no key can be made from the seed, pk stays empty and is still written to the answer as an
  // empty string.
  if (auto key = crypto::Ed25519Key::from_seed(shared.identity_seed.span())) pk = hex_joined(key->public_key(), "");
  const std::string device_id = hex_joined(shared.hardware_address, ":");
  // The store is asked only when its answer matters.
  const bool pin_set = shared.pin.has_value();
  // A missing pairing store counts as having no pairing.
  const bool paired = pin_set && shared.pairing_store && shared.pairing_store->has_any_pairing();

  plist::Ptr info(plist_new_dict());
  // A borrowed pointer for filling the dictionary; info keeps ownership and must outlive its use.
  plist_t d = info.get();
  plist::put_string(d, "deviceID", device_id);
  plist::put_string(d, "macAddress", device_id);
  plist::put_string(d, "pi", shared.public_identifier);
  plist::put_string(d, "name", shared.name);
  plist::put_uint(d, "features", kFeatures);
  plist::put_string(d, "model", kModel);
  plist::put_string(d, "protocolVersion", kProtocolVersion);
  plist::put_string(d, "sourceVersion", kSourceVersion);
  plist::put_uint(d, "statusFlags", status_flags(pin_set, paired));
  plist::put_string(d, "pk", pk);
  // The displays key is left out entirely when no video handler is set, rather than sent as an
  // empty array.
  if (shared.video_handler) {
    plist_t displays = plist_new_array();
    plist_array_append_item(displays, display());
    plist::put(d, "displays", displays);
  }
  return info;
}

// Uses the same status_flags and constants as device_info, so the event message and GET /info
// agree when given the same PIN and pairing state.
std::optional<Bytes> build_update_info_message(bool pin_set, bool has_any_pairing) {
  plist_t value = plist_new_dict();
  plist::put_uint(value, "statusFlags", status_flags(pin_set, has_any_pairing));
  plist::put_uint(value, "features", kFeatures);
  plist::put_string(value, "model", kModel);
  plist::put_string(value, "sourceVersion", kSourceVersion);
  plist::put_string(value, "protocolVersion", kProtocolVersion);
  const plist::Ptr message(plist_new_dict());
  plist::put_string(message.get(), "type", "updateInfo");
  plist::put(message.get(), "value", value);

  const auto body = plist::to_binary(message.get());
  if (!body) return std::nullopt;
  // The body is serialised first because Content-Length needs its exact size in bytes.
  const std::string head = fmt::format(
      "POST /command RTSP/1.0\r\nContent-Length: {}\r\nContent-Type: application/x-apple-binary-plist\r\nCSeq: 0\r\n\r\n",
      body->size());
  Bytes out(head.begin(), head.end());
  // The binary plist can contain zero bytes, so it is appended by range and not formatted as text.
  out.insert(out.end(), body->begin(), body->end());
  return out;
}

namespace handlers_ap2 {

TIDEWHEEL_HANDLER(handle_info) {
  (void)request;  // nothing of the request matters: headers and body are ignored
  // Built anew for every request, so a pairing stored since the previous answer shows in the
  // status flags.
  const plist::Ptr info = device_info(*connection.shared);
  return response.set_plist_body(info.get());
}

}  // namespace handlers_ap2
}  // namespace tidewheel::raop
