// The reorder ring of an AirPlay 1 style RTP audio stream: 32 slots indexed by
// the low bits of the 16-bit sequence number. Each packet is decrypted and
// decoded the moment it arrives, straight into its slot; slots leave in
// sequence order, a packet that never came leaves as silence.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "codec/alac.hpp"
#include "codec/mirror_aac.hpp"
#include "crypto/aes.hpp"
#include "tidewheel/bytes.hpp"

namespace tidewheel::raop {

struct RtpKey {
  std::array<std::uint8_t, 16> key{};
  std::array<std::uint8_t, 16> iv{};
};

struct L16Format {
  std::uint32_t sample_rate = 0;
  std::uint8_t channels = 1;
};

// "L16/<rate>[/<channels>]", case-insensitive name.
std::optional<L16Format> parse_l16(std::string_view encoding);
// Field `index` of the space-split fmtp as an unsigned 32-bit decimal number.
std::optional<std::uint32_t> parse_fmtp(std::string_view fmtp, std::size_t index);

// True when a is behind b in 16-bit serial arithmetic.
inline bool seq_behind(std::uint16_t a, std::uint16_t b) noexcept {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(a - b)) < 0;
}

class RaopBuffer {
 public:
  static constexpr std::size_t kSlots = 32;
  static constexpr std::size_t kMaxPacket = 32768;
  static constexpr std::size_t kL16Capacity = 16378;
  // Frames × channels a sender may ask each slot to hold: 32 slots of this many
  // floats are allocated at build, so the sender's numbers are bounded first.
  static constexpr std::size_t kMaxSlotSamples = 32768;

  static std::optional<RaopBuffer> build(std::string_view rtpmap, std::optional<std::string_view> fmtp,
                                         std::optional<RtpKey> key);

  // -1 malformed or undecodable, 0 refused (late, duplicate, nothing decoded),
  // 1 stored. Without `use_packet_seq` the packet takes the ring's next position.
  int queue(std::span<const std::uint8_t> packet, bool use_packet_seq);
  // The next block in sequence order (silence for a missing packet), or none
  // when nothing can go yet. The span stays valid until the ring is used again.
  std::optional<std::span<const float>> dequeue(bool no_wait);

  // Flush support: every slot empty, then wait for `seq` (or take the next
  // packet as the new start).
  void clear_slots();
  void restart_at(std::uint16_t seq);
  void request_reset() { reset_ = true; }

  std::uint32_t sample_rate() const noexcept { return sample_rate_; }
  std::uint8_t channels() const noexcept { return channels_; }
  std::size_t capacity() const noexcept { return capacity_; }
  std::size_t expected() const noexcept { return expected_; }
  std::uint16_t first() const noexcept { return first_; }
  std::uint16_t last() const noexcept { return last_; }
  bool reset() const noexcept { return reset_; }

 private:
  struct Aac {
    std::shared_ptr<codec::MirrorAac> decoder;  // shared so the ring stays movable
  };
  struct Alac {
    std::shared_ptr<codec::AlacDecoder> decoder;
  };
  struct L16 {};

  struct Slot {
    std::vector<float> samples;
    std::size_t count = 0;
    std::uint16_t seq = 0;
    bool filled = false;
  };

  RaopBuffer(std::variant<Aac, Alac, L16> codec, std::uint32_t rate, std::uint8_t channels, std::size_t capacity,
             std::size_t expected, std::optional<RtpKey> key);
  // Decodes the payload into the slot; the result as `queue` answers it.
  int decode(Slot& slot, std::span<const std::uint8_t> payload);

  std::variant<Aac, Alac, L16> codec_;
  std::uint32_t sample_rate_ = 0;
  std::uint8_t channels_ = 0;
  std::size_t capacity_ = 0;
  std::size_t expected_ = 0;
  std::optional<RtpKey> key_;
  // Made once from the key; each packet only restarts its chain. Packets are decrypted
  // into `clear_`, whose memory every packet reuses.
  std::shared_ptr<crypto::AesCbcDecryptor> cbc_;
  Bytes clear_;
  std::vector<Slot> slots_;
  std::uint16_t first_ = 0;
  std::uint16_t last_ = 0;
  bool reset_ = true;
};

}  // namespace tidewheel::raop
