#include "raop/rtp_ring.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace tidewheel::raop {
namespace {

// Unsigned decimal number filling the whole text; a leading "+" is allowed.
template <typename T>
std::optional<T> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (i < text.size()) {
    while (i < text.size() && space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !space(text[i])) ++i;
    if (i > start) parts.push_back(text.substr(start, i - start));
  }
  return parts;
}

std::vector<std::string_view> split_on(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(from, start);
    if (at == std::string_view::npos) break;
    out.append(text.substr(start, at - start)).append(to);
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

}  // namespace

std::optional<L16Format> parse_l16(std::string_view encoding) {
  const auto parts = split_on(encoding, '/');
  if (parts.size() < 2 || parts.size() > 3 || !iequals(parts[0], "L16")) return std::nullopt;
  const auto rate = parse_unsigned<std::uint32_t>(parts[1]);
  if (!rate || *rate == 0) return std::nullopt;
  std::uint8_t channels = 1;
  if (parts.size() == 3) {
    const auto parsed = parse_unsigned<std::uint8_t>(parts[2]);
    if (!parsed || *parsed == 0) return std::nullopt;
    channels = *parsed;
  }
  return L16Format{*rate, channels};
}

std::optional<std::uint32_t> parse_fmtp(std::string_view fmtp, std::size_t index) {
  const auto fields = split_on(fmtp, ' ');
  if (index >= fields.size()) return std::nullopt;
  return parse_unsigned<std::uint32_t>(fields[index]);
}

RaopBuffer::RaopBuffer(std::variant<Aac, Alac, L16> codec, std::uint32_t rate, std::uint8_t channels,
                       std::size_t capacity, std::size_t expected, std::optional<RtpKey> key)
    : codec_(std::move(codec)),
      sample_rate_(rate),
      channels_(channels),
      capacity_(capacity),
      expected_(expected),
      key_(std::move(key)),
      slots_(kSlots) {
  for (auto& slot : slots_) slot.samples.assign(capacity_, 0.0f);
  if (key_) {
    if (auto cbc = crypto::AesCbcDecryptor::create(key_->key, key_->iv)) {
      cbc_ = std::make_shared<crypto::AesCbcDecryptor>(std::move(*cbc));
    }
    clear_.reserve(kMaxPacket);
  }
}

std::optional<RaopBuffer> RaopBuffer::build(std::string_view rtpmap, std::optional<std::string_view> fmtp,
                                            std::optional<RtpKey> key) {
  const auto parts = split_whitespace(rtpmap);
  if (parts.size() != 2 || !parse_unsigned<std::uint8_t>(parts[0])) return std::nullopt;
  const std::string_view encoding = parts[1];
  const std::string_view name = encoding.substr(0, encoding.find('/'));

  if (name == "AAC-eld" || name == "AAC-lc") {
    const auto format = parse_l16(replace_all(encoding, name, "L16"));
    if (!format || !fmtp) return std::nullopt;
    const auto frames = parse_unsigned<std::uint32_t>(*fmtp);
    if (!frames) return std::nullopt;
    const std::size_t capacity = std::size_t{*frames} * format->channels;
    if (capacity == 0 || capacity > kMaxSlotSamples) return std::nullopt;
    auto decoder = codec::MirrorAac::create(format->sample_rate, format->channels, name == "AAC-eld", *frames);
    if (!decoder) return std::nullopt;
    return RaopBuffer(Aac{std::make_shared<codec::MirrorAac>(std::move(*decoder))}, format->sample_rate,
                      format->channels, capacity, capacity, std::move(key));
  }

  if (iequals(name, "AppleLossless")) {
    const std::string_view text = fmtp.value_or("");
    if (split_on(text, ' ').size() < 12) return std::nullopt;
    std::array<std::uint32_t, 12> v{};
    for (std::size_t i = 1; i < v.size(); ++i) {
      const auto field = parse_fmtp(text, i);
      if (!field) return std::nullopt;
      v[i] = *field;
    }
    codec::AlacCookieFields cookie;
    cookie.frames_per_packet = v[1];
    cookie.compatible_version = static_cast<std::uint8_t>(v[2]);
    cookie.bit_depth = static_cast<std::uint8_t>(v[3]);
    cookie.pb = static_cast<std::uint8_t>(v[4]);
    cookie.mb = static_cast<std::uint8_t>(v[5]);
    cookie.kb = static_cast<std::uint8_t>(v[6]);
    cookie.channels = static_cast<std::uint8_t>(v[7]);
    cookie.max_run = static_cast<std::uint16_t>(v[8]);
    cookie.max_frame_bytes = v[9];
    cookie.avg_bit_rate = v[10];
    cookie.sample_rate = v[11];
    if (cookie.bit_depth == 0 || cookie.frames_per_packet == 0 || cookie.channels == 0 || cookie.sample_rate == 0) {
      return std::nullopt;
    }
    // The decoder gives floats for 16- and 24-bit streams; any other depth
    // would only ever play silence, so the stream is refused instead.
    if (cookie.bit_depth != 16 && cookie.bit_depth != 24) return std::nullopt;
    const std::size_t capacity = std::size_t{cookie.frames_per_packet} * cookie.channels;
    if (capacity > kMaxSlotSamples) return std::nullopt;
    auto decoder = std::make_shared<codec::AlacDecoder>(cookie.channels, cookie.bit_depth);
    const auto bytes = codec::build_alac_cookie(cookie);
    decoder->set_info(bytes.data(), bytes.size());
    if (!decoder->configured()) return std::nullopt;
    return RaopBuffer(Alac{std::move(decoder)}, cookie.sample_rate, cookie.channels, capacity, capacity,
                      std::move(key));
  }

  const auto format = parse_l16(encoding);
  if (!format) return std::nullopt;
  return RaopBuffer(L16{}, format->sample_rate, format->channels, kL16Capacity, std::size_t{format->channels} * 352,
                    std::move(key));
}

