// Track metadata from the DMAP body of SET_PARAMETER: a container header, then
// flat items (tag, big-endian length, value). Nested items are not looked at.
#include <string>
#include <string_view>

#include "tidewheel/raop/types.hpp"
#include "util/log.hpp"
#include "util/utf8.hpp"

namespace tidewheel::raop {
namespace {

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto log = tidewheel::log::get("tidewheel::proto::dmap");
  return log;
}

std::uint32_t be32(const std::uint8_t* p) {
  // Each byte is widened before its shift; as a plain int, a first byte of 0x80 or more would
  // shift into the sign bit.
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::optional<std::string> utf8_text(ByteSpan value) {
  const std::string_view raw(reinterpret_cast<const char*>(value.data()), value.size());
  // Lossy decoding changes exactly the texts that are not valid UTF-8.
  if (util::utf8_lossy(raw) != raw) return std::nullopt;
  return std::string(raw);
}

}  // namespace

// Walks the items after the 8-byte container header, whose content is not checked. A body under 16
// bytes has no room for even one item header and gives empty metadata. A repeated tag overwrites
// the earlier value, even with nothing if the later one is malformed.
TrackMetadata TrackMetadata::from_dmap(ByteSpan body) {
  TrackMetadata meta;
  if (body.size() >= 16) {
    std::size_t at = 8;
    // `at` never passes the end of the body, so this subtraction cannot wrap.
    while (body.size() - at >= 8) {
      const std::string_view tag(reinterpret_cast<const char*>(body.data() + at), 4);
      const std::uint32_t length = be32(body.data() + at + 4);
      at += 8;
      // Comparing with the bytes left avoids an overflowing sum. A cut-off item ends the walk, and
      // the fields already read are kept.
      if (length > body.size() - at) break;
      const ByteSpan value = body.subspan(at, length);
      at += length;
      if (tag == "minm") {
        meta.title = utf8_text(value);
      } else if (tag == "asar") {
        meta.artist = utf8_text(value);
      } else if (tag == "asal") {
        meta.album = utf8_text(value);
      } else if (tag == "asgn") {
        meta.genre = utf8_text(value);
      } else if (tag == "astm") {
        // Numbers need their exact width: 00 03 0D 40 gives 200000, while a 2-byte value leaves
        // the field empty.
        meta.duration_ms = value.size() == 4 ? std::optional<std::uint32_t>(be32(value.data())) : std::nullopt;
      } else if (tag == "astn") {
        meta.track_number = value.size() == 2 ? std::optional<std::uint16_t>((value[0] << 8) | value[1]) : std::nullopt;
      } else if (tag == "asdk") {
        meta.disc_number = value.size() == 2 ? std::optional<std::uint16_t>((value[0] << 8) | value[1]) : std::nullopt;
      } else {
        logger()->trace("DMAP: unknown tag tag={} len={}", util::utf8_lossy(tag), length);
      }
    }
  }
  logger()->debug("Track metadata parsed meta={}", debug_string(meta));
  return meta;
}

}  // namespace tidewheel::raop