void RaopBuffer::clear_slots() {
  for (auto& slot : slots_) {
    slot.filled = false;
    slot.count = 0;
  }
}

void RaopBuffer::restart_at(std::uint16_t seq) {
  first_ = seq;
  last_ = static_cast<std::uint16_t>(seq - 1);
}

int RaopBuffer::queue(std::span<const std::uint8_t> packet, bool use_packet_seq) {
  if (packet.size() < 12 || packet.size() > kMaxPacket) return -1;
  const std::uint16_t seq =
      use_packet_seq ? static_cast<std::uint16_t>((std::uint16_t{packet[2]} << 8) | packet[3]) : first_;
  if (!reset_ && seq_behind(seq, first_)) return 0;
  if (static_cast<std::int16_t>(static_cast<std::uint16_t>(seq - first_ - kSlots)) >= 0) {
    clear_slots();
    restart_at(seq);
  }
  Slot& slot = slots_[seq % kSlots];
  if (slot.filled && slot.seq == seq) return 0;
  slot.filled = false;
  slot.count = 0;

  std::span<const std::uint8_t> payload = packet.subspan(12);
  if (key_ && payload.size() >= 16) {
    clear_.assign(payload.begin(), payload.end());
    if (!cbc_ || !cbc_->decrypt_blocks(clear_)) return -1;
    payload = clear_;
  }
  const int decoded = decode(slot, payload);
  if (decoded != 1) return decoded;

  slot.seq = seq;
  slot.filled = true;
  if (reset_) {
    first_ = last_ = seq;
    reset_ = false;
  } else if (static_cast<std::int16_t>(static_cast<std::uint16_t>(seq - last_)) > 0) {
    last_ = seq;
  }
  return 1;
}

int RaopBuffer::decode(Slot& slot, std::span<const std::uint8_t> payload) {
  if (auto* aac = std::get_if<Aac>(&codec_)) {
    std::size_t written = 0;
    if (!aac->decoder->decode(payload, slot.samples.data(), capacity_, written)) return -1;
    slot.count = std::min(written, capacity_);
    return 1;
  }
  if (auto* alac = std::get_if<Alac>(&codec_)) {
    const std::size_t count =
        alac->decoder->decode_frame_f32(payload, std::span<float>(slot.samples.data(), capacity_));
    if (count == 0) return 0;
    slot.count = count;
    return 1;
  }
  const std::uint16_t length = static_cast<std::uint16_t>(payload.size());
  if (payload.empty() || channels_ == 0 || length % (2u * channels_) != 0) return -1;
  const std::size_t count = std::min(capacity_, payload.size() / 2);
  for (std::size_t i = 0; i < count; ++i) {
    const auto v = static_cast<std::int16_t>((payload[2 * i] << 8) | payload[2 * i + 1]);
    slot.samples[i] = static_cast<float>(v) * (1.0f / 32768.0f);
  }
  expected_ = count;
  if (count == 0) return 0;
  slot.count = count;
  return 1;
}

std::optional<std::span<const float>> RaopBuffer::dequeue(bool no_wait) {
  if (reset_ || seq_behind(last_, first_)) return std::nullopt;
  Slot& slot = slots_[first_ % kSlots];
  if (!no_wait && static_cast<std::uint16_t>(last_ - first_) <= 30 && !slot.filled) return std::nullopt;
  ++first_;
  std::size_t count = 0;
  if (slot.filled) {
    count = slot.count;
  } else {
    count = std::min(capacity_, expected_);
    std::fill_n(slot.samples.begin(), count, 0.0f);
  }
  slot.filled = false;
  slot.count = 0;
  return std::span<const float>(slot.samples.data(), count);
}

}  // namespace tidewheel::raop
